#!/usr/bin/env python3
"""Runs a command under an X server of its own (Xvfb, one 1920x1080 screen
of 24 bits) and ends the server afterwards; the command's exit status is
this script's.

The server picks a free display number itself (-displayfd) and reports it
once it accepts connections, so runs started at the same moment, from this
test run or from another on the same machine, never pick the same display
(xvfb-run -a checks for a free number and starts the server as two steps).

usage: with_xvfb.py COMMAND [ARGUMENT...]
"""

import ctypes
import os
import signal
import subprocess
import sys

PR_SET_PDEATHSIG = 1


def end_with_parent():
    """The server is ended with this script, also when a test runner kills
    the script at its timeout (it kills only the process it started)."""
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGTERM)


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__.strip().splitlines()[-1])
    read_end, write_end = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1920x1080x24", "-nolisten",
                               "tcp"], pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                              preexec_fn=end_with_parent)
    os.close(write_end)
    with os.fdopen(read_end, "rb") as f:
        number = f.readline().strip().decode()
    if not number.isdigit():
        server.kill()
        server.wait()
        sys.exit("with_xvfb.py: Xvfb did not start")
    env = dict(os.environ, DISPLAY=":" + number)
    try:
        status = subprocess.call(sys.argv[1:], env=env)
    finally:
        server.terminate()
        server.wait()
    sys.exit(status)


if __name__ == "__main__":
    main()
