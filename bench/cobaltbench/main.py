"""The command: its settings, then the stages in order (generate the inputs, measure, judge against
the targets, report) and the exit status."""

import argparse
import subprocess
import sys
import time
from pathlib import Path

from . import builds, measure
from .base import BENCH, PEER_DEFAULT, cargo_env, die, log
from .generate import PER_CALL, RENAMED_WARNING, generate, package_copy, peer_copy
from .profile import profile
from .report import as_json, report
from .results import Results
from .targets import judge

MODES = {
    # The per-call crates are large enough in quick mode that rustc's fixed start-up cost
    # (about 0.3 G instructions) dilutes a ratio by well under a tenth of its excess.
    "quick": dict(items=5000, big_tokens=200_000, nested_tokens=200_000, reps=3, wall_reps=3,
                  build_reps=3),
    "full": dict(items=20000, big_tokens=1_000_000, nested_tokens=1_000_000, reps=3, wall_reps=5,
                 build_reps=5),
}
# Where perf cannot count, cachegrind runs rustc some 40 times slower; the quick mode then shrinks
# so that it still ends in a few minutes. Cachegrind's counts repeat to a few hundredths of a
# percent, so two runs show the noise.
QUICK_UNDER_CACHEGRIND = dict(items=2000, big_tokens=100_000, nested_tokens=100_000, reps=2)
STAGES = "per-call,renamed,size,nested,core,build,sccache"


def arguments(description):
    parser = argparse.ArgumentParser(description=description)
    mode = parser.add_mutually_exclusive_group()
    mode.add_argument("--quick", dest="mode", action="store_const", const="quick")
    mode.add_argument("--full", dest="mode", action="store_const", const="full")
    parser.add_argument("--workdir", type=Path, default=BENCH / "target")
    parser.add_argument("--items", type=int, help="items per per-call crate")
    parser.add_argument("--big-tokens", type=int, help="tokens of the item-size crate's item")
    parser.add_argument("--reps", type=int, help="counted runs per crate")
    parser.add_argument("--build-reps", type=int, help="clean builds per crate")
    parser.add_argument("--counter", choices=["auto", "perf", "cachegrind"], default="auto")
    parser.add_argument("--nested-tokens", type=int, help="tokens of the nested impl")
    parser.add_argument("--only", default=STAGES, help=f"comma-separated subset of {STAGES}")
    parser.add_argument("--peer", type=Path, default=PEER_DEFAULT,
                        help="the peer crate's directory, built beside cobaltfence "
                             "(default: ../shared/peer beside the repository)")
    parser.add_argument("--baselines-only", action="store_true",
                        help="leave cobaltfence out (while it does not build)")
    parser.add_argument("--json", type=Path, help="also write every measurement here")
    parser.add_argument("--profile", metavar="VARIANTS",
                        help="instead of measuring, profile the per-call crates of these variants "
                             f"({','.join(v.key for v in PER_CALL)}) with callgrind, cobaltfence "
                             "and its plain-Rust floor (default --items 2000)")
    parser.add_argument("--top", type=int, default=25, help="functions shown by --profile")
    args = parser.parse_args()
    args.mode = args.mode or "quick"
    if args.profile and args.items is None:
        args.items = 2000
    return args


def settle(args, counter):
    """Fills in what the command line left to the mode."""
    settings = dict(MODES[args.mode])
    if args.mode == "quick" and counter.kind == "cachegrind":
        settings.update(QUICK_UNDER_CACHEGRIND)
    for key, value in settings.items():
        if getattr(args, key, None) is None:
            setattr(args, key, value)


def profile_variants(args, workdir, env, crates):
    keys = args.profile.split(",")
    unknown = [k for k in keys if k not in {v.key for v in PER_CALL}]
    if unknown:
        die(f"unknown variant(s) {', '.join(unknown)}")
    names = [crates.per_call[(k, impl)] for k in keys for impl in ("cf", "plain")
             if (k, impl) in crates.per_call]
    error = measure.record(workdir, env, names, "cargo check of the profiled crates")
    if error:
        die(error)
    profile(workdir, names, args.items, args.top)


def checks(args, run, workdir, env, crates, counter):
    """The recorded checks of the generated crates, counted: per call, the renamed carrier, item
    size, nested; and rustc's peak memory on the nested impl."""
    wanted = []
    for stage, names in (("per-call", crates.per_call), ("renamed", crates.renamed),
                         ("size", crates.size), ("nested", crates.nested)):
        if stage in run.only:
            wanted += list(names.values())
    baseline = [n for n in wanted if not n.endswith("_cf")]
    ours = [n for n in wanted if n.endswith("_cf")]
    log(f"checking {len(baseline)} baseline crates")
    error = (measure.record(workdir, env, baseline, "cargo check of the baseline crates")
             if baseline else None)
    if error:
        die(error)
    if ours:
        log(f"checking {len(ours)} cobaltfence crates")
        error = measure.record(workdir, env, ours, "cargo check of the cobaltfence crates")
        if error:
            run.problems.append(error)
            ours = []
    measured = [n for n in wanted if n in baseline or n in ours]

    samples = {}
    if measured:
        log(f"counting instructions with {counter.kind}")
        samples = measure.measure_crates(workdir, measured, counter, args.reps, args.wall_reps)
    run.per_call = {k: samples[n] for k, n in crates.per_call.items() if n in samples}
    run.renamed = {k: samples[n] for k, n in crates.renamed.items() if n in samples}
    run.size = {k: samples[n] for k, n in crates.size.items() if n in samples}
    run.nested = {k: samples[n] for k, n in crates.nested.items() if n in samples}
    if run.renamed:
        log("counting the carrier's warnings")
        run.renamed_warnings = {
            k: measure.count_diagnostics(workdir, crates.renamed[k], RENAMED_WARNING)
            for k in run.renamed}

    if "nested" in run.only and run.with_cf:
        log("rustc's peak memory on the nested impl")
        names = [crates.nested[("impl", i)] for i in ("cf", "plain")]
        peaks = measure.peak_memory(workdir, names, 3)
        run.memory = {i: peaks[crates.nested[("impl", i)]] for i in ("cf", "plain")}


def compiles(args, run, workdir, env, crates, counter):
    """The C++ compilers on the core, the build scripts' compile, clean builds with and without
    sccache, and the compilers at once under cargo's job limits."""
    if "core" in run.only and run.with_cf:
        log(f"counting the C++ compilers' instructions on the core with {counter.kind}")
        run.core = measure.core_compile(workdir, counter, args.reps)

    if "build" in run.only:
        clean = {k: v for k, v in crates.clean.items() if k != "cf" or run.with_cf}
        log(f"counting the build scripts' compile and link with {counter.kind}")
        run.scripts, error = measure.build_script_compiles(workdir, env, clean, counter, args.reps)
        if error:
            run.problems.append(error)
            run.scripts = None
        log("clean builds")
        run.builds, error = builds.clean_builds(workdir, env, clean, args.build_reps)
        if error:
            run.problems.append(error)
            clean.pop("cf", None)
            clean.pop("no-core", None)
            run.builds, error = builds.clean_builds(workdir, env, clean, args.build_reps)
            if error:
                die(error)
        if "cf" in clean:
            log("job limits")
            run.limits, error = builds.job_limits(workdir, env, clean["cf"])
            if error:
                run.problems.append(error)
    if "sccache" in run.only:
        clean = {k: crates.clean[k] for k in ("cf", "peer") if k in crates.clean}
        log("clean builds with a warm sccache")
        run.cached, run.cache_stats, error = builds.sccache_builds(workdir, env, clean,
                                                                   args.build_reps)
        if run.cached is None:
            run.cache_note = error
            log(f"  not measured: {error}")


def main(description):
    args = arguments(description)
    counter = measure.Counter.pick(args.counter)
    settle(args, counter)
    run = Results(args, set(args.only.split(",")), counter)
    started = time.monotonic()

    workdir = args.workdir.resolve()
    workdir.mkdir(parents=True, exist_ok=True)
    env = cargo_env(workdir)
    if run.with_cf:
        package_copy(workdir, env)
    with_peer = False
    if run.only & {"build", "sccache"}:
        with_peer = peer_copy(workdir, args.peer)
        if not with_peer:
            log(f"no peer crate at {args.peer}: its column is skipped")
    crates = generate(workdir, args.items, args.big_tokens, args.nested_tokens, run.with_cf,
                      with_peer)
    if args.profile:
        profile_variants(args, workdir, env, crates)
        return

    checks(args, run, workdir, env, crates, counter)
    compiles(args, run, workdir, env, crates, counter)
    run.verdicts = judge(run)

    run.rustc = subprocess.run(["rustc", "--version"], env=env, capture_output=True,
                               text=True).stdout.strip()
    run.elapsed = time.monotonic() - started
    print(report(run))
    if args.json:
        args.json.write_text(as_json(run))
    for problem in run.problems + run.verdicts.mismatches:
        log("\n" + problem)
    if (run.problems or run.verdicts.mismatches
            or (run.verdicts.unmeasured and not args.baselines_only)):
        sys.exit(2)
    if run.verdicts.missed:
        log(f"\n{len(run.verdicts.missed)} target(s) missed beyond the noise of this run")
        sys.exit(3)
