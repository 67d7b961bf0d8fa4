"""The report of a run: its figures as tables, section by section, then the targets' verdicts; and
the same figures as JSON."""

import json
import os
import statistics

from .builds import STAGES
from .generate import IMPLS, NESTED, PER_CALL, RENAMED, RENAMED_IMPLS, RENAMED_ITEMS
from .measure import paired, spread

# Per call, the gate that holds, measured when the per-call targets were set (20,000 items,
# stable 1.95), G instructions.
ANCHORS = {"none": 15.9, "identity": 17.4, "plain": 19.2}

# The macro crates of the clean builds, in the order of the tables.
BUILD_NAMES = {"cf": "cobaltfence", "no-core": "cobaltfence without its C++ core",
               "peer": "the peer: the same macros in plain Rust",
               "cc": "proc-macro + one line of C++ (cc)",
               "vv": "plain Rust, build script rustc -vV",
               "identity": "proc-macro in plain Rust, no script"}
SCRIPT_NAMES = (("cf", "cobaltfence"), ("vv", "plain Rust, reads rustc -vV"),
                ("cc", "one line of C++ (cc), cc not counted"),
                ("cf crate", "the cobaltfence crate itself (the binding)"),
                ("cc crate", "the cc floor's crate itself"))


def fmt_g(n):
    return f"{n / 1e9:8.3f} G"


def med(b, key):
    return statistics.median(b[key]) if b[key] else float("nan")


def report(run):
    """The text of `run` (a Results whose verdicts are judged)."""
    out = [f"cobaltfence benchmarks, {run.mode} mode: {run.rustc}, "
           f"instructions by {run.counter}, {os.cpu_count()} cores", ""]
    for section in (per_call, renamed, size, nested, memory, core, builds, cached, scripts):
        section(run, out)
    targets(run, out)
    out.append(f"Took {run.elapsed:.0f} s.")
    return "\n".join(out)


def per_call(run, out):
    if not run.per_call:
        return
    out.append(f"Per call: `cargo check` (rustc only) of {run.items} items of about 30 tokens")
    out.append(f"  {'variant':30} {'crate':28} {'instructions':>12} {'noise':>6} "
               f"{'wall':>7}  {'÷ same':>7} {'÷ ident':>7} {'Δ/call':>8}")
    identity = run.per_call.get(("holds", "identity"))
    for variant in PER_CALL:
        plain = run.per_call.get((variant.key, "plain"))
        label = variant.label  # on the first row of the variant only
        for impl in IMPLS:
            s = run.per_call.get((variant.key, impl))
            if s is None:
                continue
            ratio_plain = f"{s.instructions / plain.instructions:7.4f}" if plain else ""
            ratio_id = f"{s.instructions / identity.instructions:7.4f}" if identity else ""
            delta = f"{(s.instructions - plain.instructions) / run.items:8.0f}" if plain else ""
            out.append(f"  {label:30} {IMPLS[impl]:28} {fmt_g(s.instructions):>12} "
                       f"{s.noise * 100:5.2f}% {s.wall:6.2f}s  {ratio_plain:>7} "
                       f"{ratio_id:>7} {delta:>8}")
            label = ""
    out.append("  (÷ same: against the plain-Rust macro with the same output; Δ/call: "
               "instructions per call above it)")
    anchors = [("identity", "none", ANCHORS["identity"] / ANCHORS["none"]),
               ("plain", "identity", ANCHORS["plain"] / ANCHORS["identity"])]
    shown = []
    for a, b, theirs in anchors:
        x, y = run.per_call.get(("holds", a)), run.per_call.get(("holds", b))
        if x and y:
            shown.append(f"{IMPLS[a]} ÷ {IMPLS[b].split(':')[0]} "
                         f"{x.instructions / y.instructions:.3f} (issue: {theirs:.3f})")
    if shown:
        out.append("  anchors, gate holds: " + "; ".join(shown))
    out.append("")


def renamed(run, out):
    if not run.renamed:
        return
    out.append(f"Stale reports through the macro carrier, cobaltfence named `cf` in the crate's "
               f"manifest: `cargo check` (rustc only) of {RENAMED_ITEMS} dropped functions")
    out.append(f"  {'variant':30} {'crate':28} {'instructions':>12} {'noise':>6} "
               f"{'wall':>7}  {'÷ same':>7} {'warnings':>8} {'Δ/call':>8}")
    plain = run.renamed.get("carrier")
    label = RENAMED.label
    for impl in RENAMED_IMPLS:
        s = run.renamed.get(impl)
        if s is None:
            continue
        ratio = f"{s.instructions / plain.instructions:7.4f}" if plain else ""
        delta = f"{(s.instructions - plain.instructions) / RENAMED_ITEMS:8.0f}" if plain else ""
        warnings = run.renamed_warnings.get(impl)
        out.append(f"  {label:30} {RENAMED_IMPLS[impl]:28} {fmt_g(s.instructions):>12} "
                   f"{s.noise * 100:5.2f}% {s.wall:6.2f}s  {ratio:>7} "
                   f"{'' if warnings is None else warnings:>8} {delta:>8}")
        label = ""
    out.append("  (warnings: the \"use of deprecated macro\" warnings of the check, one a "
               "function in both crates when they compile to the same output)")
    out.append("")


def size(run, out):
    if not run.size:
        return
    out.append(f"Item size: one function of about {run.big_tokens} tokens under a gate")
    out.append(f"  {'crate':28} {'instructions':>12} {'noise':>6} {'wall':>7}  {'÷ ident':>7}")
    identity = run.size.get("identity")
    for impl in IMPLS:
        s = run.size.get(impl)
        if s is None:
            continue
        ratio = f"{s.instructions / identity.instructions:7.4f}" if identity else ""
        out.append(f"  {IMPLS[impl]:28} {fmt_g(s.instructions):>12} {s.noise * 100:5.2f}% "
                   f"{s.wall:6.2f}s  {ratio:>7}")
    out.append("")


def nested(run, out):
    if not run.nested:
        return
    out.append(f"Nested: `#[nested]` items (the impl about {run.nested_tokens} tokens)")
    out.append(f"  {'item':38} {'crate':28} {'instructions':>12} {'noise':>6} {'wall':>7}  "
               f"{'÷ same':>7} {'÷ ident':>7}")
    for key, label in NESTED:
        plain, ident = run.nested.get((key, "plain")), run.nested.get((key, "identity"))
        for impl in IMPLS:
            s = run.nested.get((key, impl))
            if s is None:
                continue
            rp = f"{s.instructions / plain.instructions:7.4f}" if plain else ""
            ri = f"{s.instructions / ident.instructions:7.4f}" if ident else ""
            out.append(f"  {label:38} {IMPLS[impl]:28} {fmt_g(s.instructions):>12} "
                       f"{s.noise * 100:5.2f}% {s.wall:6.2f}s  {rp:>7} {ri:>7}")
            label = ""
    out.append("")


def memory(run, out):
    if not run.memory:
        return
    out.append("rustc's peak resident memory on the nested impl (least of three runs)")
    for impl in ("cf", "plain"):
        out.append(f"  {IMPLS[impl]:42} {run.memory[impl] / 2**20:9.1f} MiB")
    out.append("")


def core(run, out):
    if not run.core:
        return
    out.append("The C++ compilers on the core as one unit (-O0 and cc's defaults, as build.rs "
               "compiles it; driver, compiler and assembler)")
    for (cxx, k), s in run.core.items():
        label = f"{cxx}, " + ("with -fPIC (Unix hosts)" if k == "pic"
                              else "without -fPIC (cc's default for Windows)")
        out.append(f"  {label:48} {fmt_g(s.instructions):>12} {s.noise * 100:5.2f}%")
    out.append("")


def stage_tables(out, runs, what):
    for key, cores in (("stages", "all cores"), ("stages2", "two cores")):
        if not any(b.get(key) for b in runs.values()):
            continue
        out.append(f"  Stage by stage on {cores}{what} (cargo --timings, medians, s):")
        out.append(f"    {'macro crate':40}" + "".join(f" {label:>20}" for _, label in STAGES)
                   + f" {'whole':>7}")
        for impl in BUILD_NAMES:
            b = runs.get(impl)
            if b is None or not b.get(key):
                continue
            row = "".join(f" {statistics.median(s[k] for s in b[key]):20.2f}" for k, _ in STAGES)
            whole = med(b, "wall" if key == "stages" else "wall2")
            out.append(f"    {BUILD_NAMES[impl]:40}{row} {whole:7.2f}")


def peer_ratios(b, peer):
    if peer is None or b is peer:
        return ""
    shown = [paired(b, peer, k) for k in ("wall", "wall2", "cpu")]
    return "/".join("-" if r is None else f"{r:.2f}" for r in shown)


def ratios(b, base):
    if base is None:
        return ""
    return "/".join(f"{med(b, k) / med(base, k):.2f}" for k in ("wall", "wall2", "cpu"))


def builds(run, out):
    if not run.builds:
        return
    out.append("Clean build: `cargo build` of a one-item crate, dev profile, cold target "
               "directory (medians; CPU is user + system time of every process)")
    out.append(f"  {'macro crate':40} {'wall':>7} {'spread':>7} {'2 cores':>7} {'CPU':>7} "
               f"{'C++ sum':>8} {'C++ span':>8}  {'÷ cc':>16} {'÷ Rust':>16} {'÷ peer':>16}")
    cc, vv, peer = run.builds.get("cc"), run.builds.get("vv"), run.builds.get("peer")
    for impl in BUILD_NAMES:
        b = run.builds.get(impl)
        if b is None:
            continue
        out.append(f"  {BUILD_NAMES[impl]:40} {med(b, 'wall'):6.2f}s "
                   f"{spread(b['wall']) * 100:6.1f}% "
                   f"{med(b, 'wall2'):6.2f}s {med(b, 'cpu'):6.2f}s "
                   f"{med(b, 'cxx_sum'):7.2f}s {med(b, 'cxx_span'):7.2f}s  "
                   f"{ratios(b, cc):>16} {ratios(b, vv):>16} {peer_ratios(b, peer):>16}")
    out.append("  (÷ cc, ÷ Rust: wall, wall on two cores, CPU, against the cc floor and the "
               "plain-Rust crate with a build script, as ratios of medians; ÷ peer: the same "
               "as medians of the ratios of builds taken in turn)")
    if peer is None:
        out.append(f"  (no peer: {run.peer} is not there, so its column is skipped)")
    stage_tables(out, run.builds, "")
    out.append("")


def cached(run, out):
    if run.cached:
        out.append("Clean build with RUSTC_WRAPPER=sccache and a warm cache (medians; the same "
                   "empty target directory each time)")
        out.append(f"  {'macro crate':40} {'wall':>7} {'2 cores':>7} {'CPU':>7}  {'÷ peer':>16}")
        peer = run.cached.get("peer")
        for impl in BUILD_NAMES:
            b = run.cached.get(impl)
            if b is None:
                continue
            out.append(f"  {BUILD_NAMES[impl]:40} {med(b, 'wall'):6.2f}s "
                       f"{med(b, 'wall2'):6.2f}s {med(b, 'cpu'):6.2f}s  "
                       f"{peer_ratios(b, peer):>16}")
        if run.cache_stats:
            out.append("  sccache over the measured builds: " + ", ".join(
                f"{k} {v}" for k, v in run.cache_stats.items()))
        stage_tables(out, run.cached, ", warm sccache")
        out.append("")
    elif run.cache_note:
        out.append(f"Clean build with sccache: not measured ({run.cache_note})")
        out.append("")


def scripts(run, out):
    if not run.scripts:
        return
    out.append("The build script's compile and link (rustc and the linker, instructions)")
    for impl, label in SCRIPT_NAMES:
        s = run.scripts.get(impl)
        if s is not None:
            out.append(f"  {label:42} {fmt_g(s.instructions):>12} {s.noise * 100:5.2f}%")
    out.append("")


def targets(run, out):
    out.append("Targets")
    for what, ratio, limit, noise, verdict, unit in run.verdicts.rows:
        if ratio is None:
            shown = "n/a"
        elif unit == "×":
            shown = f"{ratio:.4f}"
        elif isinstance(ratio, float):
            shown = f"{ratio:.3f} {unit}"
        else:
            shown = f"{ratio} {unit}"
        bound = f"{limit}" if unit == "×" else f"{limit} {unit}"
        out.append(f"  {what:52} {shown:>9}  at most {bound:7} noise {noise * 100:5.2f}%  "
                   f"{verdict}")
    out.append("")


def as_json(run):
    """Every measurement of `run`, for --json."""
    return json.dumps({
        "mode": run.mode, "items": run.items, "big_tokens": run.big_tokens,
        "counter": run.counter,
        "per_call": {f"{k[0]}/{k[1]}": vars(s) for k, s in run.per_call.items()},
        "renamed": {k: dict(vars(s), warnings=run.renamed_warnings.get(k))
                    for k, s in run.renamed.items()},
        "size": {k: vars(s) for k, s in run.size.items()},
        "nested": {f"{k[0]}/{k[1]}": vars(s) for k, s in run.nested.items()},
        "core": {f"{k[0]}/{k[1]}": vars(s) for k, s in (run.core or {}).items()},
        "peak_memory": run.memory,
        "build_scripts": {k: vars(s) for k, s in (run.scripts or {}).items()},
        "builds": run.builds,
        "builds_sccache": run.cached,
        "targets": [dict(zip(("what", "ratio", "limit", "noise", "verdict", "unit"), r))
                    for r in run.verdicts.rows],
    }, indent=1)
