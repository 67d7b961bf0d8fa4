"""--profile: where the instructions of one macro call go, by callgrind."""

import re
import shutil
import subprocess

from .base import die, log
from .measure import load_record

ANNOTATED = re.compile(r"^\s*([\d,]+) \(\s*[\d.]+%\)\s+(.*?)(?: \[(.*)\])?$")
# The frames between rustc's expansion of one macro call and the macro's own function.
EXPANSION = re.compile(r"(AttrProcMacro|BangProcMacro) as rustc_expand::base::\w+>::expand$")
MACRO_OBJECT = re.compile(r"lib(cobaltfence|bench_same_output)-[0-9a-f]+\.so$")
WRAPPERS = re.compile(r"proc_macro::bridge::|__rust_try|catch_unwind|unwind_safe|"
                      r"FnOnce|Fn::call|reify_to_extern")


def profile(workdir, names, items, top):
    """Runs each crate's check under callgrind and prints, per macro call, rustc's whole expansion
    of a call and the heaviest functions of the macro crate (inclusive instructions)."""
    if not shutil.which("callgrind_annotate"):
        die("--profile needs valgrind's callgrind_annotate")
    for name in names:
        cwd, argv, env = load_record(workdir, name)
        out = workdir / "profiles" / f"{name}.callgrind"
        out.parent.mkdir(parents=True, exist_ok=True)
        log(f"  callgrind of {name}")
        result = subprocess.run(["valgrind", "--tool=callgrind", f"--callgrind-out-file={out}",
                                 "--log-file=/dev/null"] + argv, cwd=cwd, env=env,
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        if result.returncode != 0:
            die(f"callgrind of {name} failed:\n{result.stderr[-3000:]}")
        annotated = subprocess.run(["callgrind_annotate", "--inclusive=yes", "--threshold=100",
                                    str(out)], capture_output=True, text=True).stdout
        total, expansion, rows = None, None, []
        for line in annotated.splitlines():
            found = ANNOTATED.match(line)
            if not found:
                continue
            count, function, obj = found.groups()
            count = int(count.replace(",", ""))
            if function == "PROGRAM TOTALS":
                total = count
            elif expansion is None and EXPANSION.search(function):
                expansion = count
            elif obj and MACRO_OBJECT.search(obj) and not WRAPPERS.search(function):
                rows.append((count, function.split(":", 1)[-1]))
        print(f"{name}: instructions per macro call ({items} calls), inclusive")
        print(f"  {total / items:10.0f}  the whole of rustc, divided by the calls")
        if expansion:
            print(f"  {expansion / items:10.0f}  rustc's expansion of one call")
        for count, function in rows[:top]:
            print(f"  {count / items:10.0f}  {function[:110]}")
        print()

