"""Counting: the rustc invocations of the generated crates recorded through cargo and replayed
under an instruction counter, the C++ compilers on the core, rustc's peak memory, and the build
scripts' compile."""

import concurrent.futures
import json
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

from .base import TOOLS, clean_env, die, log, run_checked, write_if_changed
from .generate import PACKAGES

# The C++ compilers whose work on the core is counted, where they are on PATH.
CORE_COMPILERS = ("g++", "clang++")
# At most this many cachegrind runs side by side, each holding a compiler's memory (a few hundred
# MB for the largest crates); eight leave most of the machine's cores to what else runs.
CACHEGRIND_RUNS = 8

def record(workdir, env, crates, what):
    """`cargo check` of `crates` through tools/record-rustc; returns an error text or None."""
    record_dir = workdir / "records"
    record_dir.mkdir(parents=True, exist_ok=True)
    for name in crates:
        (record_dir / f"{name}.json").unlink(missing_ok=True)
    env = dict(env)
    env.update(RUSTC_WRAPPER=str(TOOLS / "record-rustc"), BENCH_RECORD_DIR=str(record_dir),
               BENCH_RECORD_CRATES=",".join(crates), CARGO_INCREMENTAL="0")
    cmd = ["cargo", "check", "--quiet"] + [a for c in crates for a in ("-p", c)]
    # A crate that is already checked is not compiled again, so nothing would be recorded.
    for name in crates:
        for fingerprint in (workdir / "target" / "debug" / ".fingerprint").glob(f"{name}-*"):
            shutil.rmtree(fingerprint, ignore_errors=True)
    ok, out = run_checked(cmd, env, workdir, what)
    if not ok:
        return out
    missing = [c for c in crates if not (record_dir / f"{c}.json").exists()]
    if missing:
        return f"{what}: no rustc invocation recorded for {', '.join(missing)}"
    return None


def load_record(workdir, name):
    rec = json.loads((workdir / "records" / f"{name}.json").read_text())
    env = {k: v for k, v in rec["env"].items()
           if k not in ("MAKEFLAGS", "MFLAGS", "CARGO_MAKEFLAGS")}
    if name.startswith("pc_bare_"):
        # The crate compiled as outside cargo: without its rust-version in the environment.
        env.pop("CARGO_PKG_RUST_VERSION", None)
    return rec["cwd"], rec["argv"], env


class Counter:
    """Counts the user-space instructions of one process tree."""

    def __init__(self, kind):
        self.kind = kind

    @staticmethod
    def pick(requested):
        if requested != "auto":
            return Counter(requested)
        if shutil.which("perf"):
            probe = subprocess.run(["perf", "stat", "-x", ",", "-e", "instructions:u", "true"],
                                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
            if probe.returncode == 0 and re.search(r"^\d+,", probe.stderr, re.M):
                return Counter("perf")
        if shutil.which("valgrind"):
            return Counter("cachegrind")
        die("neither `perf stat -e instructions:u` nor valgrind works here")

    def measure(self, cwd, argv, env, tree=False):
        """(instructions, wall seconds, error text). perf counts the process and its children;
        cachegrind the one process, or with `tree` every process it starts (a log each)."""
        with tempfile.TemporaryDirectory() as logs:
            out = os.path.join(logs, "%p.txt" if tree else "report.txt")
            if self.kind == "perf":
                cmd = ["perf", "stat", "-x", ",", "-e", "instructions:u", "-o", out, "--"]
            else:
                cmd = ["valgrind", "--tool=cachegrind", "--cache-sim=no",
                       "--cachegrind-out-file=/dev/null", f"--log-file={out}"]
                if tree:
                    cmd.append("--trace-children=yes")
            start = time.monotonic()
            result = subprocess.run(cmd + argv, cwd=cwd, env=env, stdout=subprocess.DEVNULL,
                                    stderr=subprocess.PIPE, text=True)
            wall = time.monotonic() - start
            reports = [Path(logs, f).read_text() for f in sorted(os.listdir(logs))]
        report = "\n".join(reports)
        if result.returncode != 0:
            return None, None, "\n".join(result.stderr.splitlines()[-30:])
        if self.kind == "perf":
            found = re.search(r"^(\d+),[^,]*,instructions", report, re.M)
            count = int(found.group(1)) if found else None
        else:
            found = re.findall(r"I\s+refs:\s+([\d,]+)", report)
            count = sum(int(f.replace(",", "")) for f in found) if found else None
        if count is None:
            return None, None, f"no instruction count in the {self.kind} report:\n{report}"
        return count, wall, None


def time_native(cwd, argv, env):
    start = time.monotonic()
    result = subprocess.run(argv, cwd=cwd, env=env, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE, text=True)
    if result.returncode != 0:
        die("rustc failed on replay:\n" + result.stderr[-3000:])
    return time.monotonic() - start


def measure_crates(workdir, names, counter, reps, wall_reps):
    """Instructions and wall times of each crate's check, as `measure` takes them."""
    return measure({n: load_record(workdir, n) for n in names}, counter, reps, wall_reps)


def measure(records, counter, reps, wall_reps, tree=False):
    """Instructions and wall times of each command of `records` ({name: (cwd, argv, env)});
    repetitions interleaved across them so that a slow spell of the machine touches all of them
    alike. Under perf the wall time comes from the counted run itself. Cachegrind's counts do not
    depend on what else runs, so its runs go side by side (a few at a time: each holds a
    compiler's memory), and the wall times come from separate runs alone."""
    names = list(records)
    counts = {n: [] for n in names}
    walls = {n: [] for n in names}
    runs = [(rep, n) for rep in range(reps) for n in names]

    def counted(run):
        rep, n = run
        count, wall, error = counter.measure(*records[n], tree=tree)
        if error:
            die(f"{n} failed:\n{error}")
        log(f"  {n:22} run {rep + 1}/{reps}: {count / 1e9:8.3f} G instructions")
        return n, count, wall

    if counter.kind == "perf":
        results = map(counted, runs)
    else:
        workers = max(1, min(os.cpu_count() or 1, CACHEGRIND_RUNS))
        results = concurrent.futures.ThreadPoolExecutor(workers).map(counted, runs)
    for n, count, wall in results:
        counts[n].append(count)
        if counter.kind == "perf":
            walls[n].append(wall)
    native = wall_reps if counter.kind != "perf" else max(0, wall_reps - reps)
    for _ in range(native):
        for n in names:
            walls[n].append(time_native(*records[n]))
    return {n: Sample(counts[n], walls[n]) for n in names}


class Sample:
    def __init__(self, counts, walls):
        self.counts = counts
        self.walls = walls

    @property
    def instructions(self):
        return statistics.median(self.counts)

    @property
    def wall(self):
        return statistics.median(self.walls)

    @property
    def noise(self):
        """Relative spread of the instruction counts."""
        return (max(self.counts) - min(self.counts)) / self.instructions


# ---------------------------------------------------------------------------------------------
# The C++ compiler's work on the core


def core_compile(workdir, counter, reps):
    """Instructions of g++ and clang++ (those on PATH) on the packaged core as one unit, with the
    flags build.rs gives it (-O0 and cc's defaults), the whole compiler process tree (driver,
    compiler proper, assembler): {(compiler, "pic" or "no-pic"): Sample}; g++ also without -fPIC,
    cc's default for Windows targets."""
    unit_dir = workdir / "core-unit"
    core = workdir / "cobaltfence" / "core"
    sources = sorted(core.rglob("*.cpp"))
    write_if_changed(unit_dir / "cobaltfence_core.cpp",
                     "// Generated by bench/run: the core as one unit.\n"
                     + "".join(f'#include "{p}"\n' for p in sources))
    # The version the unit tests' build fixes; the compiler's work does not depend on it.
    write_if_changed(unit_dir / "cobaltfence_rustc.h",
                     '#define COBALTFENCE_RUSTC_COMMAND "rustc -vV"\n'
                     '#define COBALTFENCE_RUSTC_VV "rustc 1.99.1\\nrelease: 1.99.1\\n"\n')
    # build.rs's flags for one unit: the level, cc's defaults, and its lean flags before the user's.
    common = ["-std=c++17", "-O0", "-ffunction-sections", "-fdata-sections", "-fno-exceptions",
              "-fno-rtti", "-fno-asynchronous-unwind-tables", f"-I{core}", f"-I{unit_dir}", "-c",
              "cobaltfence_core.cpp", "-o", os.devnull]
    records = {}
    for cxx in CORE_COMPILERS:
        if shutil.which(cxx) is None:
            continue
        records[(cxx, "pic")] = (unit_dir, [cxx, "-fPIC"] + common, dict(os.environ))
        if cxx == "g++":
            records[(cxx, "no-pic")] = (unit_dir, [cxx] + common, dict(os.environ))
    named = {f"core, {c} {k}": r for (c, k), r in records.items()}
    samples = measure(named, counter, reps, 0, tree=True)
    return {(c, k): samples[f"core, {c} {k}"] for (c, k) in records}


def peak_memory(workdir, names, reps):
    """rustc's peak resident memory in bytes, natively, for each crate's recorded check: the
    least of `reps` runs, one at a time ({name: bytes})."""
    peaks = {}
    for name in names:
        cwd, argv, env = load_record(workdir, name)
        least = None
        for _ in range(reps):
            # A child of its own, so that ru_maxrss is this rustc's alone.
            script = ("import resource, subprocess, sys\n"
                      "subprocess.run(sys.argv[2:], cwd=sys.argv[1], stdout=subprocess.DEVNULL,"
                      " stderr=subprocess.DEVNULL, check=True)\n"
                      "print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)\n")
            out = subprocess.run([sys.executable, "-c", script, str(cwd)] + list(argv), env=env,
                                 capture_output=True, text=True)
            if out.returncode != 0:
                die(f"{name} failed under the memory measurement:\n{out.stderr[-2000:]}")
            kib = int(out.stdout.strip())
            least = kib if least is None else min(least, kib)
        peaks[name] = least * 1024
    return peaks


# ---------------------------------------------------------------------------------------------
# The build scripts' compile


def build_script_compiles(workdir, env, clean, counter, reps):
    """Instructions of rustc compiling and linking the build script of each clean-build macro
    crate that has one, its whole process tree (the linker's too), and of the cobaltfence and cc
    floor proc-macro crates themselves (`<impl> crate`): ({impl: Sample}, error text)."""
    impls = [i for i in ("cf", "vv", "cc") if i in clean]
    names = {i: f"build-script.{PACKAGES[i]}" for i in impls}
    for i in ("cf", "cc"):
        if i in impls:
            names[f"{i} crate"] = PACKAGES[i].replace("-", "_")
    record_dir = workdir / "records"
    record_dir.mkdir(parents=True, exist_ok=True)
    for i in names:
        (record_dir / f"{names[i]}.json").unlink(missing_ok=True)
    for i in impls:
        # Forgets the package's builds, so that cargo compiles the build script again.
        for fingerprint in (workdir / "target" / "debug" / ".fingerprint").glob(
                f"{PACKAGES[i]}-*"):
            shutil.rmtree(fingerprint, ignore_errors=True)
    env = dict(clean_env(env), RUSTC_WRAPPER=str(TOOLS / "record-rustc"),
               BENCH_RECORD_DIR=str(record_dir), BENCH_RECORD_CRATES=",".join(names.values()))
    cmd = ["cargo", "check", "--quiet"] + [a for i in impls for a in ("-p", clean[i])]
    ok, out = run_checked(cmd, env, workdir, "cargo check of the clean-build crates")
    if not ok:
        return None, out
    missing = [n for n in names.values() if not (record_dir / f"{n}.json").exists()]
    if missing:
        return None, f"no compile recorded for {', '.join(missing)}"
    # Each replay writes its own directory: side by side (as cachegrind's runs go), replays of one
    # command would write and link the same object files.
    records = {}
    for i in names:
        cwd, argv, run_env = load_record(workdir, names[i])
        for rep in range(reps):
            out_dir = workdir / "script-replays" / f"{i}-{rep}"
            out_dir.mkdir(parents=True, exist_ok=True)
            argv = list(argv)
            argv[argv.index("--out-dir") + 1] = str(out_dir)
            records[f"{i} script, {rep + 1}"] = (cwd, argv, run_env)
    samples = measure(records, counter, 1, 0, tree=True)
    return {i: Sample([samples[f"{i} script, {rep + 1}"].counts[0] for rep in range(reps)], [])
            for i in names}, None




# ---------------------------------------------------------------------------------------------
# What a check prints


def count_diagnostics(workdir, name, text):
    """How many diagnostics rustc prints whose message begins with `text`, on the recorded check
    of `name` run once more natively. rustc writes them as JSON where cargo asked for that (one
    object a line), as text otherwise."""
    cwd, argv, env = load_record(workdir, name)
    result = subprocess.run(argv, cwd=cwd, env=env, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE, text=True)
    if result.returncode != 0:
        die(f"rustc failed on replay of {name}:\n" + result.stderr[-3000:])
    count = 0
    for line in result.stderr.splitlines():
        if line.startswith("{"):
            try:
                diagnostic = json.loads(line)
            except ValueError:
                continue
            message = diagnostic.get("message") if isinstance(diagnostic, dict) else None
            count += isinstance(message, str) and message.startswith(text)
        elif line.startswith(("warning: " + text, "error: " + text)):
            count += 1
    return count


# ---------------------------------------------------------------------------------------------
# Figures from repeated runs


def spread(values):
    m = statistics.median(values)
    return (max(values) - min(values)) / m if m else 0.0


def paired(results, base, key):
    """The median of the ratios of `results`' runs to `base`'s, run by run: the runs were taken in
    turn, so a slow spell of the machine touches both of a pair alike."""
    pairs = [a / b for a, b in zip(results.get(key, []), base.get(key, [])) if b]
    return statistics.median(pairs) if pairs else None
