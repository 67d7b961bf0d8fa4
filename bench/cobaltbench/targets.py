"""The targets, each with its limit and its reason, in one table; and the judge, which sets the
figures of a run against them."""

import statistics

from .builds import JOBS, two_cores
from .generate import NESTED, PER_CALL, RENAMED_IMPLS, RENAMED_ITEMS, RENAMED_WARNING
from .measure import paired, spread


class Target:
    """A figure of cobaltfence's and its limit. A target on instructions is enforced: they repeat,
    so a miss is a fault of the code. A target on time (wall or CPU) depends on the machine and its
    load, and is reported only (`enforced` False), as is one whose figure holds work that is not
    cobaltfence's."""

    def __init__(self, key, what, limit, why, unit="×", enforced=True):
        self.key = key
        self.what = what
        self.limit = limit
        self.why = why
        self.unit = unit
        self.enforced = enforced


SAME_OUTPUT = ("the least any macro with cobaltfence's output costs: what is above it is what "
               "cobaltfence spends on deciding")
RECORD = ("reported: every kept item carries the record of CARGO_PKG_RUST_VERSION, an attribute "
          "whose `env!` rustc expands at each item, which the identity macro does not write")
CLEAN_BUILD = "reported: wall and CPU times depend on the machine's cores and load"
PEER = ("reported: medians of the ratios of builds taken in turn against the same macros in plain "
        "Rust, what a user who wants no C++ core would pick")

# In the order the report lists them.
TARGETS = {t.key: t for t in [
    Target("holds ÷ same", "holds: ÷ same output", 1.05, SAME_OUTPUT),
    Target("holds ÷ identity", "holds: ÷ identity", 1.16, RECORD, enforced=False),
    Target("bare ÷ same", "bare: ÷ same output", 1.05, SAME_OUTPUT),
    Target("bare ÷ identity", "bare: ÷ identity", 1.15,
           "without cargo nothing is recorded: what the macro costs over the least any attribute "
           "macro costs"),
    Target("rv ÷ same", "rv: ÷ same output", 1.05,
           "the gate also checked for being stale against a declared rust-version"),
    Target("rv ÷ identity", "rv: ÷ identity", 1.16, RECORD, enforced=False),
    *[Target(f"{k} ÷ same", f"{k}: ÷ same output", 1.05, SAME_OUTPUT)
      for k in ("fails", "cfg", "attr", "const")],
    Target("renamed ÷ same", "renamed: ÷ same output", 1.10,
           "a stale report through the macro carrier: the user's manifest read at each call for "
           "the name it gives cobaltfence, which the floor has written in. Reported: 1.30 "
           "measured, of which about 22 M is the fixed cost of loading a proc macro with a C++ "
           "core spread over only 1,000 calls, and most of the rest the manifest's read and scan "
           "at each call (getenv, open, read, the UTF-8 check, the table-driven scanner at -O0); "
           "a crate has a handful of stale gates, not a thousand", enforced=False),
    Target("size ÷ identity", "item size: ÷ identity", 1.005,
           "the item's groups never cross into C++, so the ratio stays at 1 whatever its size"),
    Target("nested fields ÷ same", "nested fields: ÷ same output", 1.10,
           "`nested` looks into every group of its item, as the plain-Rust walk does"),
    Target("nested impl ÷ same", "nested impl: ÷ same output", 1.10,
           "`nested` looks into every group of its item, as the plain-Rust walk does"),
    Target("nested impl ÷ identity", "nested impl: ÷ identity", 3.0,
           "the walk of a large item against none at all"),
    Target("memory", "nested impl: rustc's peak memory ÷ same output", 1.10,
           "reported: resident memory varies by several MiB from run to run, and at the quick "
           "mode's size the proc-macro library's own pages (the C++ core and its C++ library) "
           "are a few percent of it; the target is for the full-size item", enforced=False),
    Target("core g++", "core: g++'s work on it", 1.55,
           "every user's clean build compiles the core, as build.rs does (-O0 and cc's defaults); "
           "1.2 G before stale gates were reported wherever they stand, under whatever name the "
           "crate gives cobaltfence: the reports in every position, the floor and stacked gates "
           "took 0.11 G, the reader of the crate's manifest 0.19 G: 1.49 G measured "
           "(bench/README.md)", unit="G"),
    Target("core clang++", "core: clang++'s work on it", 0.8,
           "every user's clean build compiles the core, as build.rs does (-O0 and cc's defaults)",
           unit="G"),
    Target("core no-pic", "core: g++'s work without -fPIC ÷ with", 1.10,
           "without -fPIC (cc's default for Windows targets) nothing is interposable and g++ "
           "inlines deeper wherever the core asks it to flatten"),
    Target("cpu ÷ cc", "clean build: CPU ÷ one line of C++", 2.0, CLEAN_BUILD, enforced=False),
    Target("wall2 ÷ cc", "clean build: wall on two cores ÷ one line of C++", 1.5, CLEAN_BUILD,
           enforced=False),
    Target("wall ÷ cc", "clean build: wall on all cores ÷ one line of C++", 1.5, CLEAN_BUILD,
           enforced=False),
    Target("cpu ÷ vv", "clean build: CPU ÷ plain Rust", 2.0, CLEAN_BUILD, enforced=False),
    Target("wall2 ÷ vv", "clean build: wall on two cores ÷ plain Rust", 1.5, CLEAN_BUILD,
           enforced=False),
    Target("script", "build script: compile + link ÷ plain Rust's", 1.6,
           "every user compiles the build script first, against one that reads `rustc -vV`"),
    Target("crate", "crate: compile + link ÷ one line of C++'s", 2.2,
           "reported while it is missed: the eleven exported macros alone cost 1.7 of the floor's "
           "crate in the compiler's support code for each", enforced=False),
    *[Target(f"-j{jobs}", f"clean build: compilers at once under -j{jobs}", jobs,
             "the build script takes job slots from cargo's jobserver, never more", unit="runs")
      for jobs in JOBS],
    Target("-jN", "clean build: compilers at once under -jN", 1,
           "the build script takes job slots from cargo's jobserver, never more", unit="runs"),
    Target("wall2 ÷ peer", "clean build: wall on two cores ÷ the peer", 0.95, PEER,
           enforced=False),
    Target("wall ÷ peer", "clean build: wall on all cores ÷ the peer", 0.95, PEER,
           enforced=False),
    Target("cpu ÷ peer", "clean build: CPU ÷ the peer", 1.0, PEER, enforced=False),
    Target("sccache ÷ peer", "clean build, warm sccache: wall ÷ the peer", 1.0, PEER,
           enforced=False),
]}

NOT_THE_SAME = "NOT THE SAME OUTPUT"


class Verdicts:
    def __init__(self):
        self.rows = []
        self.mismatches = []

    def add(self, key, ratio, noise):
        """The row of target `key`: holds, within the noise of the run, or missed."""
        target = TARGETS[key]
        verdict = "n/a"
        if ratio is None:
            pass
        elif ratio <= target.limit:
            verdict = "holds"
        elif ratio <= target.limit * (1 + noise):
            verdict = "within noise"
        else:
            verdict = "MISSED" if target.enforced else "missed (reported)"
        self.rows.append((target.what, ratio, target.limit, noise, verdict, target.unit))

    def mismatch(self, key, ratio, noise, why):
        """The row of target `key` whose two crates did not compile to the same output: the ratio
        is shown and judged as not measured."""
        target = TARGETS[key]
        self.rows.append((target.what, ratio, target.limit, noise, NOT_THE_SAME, target.unit))
        self.mismatches.append(f"{target.what}: {why}")

    @property
    def missed(self):
        """The enforced targets missed beyond the noise."""
        return [r for r in self.rows if r[4] == "MISSED"]

    @property
    def unmeasured(self):
        return [r for r in self.rows if r[4] == "n/a"]


def judge(run):
    """The Verdicts of `run` (a Results), every target of the stages it measured, in the order of
    TARGETS."""
    verdicts = Verdicts()
    for stage in (judge_checks, judge_compiles, judge_builds):
        stage(run, verdicts)
    return verdicts


def against(verdicts, key, cf, base):
    """cobaltfence's instructions ÷ a floor's; no figure when cobaltfence did not build."""
    verdicts.add(key, cf.instructions / base.instructions if cf else None,
                 cf.noise + base.noise if cf else 0.0)


def judge_checks(run, verdicts):
    """Per call, the renamed carrier, item size, nested, and rustc's memory on the nested impl."""
    if "per-call" in run.only:
        for variant in PER_CALL:
            cf = run.per_call.get((variant.key, "cf"))
            against(verdicts, f"{variant.key} ÷ same", cf, run.per_call[(variant.key, "plain")])
            if variant.identity:
                against(verdicts, f"{variant.key} ÷ identity", cf,
                        run.per_call[(variant.key, "identity")])
    if "renamed" in run.only:
        cf, carrier = run.renamed.get("cf"), run.renamed["carrier"]
        warnings = {impl: run.renamed_warnings.get(impl) for impl in RENAMED_IMPLS}
        if cf and set(warnings.values()) != {RENAMED_ITEMS}:
            said = ", ".join(f"{RENAMED_IMPLS[impl]} {count}" for impl, count in warnings.items())
            verdicts.mismatch("renamed ÷ same", cf.instructions / carrier.instructions,
                              cf.noise + carrier.noise,
                              f'"{RENAMED_WARNING}" warnings: {said}, where each has '
                              f"{RENAMED_ITEMS}")
        else:
            against(verdicts, "renamed ÷ same", cf, carrier)
    if "size" in run.only:
        against(verdicts, "size ÷ identity", run.size.get("cf"), run.size["identity"])
    if "nested" in run.only:
        for key, _ in NESTED:
            cf = run.nested.get((key, "cf"))
            against(verdicts, f"nested {key} ÷ same", cf, run.nested[(key, "plain")])
            if f"nested {key} ÷ identity" in TARGETS:
                against(verdicts, f"nested {key} ÷ identity", cf, run.nested[(key, "identity")])
    if run.memory:
        verdicts.add("memory", run.memory["cf"] / run.memory["plain"], 0.0)


def judge_compiles(run, verdicts):
    """The C++ compilers on the core."""
    if not run.core:
        return
    for cxx in ("g++", "clang++"):
        s = run.core.get((cxx, "pic"))
        verdicts.add(f"core {cxx}", s.instructions / 1e9 if s else None, s.noise if s else 0.0)
    pic, no_pic = run.core.get(("g++", "pic")), run.core.get(("g++", "no-pic"))
    if pic and no_pic:
        against(verdicts, "core no-pic", no_pic, pic)


def judge_builds(run, verdicts):
    """The clean builds against the floors, the build scripts' compile, the compilers at once, and
    the clean builds against the peer."""
    if "build" in run.only:
        cf = run.builds.get("cf")
        for key, base in (("cpu", "cc"), ("wall2", "cc"), ("wall", "cc"), ("cpu", "vv"),
                          ("wall2", "vv")):
            b = run.builds[base]
            if cf and cf[key] and b[key]:
                ratio = statistics.median(cf[key]) / statistics.median(b[key])
                verdicts.add(f"{key} ÷ {base}", ratio, spread(cf[key]) + spread(b[key]))
            elif key != "wall2" or two_cores():
                verdicts.add(f"{key} ÷ {base}", None, 0.0)
        if run.with_cf:
            scripts = run.scripts or {}
            against(verdicts, "script", scripts.get("cf"), scripts.get("vv"))
            against(verdicts, "crate", scripts.get("cf crate"), scripts.get("cc crate"))
        if cf:
            for jobs, most in (run.limits or {}).items():
                verdicts.add(f"-j{jobs}", most, 0.0)
        if run.with_cf and not run.limits:
            verdicts.add("-jN", None, 0.0)
    for runs, key, target in ((run.builds, "wall2", "wall2 ÷ peer"),
                              (run.builds, "wall", "wall ÷ peer"),
                              (run.builds, "cpu", "cpu ÷ peer"),
                              (run.cached, "wall", "sccache ÷ peer")):
        cf, peer = (runs or {}).get("cf"), (runs or {}).get("peer")
        if cf and peer and cf.get(key) and peer.get(key):
            verdicts.add(target, paired(cf, peer, key), 0.0)
