"""What every stage shares: where the bench lives, messages, files written only when they change,
and the environment cargo runs in."""

import os
import shutil
import subprocess
import sys
from pathlib import Path

BENCH = Path(__file__).resolve().parent.parent
REPO = BENCH.parent
TOOLS = BENCH / "tools"
# Where the peer is looked for unless --peer says otherwise: beside the repository.
PEER_DEFAULT = REPO.parent / "shared" / "peer"


def log(*args):
    print(*args, file=sys.stderr, flush=True)


def die(message):
    log("bench/run: " + message)
    sys.exit(2)


def write_if_changed(path, text):
    path.parent.mkdir(parents=True, exist_ok=True)
    if not path.exists() or path.read_text() != text:
        path.write_text(text)


def cargo_env(workdir):
    """The environment for cargo: offline through Debian's registry where it is there."""
    env = dict(os.environ)
    for var in ("RUSTC_WRAPPER", "RUSTFLAGS", "CARGO_TARGET_DIR", "CARGO_BUILD_TARGET_DIR",
                "CARGO_INCREMENTAL", "MAKEFLAGS", "MFLAGS", "CARGO_MAKEFLAGS"):
        env.pop(var, None)
    registry = Path("/usr/share/cargo/registry")
    if registry.is_dir():
        home = workdir / "cargo-home"
        home.mkdir(parents=True, exist_ok=True)
        write_if_changed(
            home / "config.toml",
            '[source.crates-io]\nreplace-with = "debian"\n\n'
            f'[source.debian]\ndirectory = "{registry}"\n\n[net]\noffline = true\n')
        env["CARGO_HOME"] = str(home)
    return env


def run_checked(cmd, env, cwd, what, capture=True):
    result = subprocess.run(cmd, env=env, cwd=cwd, text=True,
                            stdout=subprocess.PIPE if capture else None,
                            stderr=subprocess.STDOUT if capture else None)
    if result.returncode != 0:
        tail = "\n".join((result.stdout or "").splitlines()[-40:])
        return False, f"{what} failed ({' '.join(map(str, cmd))}):\n{tail}"
    return True, result.stdout


def clean_env(env):
    """`env` for a build whose C++ compiler runs are logged (tools/c++, first on PATH, in front of
    the real compiler) and whose path dependencies compile as registry packages do."""
    if "BENCH_REAL_CXX" in env:
        return dict(env)  # already set up: the stand-in must never be its own compiler
    real_cxx = env.get("CXX") or shutil.which("c++", path=env.get("PATH"))
    env = dict(env)
    env["PATH"] = f"{TOOLS}{os.pathsep}{env.get('PATH', '')}"
    env["BENCH_REAL_CXX"] = real_cxx or "c++"
    env.pop("CXX", None)
    # A user's crate gets its macro crate from a registry, and cargo compiles registry packages
    # without incremental state; the generated crates reach theirs by path, which would turn it on
    # (for cobaltfence it made the build script's compile three times slower).
    env["CARGO_INCREMENTAL"] = "0"
    return env
