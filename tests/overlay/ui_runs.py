#!/usr/bin/env python3
"""Whole windowed runs that use the front end's own screens the way a player
would: under Xvfb on lavapipe, with keys, mouse-made touches and the X
server's own copy of the window (xwd), over a guest that shows one grey
screen and sleeps.

  editor  F1 opens the bindings editor over the picture, Return on the row of
          A waits for an input, P binds it, F1 closes the editor and saves;
          the file's keyboard section binds A to P, and P then presses A in
          the controller recording.
  touch   --touch always: a press on the accelerator control ("GAS") shows
          the right trigger at 255 in the recording, and lets go again.
  fps     --fps with --screenshot-presented: the counter's box in the top-left
          corner of the presented picture, where its scale puts it; F10
          shows and hides it.

Expected pixels come from the guest's grey (0x8410, read out as 128 each),
the colours and geometry the screens are specified with, and the recording
format; never from the program's own output.

usage: ui_runs.py --program PROGRAM --guest TOML GROUP
"""

import argparse
import os
import re
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from window_checks import LAVAPIPE, check, failures, find_window, parse_ppm, recording, root_visual, xwd_picture

GREY = (128, 128, 128)
# The editor's panel at 640 x 480 (scale 2): 500 x 456 at (70, 12), its
# header band 30 high in 0xFF2D8BEE (red in the low byte).
BAND = (0xEE, 0x8B, 0x2D)
# The dimming (black at alpha 0xB4) over the grey: (128 * 75 + 127) / 255.
DIMMED_GREY = (38, 38, 38)


def xdotool(*args):
    return subprocess.run(["xdotool"] + [str(a) for a in args], capture_output=True, text=True, timeout=20)


class Run:
    """One windowed run in the background, found on the X server by its title."""

    def __init__(self, program, guest, folder, options, env=None, size="640x480"):
        self.folder = folder
        self.out_path = os.path.join(folder, "stdout.txt")
        self.err_path = os.path.join(folder, "stderr.txt")
        e = dict(os.environ)
        e["VK_ICD_FILENAMES"] = LAVAPIPE
        e["XDG_DATA_HOME"] = folder
        e["SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS"] = "1"
        e.pop("KAVRI_HIDDEN_WINDOW", None)
        visual = root_visual()
        if visual:
            e["SDL_VIDEO_X11_VISUALID"] = visual
        e.update(env or {})
        args = [program, "--config", guest, "--interpret", "--window", "--no-audio", "--window-size", size,
                "--validation"] + options
        self.proc = subprocess.Popen(args, cwd=folder, env=e, stdout=open(self.out_path, "w"),
                                     stderr=open(self.err_path, "w"))
        self.window = None

    def find_window(self, timeout=30):
        self.window = find_window(self.proc, timeout)
        if not self.window:
            return False
        xdotool("windowactivate", "--sync", self.window)
        xdotool("windowfocus", "--sync", self.window)
        time.sleep(0.5)
        return True

    def key(self, *names, pause=0.3):
        """Each key held long enough for a poll to see it down (the UI keys
        are sampled, not taken from events), then a pause."""
        for name in names:
            xdotool("windowfocus", "--sync", self.window)
            xdotool("keydown", name)
            time.sleep(0.3)
            xdotool("keyup", name)
            time.sleep(pause)

    def capture(self):
        """The window as the X server holds it."""
        return xwd_picture(self.window)

    def finish(self, timeout=60):
        """Closes the window as a person would (SIGTERM becomes SDL's quit)."""
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
        try:
            self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        with open(self.out_path) as f:
            self.out = f.read()
        with open(self.err_path) as f:
            self.err = f.read()
        check(self.proc.returncode == 0, "the run ended with status %s: %s" % (self.proc.returncode, self.err[-2000:]))
        check("stop: the window was closed" in self.out, "the run ends as the window was closed")
        check("vulkan:" not in self.err, "the validation layer is quiet: " + self.err[-2000:])


def group_editor(program, guest, folder):
    bindings = os.path.join(folder, "bindings.txt")
    rec = os.path.join(folder, "rec.txt")
    run = Run(program, guest, folder, ["--bindings", bindings, "--record-input", rec])
    if not check(run.find_window(), "the window shows"):
        run.finish()
        return
    run.key("F1")
    # The editor over the picture: the grey dimmed round the panel, the
    # header band across its top.
    shot = run.capture()
    if check((shot.width, shot.height) == (640, 480), "a 640x480 window, not %dx%d" % (shot.width, shot.height)):
        check(shot.at(30, 240) == DIMMED_GREY, "the picture is dimmed beside the panel: %s" % (shot.at(30, 240),))
        check(shot.at(300, 5) == DIMMED_GREY, "and above it: %s" % (shot.at(300, 5),))
        check(shot.at(300, 20) == BAND, "the header band across the panel's top: %s" % (shot.at(300, 20),))
        check(shot.at(75, 41) == BAND and shot.at(75, 42) == (255, 255, 255), "the band is 30 lines high")
        check(shot.at(69, 41) == DIMMED_GREY and shot.at(70, 41) == BAND, "the panel starts at x 70")
    run.key("Return", "p", "F1")
    # The editor closed: the plain grey picture again.
    shot = run.capture()
    check(shot.at(300, 20) == GREY, "the editor is gone after F1: %s" % (shot.at(300, 20),))
    # P now presses A: hold it for a few frames.
    xdotool("keydown", "p")
    time.sleep(0.6)
    xdotool("keyup", "p")
    time.sleep(0.4)
    run.finish()
    check("bindings saved to %s\n" % bindings in run.out, "the editor's closing saves: " + run.out[:2000])
    text = open(bindings).read() if os.path.exists(bindings) else ""
    keyboard = text.split("[keyboard]")[-1].split("[gamepad]")[0] if "[keyboard]" in text else ""
    check(re.search(r"^a = key:P$", keyboard, re.M) is not None, "the keyboard section binds A to P:\n" + text)
    check(re.search(r"^b = key:X$", keyboard, re.M) is not None, "and leaves B on X:\n" + text)
    states = recording(rec) if os.path.exists(rec) else []
    pressed = [s for s in states if s[1] == 0xFFFB]
    check(pressed, "P presses A (buttons fffb) in the recording: %s" % states)
    check(states and states[-1][1] == 0xFFFF, "and lets it go again: %s" % states[-1:])


def group_touch(program, guest, folder):
    rec = os.path.join(folder, "rec.txt")
    run = Run(program, guest, folder, ["--touch", "always", "--record-input", rec],
              env={"SDL_MOUSE_TOUCH_EVENTS": "1"})
    if not check(run.find_window(), "the window shows"):
        run.finish()
        return
    # A 640 x 480 window: 4:3, one screen height is 480 pixels. GAS is
    # right-anchored 0.2 from the right edge at height 0.78: x (4/3 - 0.2)
    # x 480 = 544, y 374.4.
    xdotool("mousemove", "--window", run.window, 544, 374)
    time.sleep(0.3)
    xdotool("mousedown", 1)
    time.sleep(0.8)
    xdotool("mouseup", 1)
    time.sleep(0.5)
    # The controls are drawn over the picture: GAS's inside, 40 pixels left
    # of its centre, is 0x202020 at alpha 0.16 (41 / 255) over the grey:
    # 32 x 41 / 255 + 128 x 214 / 255 = 112.6. They are still there after
    # the bindings editor was opened and closed, which drew the picture
    # without the overlay.
    gas = (504, 374)
    shot = run.capture()
    check(all(abs(c - 112.6) <= 1 for c in shot.at(*gas)), "the GAS control is drawn: %s" % (shot.at(*gas),))
    check(shot.at(320, 240) == GREY, "the grey shows between the controls: %s" % (shot.at(320, 240),))
    run.key("F1")
    check(run.capture().at(30, 240) == DIMMED_GREY, "the editor is drawn")
    run.key("F1")
    check(all(abs(c - 112.6) <= 1 for c in run.capture().at(*gas)), "the controls come back after the editor")
    run.finish()
    states = recording(rec) if os.path.exists(rec) else []
    full = [s for s in states if s[2] == 255]
    check(full, "the accelerator holds the right trigger at 255: %s" % states)
    check(all(s[3] == 0 for s in states), "the left trigger stays at rest: %s" % states)
    check(all(s[1] == 0xFFFF for s in states), "no button is pressed: %s" % states)
    check(states and states[-1][2] == 0, "the trigger is let go with the touch: %s" % states[-1:])


def counter_box(shot, background, limit_x, limit_y):
    """The bounding box of what differs from the background in the top-left
    corner, and the colours found in it."""
    box = [(x, y) for y in range(limit_y) for x in range(limit_x) if shot.at(x, y) != background]
    if not box:
        return None, set()
    x0, x1 = min(x for x, _ in box), max(x for x, _ in box)
    y0, y1 = min(y for _, y in box), max(y for _, y in box)
    return (x0, y0, x1 - x0 + 1, y1 - y0 + 1), set(shot.at(x, y) for x in range(x0, x1 + 1)
                                                   for y in range(y0, y1 + 1))


def group_fps(program, guest, folder):
    """The grey screen is read out of video memory, so the counter is drawn
    into that 640 x 480 picture before it is uploaded: at scale 2 at (8, 8),
    its box from (6, 6), 2 + 12 x n wide for a text of n characters
    ("NN.N FPS  N.NNX" has 15) and 18 high, black at alpha 192 over the grey
    ((128 x 63 + 127) / 255 = 32), with white dots. The presenter then fits
    the picture into the window: 1:1 in a 640 x 480 window, doubled in a
    1280 x 960 one."""
    for size, zoom in (("640x480", 1), ("1280x960", 2)):
        sub = os.path.join(folder, size)
        os.mkdir(sub)
        run = Run(program, guest, sub, ["--fps", "--screenshot-presented", "--screenshot-at", "60"], size=size)
        deadline = time.time() + 60
        shots = []
        while time.time() < deadline and not shots and run.proc.poll() is None:
            time.sleep(0.3)
            shots = [f for f in os.listdir(sub) if f.endswith(".ppm")]
        time.sleep(0.5)
        run.finish()
        if not check(shots, "%s: a screenshot was written: %s" % (size, run.out[-1000:])):
            continue
        shot = parse_ppm(open(os.path.join(sub, shots[0]), "rb").read())
        w, h = (int(v) for v in size.split("x"))
        if not check((shot.width, shot.height) == (w, h), "%s: the presented picture is %dx%d" %
                     (size, shot.width, shot.height)):
            continue
        box, colours = counter_box(shot, GREY, 300 * zoom, 40 * zoom)
        if not check(box, "%s: the counter is shown" % size):
            continue
        x, y, bw, bh = box
        check((x, y) == (6 * zoom, 6 * zoom), "%s: the box starts at (%d, %d)" % (size, x, y))
        check(bh == 18 * zoom, "%s: the box is %d high" % (size, bh))
        check(bw in [(2 + 12 * n) * zoom for n in (14, 15, 16)], "%s: the box is %d wide" % (size, bw))
        check(colours == {(32, 32, 32), (255, 255, 255)}, "%s: the box holds %s" % (size, colours))
        check(shot.at(x, y) == (32, 32, 32), "%s: the box's corner is dark" % size)
        check(shot.at(w // 2, h // 2) == GREY and shot.at(w - 1, h - 1) == GREY, "%s: the rest is grey" % size)

    # Without --fps, F10 shows the counter and F10 again hides it, in the
    # window as the X server holds it.
    sub = os.path.join(folder, "f10")
    os.mkdir(sub)
    run = Run(program, guest, sub, [])
    if check(run.find_window(), "f10: the window shows"):
        check(counter_box(run.capture(), GREY, 300, 40)[0] is None, "f10: no counter at the start")
        run.key("F10", pause=0.8)
        box, colours = counter_box(run.capture(), GREY, 300, 40)
        check(box is not None and box[:2] == (6, 6) and box[3] == 18, "f10: F10 shows the counter: %s" % (box,))
        check(colours == {(32, 32, 32), (255, 255, 255)}, "f10: the box holds %s" % colours)
        run.key("F10", pause=0.5)
        check(counter_box(run.capture(), GREY, 300, 40)[0] is None, "f10: F10 again hides it")
    run.finish()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--guest", required=True)
    parser.add_argument("group", choices=["editor", "touch", "fps"])
    a = parser.parse_args()
    with tempfile.TemporaryDirectory(prefix="kavri-ui-") as folder:
        {"editor": group_editor, "touch": group_touch, "fps": group_fps}[a.group](a.program, a.guest, folder)
    if failures:
        print("%d check(s) failed" % len(failures), file=sys.stderr)
        return 1
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
