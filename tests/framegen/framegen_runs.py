#!/usr/bin/env python3
"""Whole windowed runs of the frame-generation guest (guests/moving.c) under
Xvfb on lavapipe, with --interpret --window, looked at through the run's own
figures and through pictures of the presented window (--screenshot-presented).

Expected figures come from the guest's design and from the geometry of the
window, never from the program's output:
- the red quad moves 8 pixels per render and jumps back every 32 renders, so
  of R renders the first has no frame before it, floor((R - 1) / 32) follow
  a jump (too few strips alike: skipped) and the rest get an in-between
  frame, in which the quad is 4 pixels short of the next real one;
- at --aspect 16:9 the frame is 854 x 480 in a 1280 x 720 window; the guest
  never draws past x 640, so after 8 renders the screen is 4:3-only and
  "stretch" spreads its 640 pixels over the whole width (params.x 0), where
  "bars" keeps them in the middle (params.x -107).

usage: framegen_runs.py --program PROGRAM --guests DIR GROUP
"""

import argparse
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from window_checks import LAVAPIPE, check, failures, read_ppm

# moving.c
RED_X, RED_STEP, RED_RUN = 40, 8, 32
RED_WIDTH, RED_Y0, RED_Y1 = 160, 100, 200
GREEN = (400, 300, 560, 420)


def run_of(picture, y, wanted):
    """The first and last column of row y whose pixel is `wanted` within 64
    per channel (the presenter filters edges), or None."""
    w, body = picture.width, picture.data
    xs = [x for x in range(w) if all(abs(body[3 * (y * w + x) + c] - wanted[c]) <= 64 for c in range(3))]
    return (xs[0], xs[-1]) if xs else None


class Runner:
    def __init__(self, program, guests, folder):
        self.program, self.guests, self.folder = program, guests, folder

    def run(self, options):
        env = dict(os.environ)
        env["VK_ICD_FILENAMES"] = LAVAPIPE
        env["XDG_DATA_HOME"] = self.folder
        env["KAVRI_HIDDEN_WINDOW"] = "1"
        for name in os.listdir(self.folder):
            if name.endswith(".ppm"):
                os.unlink(os.path.join(self.folder, name))
        args = [self.program, "--config", os.path.join(self.guests, "framegen_moving.toml"), "--interpret",
                "--window", "--no-audio"] + options
        p = subprocess.run(args, cwd=self.folder, env=env, capture_output=True, text=True, timeout=100)
        check(p.returncode == 0, "%s: exit status %d\n%s" % (" ".join(options), p.returncode, p.stderr[-2000:]))
        for line in p.stderr.splitlines():
            check(not line.startswith("vulkan:"), "%s: the validation layer said %s" % (" ".join(options), line))
        return p.stdout

    def picture(self, name):
        return read_ppm(os.path.join(self.folder, name))


def figure(out, pattern):
    m = re.search(pattern, out, re.M)
    return tuple(int(g) for g in m.groups()) if m else None


def frame_gen(r):
    options = ["--frame-gen", "--present-mode", "mailbox", "--max-frames", "300", "--validation"]
    out = r.run(options)
    counts = figure(out, r"^window: frame generation: (\d+) frames generated, (\d+) skipped$")
    drawn = figure(out, r"^window: (\d+) frames drawn .*, (\d+) presented ")
    if not check(counts and drawn, "frame generation: no figures in\n" + out):
        return
    generated, skipped = counts
    renders, presented = drawn
    check(generated > 0, "no frame generated")
    jumps = (renders - 1) // RED_RUN
    check((generated, skipped) == (renders - 1 - jumps, jumps),
          "%d renders: %d generated, %d skipped; want %d and %d" % (renders, generated, skipped,
                                                                   renders - 1 - jumps, jumps))
    # A present at every end of vertical blank and one for the real frame
    # after each in-between frame shown (the last ones may still be due when
    # the run stops).
    check(renders + generated - 3 <= presented <= renders + generated + 1,
          "%d presents for %d renders and %d in-between frames" % (presented, renders, generated))

    # Two presents in a row, seen in the window: one in-between frame and one
    # real frame, the red quad 4 pixels on from the first to the second.
    # 640 x 480 in a 960 x 720 window: 1.5 window pixels per guest pixel.
    out = r.run(["--frame-gen", "--present-mode", "mailbox", "--max-frames", "60", "--screenshot-presented",
                 "--screenshot-at", "41", "--capture-at", "42"])
    lefts = []
    for name in ("screenshot-000.ppm", "capture-000.ppm"):
        try:
            picture = r.picture(name)
        except (OSError, ValueError) as e:
            check(False, "frame generation: %s" % e)
            return
        check((picture.width, picture.height) == (960, 720), "%s is %dx%d" % (name, picture.width, picture.height))
        red = run_of(picture, int((RED_Y0 + RED_Y1) / 2 * 1.5), (255, 0, 0))
        green = run_of(picture, int((GREEN[1] + GREEN[3]) / 2 * 1.5), (0, 255, 0))
        if not check(red and green, "%s: no red or green quad" % name):
            return
        x0 = red[0] / 1.5
        check(abs(red[1] + 1 - red[0] - RED_WIDTH * 1.5) <= 2, "%s: the red quad is %d wide" % (name, red[1] + 1 - red[0]))
        check(abs(green[0] / 1.5 - GREEN[0]) <= 1, "%s: the green quad moved to %.1f" % (name, green[0] / 1.5))
        lefts.append(x0)
    check(abs(lefts[1] - lefts[0] - RED_STEP / 2) <= 1,
          "the red quad from x %.1f to %.1f between two presents; want 4 on" % tuple(lefts))
    # One of the two is half-way between two renders.
    phases = sorted(round(x - RED_X) % RED_STEP for x in lefts)
    check(phases == [0, 4], "the red quad at x %.1f and %.1f: not one real and one in-between frame" % tuple(lefts))


def wide(r):
    # 854 x 480 fitted into 1280 x 720: 1280 / 854 window pixels per target
    # pixel (the height leaves a fraction of a line of bars).
    fit = 1280 / 854
    cases = [
        ("stretch", 0.0, 640.0),  # 4:3-only and stretched: params.x 0, width 640
        ("bars", -107.0, 854.0),  # 4:3-only with black sides: params.x -107, width 854
    ]
    for mode, x, width in cases:
        out = r.run(["--aspect", "16:9", "--fill-4x3", mode, "--max-frames", "40", "--screenshot-presented",
                     "--screenshot-at", "30", "--validation"])
        check("drawing at 854x480" in out, "%s: not drawn at 854x480:\n%s" % (mode, out))
        try:
            picture = r.picture("screenshot-000.ppm")
        except (OSError, ValueError) as e:
            check(False, "%s: %s" % (mode, e))
            continue
        check((picture.width, picture.height) == (1280, 720),
              "%s: the window is %dx%d" % (mode, picture.width, picture.height))
        scale = 854 / width * fit  # window pixels per guest pixel
        green = run_of(picture, int(720 / 2 + ((GREEN[1] + GREEN[3]) / 2 - 240) * fit), (0, 255, 0))
        if not check(green, "%s: no green quad" % mode):
            continue
        want0, want1 = (GREEN[0] - x) * scale, (GREEN[2] - x) * scale
        check(abs(green[0] - want0) <= 2 and abs(green[1] + 1 - want1) <= 2,
              "%s: the green quad spans window x %d to %d; want %.1f to %.1f" % (mode, green[0], green[1] + 1,
                                                                                 want0, want1))
        # Outside the guest's 640 pixels the window stays black with bars.
        if mode == "bars":
            edge = run_of(picture, 360, (0, 0, 0))
            check(edge and edge[0] == 0, "bars: the left side is not black")


GROUPS = {"frame_gen": frame_gen, "wide": wide}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--guests", required=True)
    parser.add_argument("group", choices=sorted(GROUPS))
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as folder:
        GROUPS[args.group](Runner(args.program, args.guests, folder))
    if failures:
        print("%d check(s) failed" % len(failures), file=sys.stderr)
        return 1
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
