"""What the scripts that run kavri-recomp in a window under Xvfb share: the
record of failed checks, the display and a scratch folder kept when a check
fails, PPM pictures, the X server's own picture of a window, the run's
window found by its title, and what the run wrote (its input recording, its
stop line).

A script in tests/AREA/ takes it in with

    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
    from window_checks import ...
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

LAVAPIPE = "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json"

# Every check that failed, in order; a script fails when it is not empty.
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL: " + what, file=sys.stderr)
    return condition


def have_display():
    """Whether there is an X display to open windows on; when not, says how
    to get one."""
    if os.environ.get("DISPLAY"):
        return True
    print("no X display: run under tests/support/with_xvfb.py", file=sys.stderr)
    return False


def in_scratch_folder(prefix, body, keep=None):
    """Runs body(folder) in a new folder named from `prefix`, removed
    afterwards when every check passed and kept, with a line naming it, when
    one failed; a `keep` folder is used in its place and always kept. The
    script's exit status: 1 when a check failed, else 0."""
    folder = keep or tempfile.mkdtemp(prefix=prefix)
    os.makedirs(folder, exist_ok=True)
    try:
        body(folder)
    finally:
        if keep:
            pass
        elif not failures:
            shutil.rmtree(folder, ignore_errors=True)
        else:
            print("files kept in " + folder, file=sys.stderr)
    return 1 if failures else 0


class Picture:
    def __init__(self, width, height, data):
        self.width, self.height, self.data = width, height, data

    def at(self, x, y):
        i = 3 * (y * self.width + x)
        return tuple(self.data[i:i + 3])


def parse_ppm(data):
    m = re.match(rb"P6\s+(\d+)\s+(\d+)\s+(\d+)\s", data)
    if not m or m.group(3) != b"255":
        raise ValueError("not an 8-bit P6 image")
    w, h = int(m.group(1)), int(m.group(2))
    body = data[m.end():]
    if len(body) != w * h * 3:
        raise ValueError("P6 body of %d bytes for %dx%d" % (len(body), w, h))
    return Picture(w, h, body)


def read_ppm(path):
    with open(path, "rb") as f:
        data = f.read()
    try:
        return parse_ppm(data)
    except ValueError as e:
        raise ValueError("%s: %s" % (path, e)) from None


def xwd_picture(window):
    """The window's pixels as the X server holds them."""
    xwd = subprocess.run(["xwd", "-id", window, "-silent"], capture_output=True, check=True, timeout=20).stdout
    pnm = subprocess.run(["xwdtopnm"], input=xwd, capture_output=True, check=True, timeout=20).stdout
    ppm = subprocess.run(["pamdepth", "255"], input=pnm, capture_output=True, check=True, timeout=20).stdout
    return parse_ppm(ppm)


def root_visual():
    """The root window's visual. SDL takes a DirectColor visual when the
    server has one, which xwdtopnm misreads; a window given the root's
    TrueColor visual (SDL_VIDEO_X11_VISUALID) reads back as drawn."""
    out = subprocess.run(["xwininfo", "-root"], capture_output=True, text=True).stdout
    m = re.search(r"Visual: *(0x[0-9a-fA-F]+)", out)
    return m.group(1) if m else None


def find_window(process, timeout=30):
    """The run's window once it is mapped; None when the run ends first or
    no window comes within `timeout` seconds."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline and process.poll() is None:
        ids = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "Kavri Recomp"],
                             capture_output=True, text=True).stdout.split()
        if ids:
            return ids[0]
        time.sleep(0.1)
    return None


def recording(path):
    """The lines of an input recording (--record-input) as (frame, buttons,
    rtrigger, ltrigger, joy_x, joy_y)."""
    rows = []
    with open(path) as f:
        for line in f:
            if line.startswith("#"):
                continue
            v = line.split()
            rows.append((int(v[0]), int(v[1], 16), int(v[2]), int(v[3]), int(v[4]), int(v[5])))
    return rows


def stop_reason(out):
    """Why the run stopped, from its report's "stop:" line."""
    m = re.search(r"^stop: (.*)$", out, re.M)
    return m.group(1) if m else None
