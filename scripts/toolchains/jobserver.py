#!/usr/bin/env python3
"""Runs a build script on a jobserver as cargo hands one over, and says what became of its slots.

    jobserver.py FORM SLOTS SCRIPT NAME=VALUE...

FORM is the jobserver and how CARGO_MAKEFLAGS names it:
    fifo         a fifo, named as `--jobserver-auth=fifo:PATH` (GNU make 4.4's form)
    pipe         a pipe whose two ends the script inherits, named as cargo names them
                 (`--jobserver-fds=R,W --jobserver-auth=R,W`)
    fds          the same pipe under the older key alone, as GNU make before 4.2 names it
    flags:TEXT   no jobserver: CARGO_MAKEFLAGS is TEXT
The jobserver holds SLOTS slots when the script starts. The script's environment is the
NAME=VALUE arguments (the last of a name counts) and CARGO_MAKEFLAGS; its stdout and stderr go to
the files that SCRIPT_OUT and SCRIPT_ERR name among them.

Prints "STATUS BACK WAITS": the script's exit status, or `hung` where it had not ended after two
minutes (it is killed then); the slots in the jobserver after it ended (`-` with no jobserver);
and, for a pipe, whether cargo's read end still waits for a slot (`waits`; the script must not
change the flags of a descriptor it shares with cargo), else `-`.
"""

import os
import subprocess
import sys

# Long enough for a slow compile of the core; a script that waits for a slot never ends.
TIMEOUT = 120


def jobserver(form, env):
    """Makes the jobserver of FORM and names it in env; returns (read end, write end, the
    descriptors the script inherits), the ends None where there is no jobserver."""
    if form == "fifo":
        # Beside the script's output.
        path = os.path.join(os.path.dirname(os.path.abspath(env["SCRIPT_OUT"])), "jobserver.fifo")
        if os.path.lexists(path):
            os.unlink(path)
        os.mkfifo(path)
        end = os.open(path, os.O_RDWR)
        env["CARGO_MAKEFLAGS"] = f"-j --jobserver-auth=fifo:{path}"
        return end, end, ()
    if form in ("pipe", "fds"):
        r, w = os.pipe()
        flags = f"-j --jobserver-fds={r},{w}"
        if form == "pipe":
            flags += f" --jobserver-auth={r},{w}"
        env["CARGO_MAKEFLAGS"] = flags
        return r, w, (r, w)
    if form.startswith("flags:"):
        env["CARGO_MAKEFLAGS"] = form[len("flags:"):]
        return None, None, ()
    sys.exit(f"jobserver.py: unknown form {form!r}")


def main():
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    form, slots, script = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    env = dict(arg.split("=", 1) for arg in sys.argv[4:])
    r, w, inherited = jobserver(form, env)
    if w is not None and slots > 0:
        os.write(w, b"+" * slots)
    with open(env["SCRIPT_OUT"], "w") as out, open(env["SCRIPT_ERR"], "w") as err:
        try:
            status = subprocess.run([script], env=env, pass_fds=inherited, stdout=out,
                                    stderr=err, stdin=subprocess.DEVNULL,
                                    timeout=TIMEOUT).returncode
        except subprocess.TimeoutExpired:
            status = "hung"
    back = waits = "-"
    if r is not None:
        if inherited:
            waits = "waits" if os.get_blocking(r) else "does-not-wait"
        os.set_blocking(r, False)
        try:
            back = len(os.read(r, 64))
        except BlockingIOError:
            back = 0
    print(status, back, waits)


main()
