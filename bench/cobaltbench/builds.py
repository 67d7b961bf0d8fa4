"""Clean builds: `cargo build` of a one-item crate with a cold target directory, on all cores and
on two, with and without a warm sccache, and how many C++ compilers the build script ran at once."""

import json
import os
import re
import resource
import shutil
import subprocess
import time

from .base import clean_env, log, run_checked
from .generate import PACKAGES

# The job limits of the clean builds that count the compilers running at once.
JOBS = (1, 2)

# The chain of a clean build, as `cargo build --timings` shows it: (key, label).
STAGES = [("deps", "compile cc"), ("script", "compile build script"), ("run", "run it"),
          ("crate", "compile the crate"), ("user", "the user's crate")]


def timing_stages(target, package, user):
    """Seconds of each stage of STAGES from cargo's timing report in `target`: the macro
    package's build script, its run and its library; the user's crate; the rest (cc)."""
    html = (target / "cargo-timings" / "cargo-timing.html").read_text()
    found = re.search(r"const UNIT_DATA = (\[.*?\]);\s*const ", html, re.S)
    stages = {key: 0.0 for key, _ in STAGES}
    for unit in json.loads(found.group(1)) if found else []:
        kind = unit["target"].strip()
        if unit["name"] == user:
            key = "user"
        elif unit["name"] != package:
            key = "deps"
        elif kind == "build-script":
            key = "script"
        elif kind == "build-script (run)":
            key = "run"
        else:
            key = "crate"
        stages[key] += unit["duration"]
    return stages


def children_cpu():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def two_cores():
    """The prefix that runs a command on two cores, or None where that cannot be done."""
    if (os.cpu_count() or 1) < 2 or not shutil.which("taskset"):
        return None
    return ["taskset", "-c", "0,1"]


def read_cxx_log(cxx_log):
    """(start, end, number of sources) of each logged compiler run."""
    entries = []
    if cxx_log.exists():
        for line in cxx_log.read_text().splitlines():
            fields = line.split()
            entries.append((float(fields[0]), float(fields[1]), len(fields) - 2))
    return entries


def clean_build(workdir, env, name, prefix=(), jobs=None, package=None):
    """One `cargo build -p name` with a cold target directory: (wall, CPU of every process,
    compiler runs from the stand-in's log, stages by timing_stages of the macro crate `package`),
    or (None, error text)."""
    target = workdir / "clean-target" / name
    shutil.rmtree(target, ignore_errors=True)
    cxx_log = workdir / "clean-target" / f"{name}.cxx.log"
    cxx_log.parent.mkdir(parents=True, exist_ok=True)
    cxx_log.unlink(missing_ok=True)
    env = dict(env, BENCH_CXX_LOG=str(cxx_log))
    cmd = list(prefix) + ["cargo", "build", "--quiet", "-p", name, "--target-dir", str(target),
                          "--timings"]
    if jobs:
        cmd += ["-j", str(jobs)]
    cpu = children_cpu()
    start = time.monotonic()
    ok, out = run_checked(cmd, env, workdir, f"clean build of {name}")
    wall = time.monotonic() - start
    cpu = children_cpu() - cpu
    if not ok:
        return None, out
    return (wall, cpu, read_cxx_log(cxx_log), timing_stages(target, package, name)), None


def clean_builds(workdir, env, crates, reps):
    """For each crate, `cargo build -p <crate>` with a cold target directory, runs interleaved:
    wall seconds on all cores and on two, CPU seconds (user + system of every process), and the
    seconds spent in the C++ compiler (sum of its runs, and first start to last end)."""
    env = clean_env(env)
    pinned = two_cores()
    results = {impl: {"wall": [], "wall2": [], "cpu": [], "cxx_sum": [], "cxx_span": [],
                      "cxx_files": 0, "stages": [], "stages2": []} for impl in crates}
    for rep in range(reps):
        for impl, name in crates.items():
            measured, error = clean_build(workdir, env, name, package=PACKAGES[impl])
            if error:
                return None, error
            wall, cpu, entries, stages = measured
            r = results[impl]
            r["stages"].append(stages)
            r["wall"].append(wall)
            r["cpu"].append(cpu)
            r["cxx_sum"].append(sum(e - s for s, e, _ in entries))
            r["cxx_span"].append(max((e for _, e, _ in entries), default=0)
                                 - min((s for s, _, _ in entries), default=0))
            r["cxx_files"] = sum(n for _, _, n in entries)
            line = f"  {name:22} run {rep + 1}/{reps}: {wall:6.2f} s, CPU {cpu:5.2f} s"
            if pinned:
                measured, error = clean_build(workdir, env, name, prefix=pinned,
                                              package=PACKAGES[impl])
                if error:
                    return None, error
                r["wall2"].append(measured[0])
                r["stages2"].append(measured[3])
                line += f", two cores {measured[0]:6.2f} s"
            log(line + f", C++ {r['cxx_sum'][-1]:5.2f} s")
        shutil.rmtree(workdir / "clean-target", ignore_errors=True)
    return results, None


def free_port():
    import socket
    with socket.socket() as sock:
        sock.bind(("127.0.0.1", 0))
        return sock.getsockname()[1]


def sccache_stats(sccache, env):
    """{what: count} from `sccache --show-stats`, for the lines that count compiles."""
    out = subprocess.run([sccache, "--show-stats"], env=env, capture_output=True, text=True).stdout
    stats = {}
    for line in out.splitlines():
        found = re.match(r"^(Compile requests|Cache hits|Cache misses)( \(([^)]*)\))?\s+(\d+)\s*$",
                         line)
        if found:
            stats[found.group(1) + (f" ({found.group(3)})" if found.group(3) else "")] = int(
                found.group(4))
    return stats


def sccache_builds(workdir, env, crates, reps):
    """Clean builds of `crates` as clean_builds takes them, with RUSTC_WRAPPER=sccache (cargo
    without incremental compilation, as clean_env sets) and a warm cache: a cache and a server of
    the bench's own (workdir/sccache, a free local port), warmed by one build of each crate, its
    counts zeroed before the measured builds. (results, the server's counts after them, error
    text); results None with the reason where sccache is not installed."""
    sccache = shutil.which("sccache")
    if sccache is None:
        return None, None, "sccache is not installed"
    env = dict(env, RUSTC_WRAPPER=sccache, SCCACHE_DIR=str(workdir / "sccache"),
               SCCACHE_SERVER_PORT=str(free_port()), SCCACHE_IDLE_TIMEOUT="900")
    started = subprocess.run([sccache, "--start-server"], env=env, capture_output=True, text=True)
    if started.returncode != 0:
        return None, None, f"sccache --start-server failed:\n{started.stderr}"
    try:
        _, error = clean_builds(workdir, env, crates, 1)
        if error:
            return None, None, error
        subprocess.run([sccache, "--zero-stats"], env=env, capture_output=True)
        results, error = clean_builds(workdir, env, crates, reps)
        return results, sccache_stats(sccache, env), error
    finally:
        subprocess.run([sccache, "--stop-server"], env=env, capture_output=True)


def most_at_once(entries):
    """The largest number of logged compiler runs that overlapped in time."""
    # At equal times an end (-1) sorts before a start: a run that begins as another ends is not
    # counted as overlapping it.
    events = sorted([(s, 1) for s, _, _ in entries] + [(e, -1) for _, e, _ in entries])
    most = running = 0
    for _, step in events:
        running += step
        most = max(most, running)
    return most


def job_limits(workdir, env, name):
    """{jobs: most compiler runs at once} for clean builds under `cargo build -jN`."""
    env = clean_env(env)
    found = {}
    for jobs in JOBS:
        measured, error = clean_build(workdir, env, name, jobs=jobs, package="cobaltfence")
        if error:
            return None, error
        found[jobs] = most_at_once(measured[2])
        log(f"  {name:22} -j{jobs}: at most {found[jobs]} compiler run(s) at once, "
            f"{len(measured[2])} in all")
    shutil.rmtree(workdir / "clean-target", ignore_errors=True)
    return found, None


