"""The record of one run: its settings and every figure it measured, which the judge and the report
read."""


class Results:
    def __init__(self, args, only, counter):
        self.mode = args.mode
        self.items = args.items
        self.big_tokens = args.big_tokens
        self.nested_tokens = args.nested_tokens
        self.peer = args.peer
        self.only = only
        self.with_cf = not args.baselines_only
        self.counter = counter.kind
        self.rustc = ""  # `rustc --version`
        # Samples of the recorded checks: per call by (variant, impl), the renamed carrier's by
        # impl, item size by impl, nested by (key, impl).
        self.per_call = {}
        self.renamed = {}
        self.renamed_warnings = {}  # {impl: the carrier's warnings in its check}
        self.size = {}
        self.nested = {}
        self.memory = {}  # {impl: rustc's peak resident bytes on the nested impl}
        self.core = None  # {(compiler, "pic" or "no-pic"): Sample}
        self.scripts = None  # {impl or "<impl> crate": Sample}
        self.builds = {}  # {impl: clean_builds' figures}
        self.limits = None  # {jobs: most compiler runs at once}
        self.cached = None  # clean builds with a warm sccache, as builds
        self.cache_stats = None
        self.cache_note = None  # why sccache was not measured
        self.problems = []  # what failed, for the end of the run
        self.elapsed = 0.0
        self.verdicts = None  # the judge's Verdicts
