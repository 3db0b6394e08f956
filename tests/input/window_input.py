#!/usr/bin/env python3
"""The test title played in a window with the keyboard, as a person would:
started under Xvfb on lavapipe with --window, keys held with xdotool (which
drives SDL's keyboard state through the X server), the window looked at
through the X server's own copy of it (xwd), and the controller recording
read afterwards.

What is expected comes from the title's sources (games/testbed/scene.c and
pad.c: the background's colours, the marker's size, where it starts and how
the stick moves it) and from the built-in bindings, never from the program's
output.

usage: window_input.py --program KAVRI_RECOMP --config TESTBED_TOML --play-config PLAY_TOML GROUP
"""

import argparse
import os
import re
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from window_checks import (LAVAPIPE, check, find_window, have_display, in_scratch_folder, recording, root_visual,
                           xwd_picture)

# The window at 4:3 is 960 x 720 for the 640 x 480 picture.
SCALE = 1.5


def plane(top, bottom, y):
    """scene.c's background plane at window row y: its top colour over the
    screen's top, its bottom one at the bottom, linear between."""
    t = (y / SCALE + 0.5) / 480
    return tuple(round(a + (b - a) * t) for a, b in zip(top, bottom))


# The background's top and bottom colours while A is up and while it is
# held, sampled at (20, 20) of the window; the marker.
BLUE = plane((0x10, 0x18, 0x38), (0x48, 0x20, 0x58), 20)
GREEN = plane((0x18, 0x48, 0x20), (0x40, 0xA0, 0x40), 20)
WHITE = (0xFF, 0xFF, 0xFF)
MARKER = 32


def near(a, b, tolerance=3):
    return a is not None and all(abs(x - y) <= tolerance for x, y in zip(a, b))


def marker_centre(x, y):
    """The marker's middle in the window for its top left corner (x, y) on
    the guest's screen. pad.c starts it in the middle, (304, 224), moves it
    by an eighth of the stick's deflection a frame and keeps it within
    (0, 0) to (608, 448)."""
    return int((x + MARKER // 2) * SCALE), int((y + MARKER // 2) * SCALE)


MIDDLE = ((640 - MARKER) // 2, (480 - MARKER) // 2)
RIGHT_EDGE = (640 - MARKER, (480 - MARKER) // 2)


class Run:
    """One windowed run of the title in the background."""

    def __init__(self, program, config, folder, options, env=None):
        self.folder = folder
        e = dict(os.environ)
        e["VK_ICD_FILENAMES"] = LAVAPIPE
        e["XDG_DATA_HOME"] = os.path.join(folder, "data")
        e.pop("KAVRI_HIDDEN_WINDOW", None)
        e["SDL_VIDEO_X11_VISUALID"] = root_visual() or ""
        e.update(env or {})
        self.out = open(os.path.join(folder, "stdout.txt"), "w")
        self.err = open(os.path.join(folder, "stderr.txt"), "w")
        self.process = subprocess.Popen([program, "--config", config, "--window", "--no-audio"] + options,
                                        cwd=folder, env=e, stdout=self.out, stderr=self.err)
        self.window = self.find_window()

    def find_window(self):
        window = find_window(self.process)
        if window:
            subprocess.run(["xdotool", "windowfocus", "--sync", window], check=True)
        return window

    def pixels(self):
        try:
            return xwd_picture(self.window)
        except (subprocess.CalledProcessError, ValueError):
            return None

    def wait_for(self, what, test, timeout=30):
        """Until the window's picture passes `test`."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline and self.process.poll() is None:
            p = self.pixels()
            if p and test(p):
                return True
            time.sleep(0.1)
        check(False, "the window never showed " + what)
        return False

    def key(self, action, name):
        subprocess.run(["xdotool", action, name], check=True)

    def press(self, name, hold=0.3):
        self.key("keydown", name)
        time.sleep(hold)
        self.key("keyup", name)
        time.sleep(0.2)

    def finish(self, timeout=60):
        try:
            status = self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.process.kill()
            status = self.process.wait()
            check(False, "the run did not end")
        self.out.close()
        self.err.close()
        with open(os.path.join(self.folder, "stdout.txt")) as f:
            out = f.read()
        with open(os.path.join(self.folder, "stderr.txt")) as f:
            err = f.read()
        return status, out, err


def background(p):
    return p.at(20, 20)


# --- Groups -------------------------------------------------------------------

def group_keys(program, config, folder):
    """The built-in keys: Z is A and turns the title's background green, the
    arrows are both the d-pad and the stick, and the stick moves the title's
    marker (held right, to the right edge, where it stays); return (start)
    ends the title's controller part, and the recording holds every change
    with the d-pad bits and the stick at 0 or 255."""
    r = Run(program, config, folder, ["--record-input", "rec.txt", "--bindings", os.path.join(folder, "none.txt")])
    if not check(r.window is not None, "keys: no window"):
        r.process.kill()
        return
    rest = marker_centre(*MIDDLE)
    right = marker_centre(*RIGHT_EDGE)
    if r.wait_for("the controller part (a blue background, the marker in the middle)",
                  lambda p: near(background(p), BLUE) and near(p.at(*rest), WHITE)):
        r.key("keydown", "z")
        check(r.wait_for("green while Z is held", lambda p: near(background(p), GREEN), timeout=5), "keys: Z")
        r.key("keydown", "Right")
        check(r.wait_for("the marker at the right edge",
                         lambda p: near(p.at(*right), WHITE) and not near(p.at(*rest), WHITE), timeout=5),
              "keys: Right")
        r.key("keyup", "Right")
        r.key("keyup", "z")
        check(r.wait_for("blue with the marker left at the edge",
                         lambda p: near(background(p), BLUE) and near(p.at(*right), WHITE), timeout=5),
              "keys: released")
        for k in ("Left", "Up", "Down"):
            r.press(k)
        r.press("Return")
    status, out, err = r.finish()
    check(status == 0, "keys: status %s, stderr %r" % (status, err[-2000:]))
    check(re.search(r"^stop: returned from the entry function$", out, re.M), "keys: the title did not end by itself")
    check(re.search(r"^pad: [0-9A-F]{8} frames, [0-9A-F]{8} changes, ended by start$", out, re.M),
          "keys: the controller part did not end by start")
    check("bindings:" not in out and "none.txt" not in err, "keys: a missing bindings file is no message")
    check(re.search(r"^input: recorded \d+ controller changes over \d+ frames to rec\.txt$", out, re.M),
          "keys: no input line")

    rows = recording(os.path.join(folder, "rec.txt"))
    states = [row[1:] for row in rows]
    # Buttons active low: A 0x0004, start 0x0008, up 0x0010, down 0x0020,
    # left 0x0040, right 0x0080; the stick at rest is 128.
    for want, what in (((0xFFFB, 0, 0, 128, 128), "Z alone: A"),
                       ((0xFF7B, 0, 0, 255, 128), "Z and Right: A, d-pad right, stick right"),
                       ((0xFFBF, 0, 0, 0, 128), "Left: d-pad left, stick left"),
                       ((0xFFEF, 0, 0, 128, 0), "Up: d-pad up, stick up"),
                       ((0xFFDF, 0, 0, 128, 255), "Down: d-pad down, stick down"),
                       ((0xFFF7, 0, 0, 128, 128), "Return: start")):
        check(want in states, "keys: no recording line for %s; the recording is %r" % (what, rows))
    # Only whole changes are recorded, each after a line that differs.
    for a, b in zip(rows, rows[1:]):
        check(a[0] < b[0] and a[1:] != b[1:], "keys: recording lines %r then %r" % (a, b))
    # The title read what was recorded: its first changes as it printed them.
    seen = re.findall(r"^pad: frame [0-9A-F]{8} buttons 0000([0-9A-F]{4}) stick 000000([0-9A-F]{2}) 000000([0-9A-F]{2})$",
                      out, re.M)
    seen = [(int(b, 16), 0, 0, int(x, 16), int(y, 16)) for b, x, y in seen]
    check(seen and all(s in states for s in seen), "keys: the title read %r, not in the recording" % seen)
    check((0xFFFB, 0, 0, 128, 128) in seen, "keys: the title never read A held")


def group_bindings(program, config, folder):
    """A bindings file in the per-user folder is read at start-up with its
    messages, and drives the keys: A on space instead of Z. --bindings names
    another file, which is read instead."""
    user = os.path.join(folder, "data", "kavri-recomp", "kavri-recomp")
    os.makedirs(user)
    path = os.path.join(user, "bindings.txt")
    with open(path, "w") as f:
        f.write("[keyboard]\nnot a line\na = key:Space\n")
    r = Run(program, config, folder, ["--record-input", "rec.txt"])
    if not check(r.window is not None, "bindings: no window"):
        r.process.kill()
        return
    rest = marker_centre(*MIDDLE)
    if r.wait_for("the controller part", lambda p: near(background(p), BLUE) and near(p.at(*rest), WHITE)):
        r.press("z")
        r.key("keydown", "space")
        check(r.wait_for("green while space is held", lambda p: near(background(p), GREEN), timeout=5),
              "bindings: space")
        r.key("keyup", "space")
        time.sleep(0.2)
        r.press("Return")
    status, out, err = r.finish()
    check(status == 0, "bindings: status %s, stderr %r" % (status, err[-2000:]))
    check("bindings: %s\n" % path in out, "bindings: no line for the file in %r" % out[:600])
    check("%s:\nline 2: not a setting\n" % path in err, "bindings: no message for the faulty line in %r" % err)
    states = [row[1] for row in recording(os.path.join(folder, "rec.txt"))]
    check(0xFFFB in states, "bindings: space did not press A")
    check(states.count(0xFFFB) == 1, "bindings: Z still presses A: %r" % states)

    # --bindings wins over the per-user file.
    other = os.path.join(folder, "other.txt")
    with open(other, "w") as f:
        f.write("deadzone = 30\n")
    r = Run(program, config, folder, ["--bindings", other, "--max-frames", "5"])
    status, out, err = r.finish()
    check(status == 0, "bindings --bindings: status %s" % status)
    check("bindings: %s\n" % other in out and path not in out + err, "bindings --bindings: %r" % out[:600])


def group_back(program, config, folder):
    """The back key of remote controls and some keyboards (AC Back, XF86Back
    in X) is start while it is held, and held for more than 1.5 s it ends the
    run as a closed window. The title plays as scripts/demo --window has it,
    where start does not end its controller part."""
    r = Run(program, config, folder, ["--record-input", "rec.txt"])
    if not check(r.window is not None, "back: no window"):
        r.process.kill()
        return
    r.press("XF86Back", hold=0.6)
    r.key("keydown", "XF86Back")
    held = time.monotonic()
    status, out, err = r.finish(timeout=30)
    r.key("keyup", "XF86Back")
    check(status == 0, "back: status %s, stderr %r" % (status, err[-2000:]))
    check(re.search(r"^stop: the window was closed$", out, re.M), "back: the run did not end as a closed window")
    check(time.monotonic() - held >= 1.5, "back: the run ended %.2f s into the hold" % (time.monotonic() - held))
    rows = recording(os.path.join(folder, "rec.txt"))
    buttons = [row[1] for row in rows]
    check(buttons[:4] == [0xFFFF, 0xFFF7, 0xFFFF, 0xFFF7], "back: the recording is %r" % rows)


GROUPS = {"keys": group_keys, "bindings": group_bindings, "back": group_back}
# The configuration each group runs the title with.
PLAYED = {"back"}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--config", required=True)
    parser.add_argument("--play-config", required=True)
    parser.add_argument("group", choices=sorted(GROUPS))
    a = parser.parse_args()
    if not have_display():
        return 1
    config = a.play_config if a.group in PLAYED else a.config
    return in_scratch_folder("kavri-input-",
                             lambda folder: GROUPS[a.group](os.path.abspath(a.program), os.path.abspath(config), folder))


if __name__ == "__main__":
    sys.exit(main())
