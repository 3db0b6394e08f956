#!/usr/bin/env python3
"""The test title as a person meets it, through scripts/demo.

window: scripts/demo --window under Xvfb on lavapipe, with SDL's disk audio
driver as the sound device, a fresh memory card and a controller recording;
a screenshot of the scene is taken before anyone touches the controller,
then Z (A) and the right arrow are held with xdotool. The screenshot is held
against the picture reviewed for it (ImageMagick's compare) and its fog row
against the fog worked out from the title's table, the sound the
device was given must hold the tune's first note at the pitch its registers
ask for, the recording the pressed buttons, and the title the save that the
press of A makes.

demo: scripts/demo headless, its report: the renders all done, the sound CPU
running its program, every sample mixed, the effects DSP running, and the
save the demo's scripted press of A makes.

nodisplay: scripts/demo --window and kavri-recomp --window with no display.

Expected figures come from the title's sources (games/testbed: the tune's
pitch registers and sample, the renders of each part, the bindings' keys)
and first principles, never from the program's output.

usage: title_runs.py --demo scripts/demo --build BUILD --golden PNG [--keep DIR] GROUP
"""

import argparse
import os
import re
import subprocess
import sys
import time

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from window_checks import (LAVAPIPE, check, find_window, have_display, in_scratch_folder, read_ppm, recording,
                           stop_reason)

RATE = 44100

# The tune's first note (games/testbed/arm/tune.c): the PCM sample is one
# cycle of 128 samples, stepped at (1024 + FNS) << OCT / 1024 samples a
# sample; C5 is OCT 0, FNS 531.
FIRST_NOTE_HZ = RATE / 128 * (1024 + 531) / 1024
NOTE_SAMPLES = 40 * 256  # 40 timer ticks of 256 samples

# The scripted window run: the screenshot at the 60th presented frame, well
# inside the scene and before any key, and 240 guest frames in all.
SCREENSHOT_AT = 60
MAX_FRAMES = 240
# Pixels that may differ from the reviewed picture: the software rasteriser
# is deterministic, so none should.
GOLDEN_PIXELS = 16

# The fog row (games/testbed/scene.c): five sprites 56 wide from x 24, 64
# apart, at y 392, at depths 1, 1/2, 1/4, 1/8 and 1/16, whose table fog
# factors are 0, 32, 96, 160 and 224 of 255 towards the fog colour; each
# sprite's first texel is the RGB565 texture's pure blue (0, 0, 31).
FOG_COLOUR = (0xB8, 0xC8, 0xD8)
FOG_FACTORS = (0, 32, 96, 160, 224)


def serial(out):
    m = re.search(r"^serial output \((\d+) bytes\):\n", out, re.M)
    return out[m.end():m.end() + int(m.group(1))] if m else ""


def block_pitch(x):
    """The leading frequency of one block: a Hann window, 16 times zero
    padding and a parabola through the log magnitudes at the peak."""
    spectrum = np.abs(np.fft.rfft(x * np.hanning(len(x)), 16 * len(x))) + 1e-12
    k = int(np.argmax(spectrum[1:])) + 1
    a, b, c = np.log(spectrum[k - 1:k + 2])
    return (k + 0.5 * (a - c) / (a - 2 * b + c)) * RATE / (16 * len(x))


def first_note_pitches(raw):
    """The pitch of each whole 512-frame block of the first note, as the
    device played it (left side): the blocks from the first one that sounds
    until the note's length of sound has passed, leaving out the first (the
    attack starts inside it) and any block of silence the device played
    while its queue ran dry."""
    left = raw[0::2].astype(float)
    blocks = [left[i:i + 512] for i in range(0, len(left) - 511, 512)]
    sounding = [i for i, b in enumerate(blocks) if np.abs(b).max() > 0]
    if not sounding:
        return []
    pitches, heard = [], 0
    for i in range(sounding[0] + 1, len(blocks)):
        if heard + 512 >= NOTE_SAMPLES - 512:
            break
        if np.abs(blocks[i]).max() == 0:
            continue
        heard += 512
        pitches.append(block_pitch(blocks[i]))
    return pitches


def hold(key, seconds):
    subprocess.run(["xdotool", "keydown", key], check=True)
    time.sleep(seconds)
    subprocess.run(["xdotool", "keyup", key], check=True)
    time.sleep(0.2)


def demo_env(a, extra):
    env = dict(os.environ, KAVRI_BUILD_DIR=a.build, KAVRI_DEMO_NO_BUILD="1")
    env.update(extra)
    return env


# --- Groups -------------------------------------------------------------------

def group_window(a, folder):
    """The scripted window run."""
    raw = os.path.join(folder, "device.raw")
    env = demo_env(a, {"VK_ICD_FILENAMES": LAVAPIPE, "XDG_DATA_HOME": os.path.join(folder, "data"),
                       "SDL_AUDIODRIVER": "disk", "SDL_DISKAUDIOFILE": raw})
    env.pop("KAVRI_HIDDEN_WINDOW", None)
    args = [a.demo, "--window", "--max-frames", str(MAX_FRAMES), "--screenshot-at", str(SCREENSHOT_AT),
            "--record-input", "rec.txt", "--memcard", "card.bin", "--bindings", "none.txt"]
    with open(os.path.join(folder, "stdout.txt"), "w") as out_f, open(os.path.join(folder, "stderr.txt"), "w") as err_f:
        p = subprocess.Popen(args, cwd=folder, env=env, stdout=out_f, stderr=err_f)
        window = find_window(p)
        if window:
            subprocess.run(["xdotool", "windowfocus", "--sync", window], check=True)
        check(window is not None, "window: no window")
        shot = os.path.join(folder, "screenshot-000.ppm")
        deadline = time.monotonic() + 60
        while not os.path.exists(shot) and p.poll() is None and time.monotonic() < deadline:
            time.sleep(0.05)
        check(os.path.exists(shot), "window: no screenshot")
        if window and p.poll() is None:
            hold("z", 0.5)
            hold("Right", 0.5)
        try:
            status = p.wait(timeout=120)
        except subprocess.TimeoutExpired:
            p.kill()
            status = p.wait()
            check(False, "window: the run did not end")
    with open(os.path.join(folder, "stdout.txt")) as f:
        out = f.read()
    with open(os.path.join(folder, "stderr.txt")) as f:
        err = f.read()
    check(status == 0, "window: status %s, stderr %r" % (status, err[-2000:]))
    check(out.startswith("demo: playing the test title"), "window: scripts/demo said %r" % out[:200])
    check(stop_reason(out) == "frame limit", "window: stop %r" % stop_reason(out))
    check("audio: playing through the default device\n" in out, "window: no sound device in %r" % out[:600])
    check(re.search(r"^wrote screenshot-000\.ppm: presented frame %d, guest frame \d+$" % SCREENSHOT_AT, out, re.M),
          "window: no screenshot line")

    # The picture, against the one reviewed by eye.
    if os.path.exists(shot):
        c = subprocess.run(["compare", "-metric", "AE", a.golden, shot, os.path.join(folder, "difference.png")],
                           capture_output=True, text=True)
        m = re.match(r"\s*(\d+)", c.stderr)
        check(m is not None and int(m.group(1)) <= GOLDEN_PIXELS,
              "window: the screenshot differs from %s in %s pixels" % (a.golden, c.stderr.strip()))
        at = read_ppm(shot).at
        for k, f in enumerate(FOG_FACTORS):
            want = tuple(b + (g - b) * f / 255 for b, g in zip((0, 0, 255), FOG_COLOUR))
            got = at(24 + 64 * k + 1, 393)
            check(all(abs(x - y) <= 1.5 for x, y in zip(got, want)),
                  "window: fog sprite %d is %s, expected %s" % (k, got, tuple(round(v, 1) for v in want)))

    # The sound the device was given: the first note at its pitch.
    data = np.fromfile(raw, dtype="<i2") if os.path.exists(raw) else np.zeros(0, dtype="<i2")
    pitches = first_note_pitches(data)
    check(len(pitches) >= 8, "window: %d blocks of the first note in the device's file" % len(pitches))
    if pitches:
        heard = float(np.median(pitches))
        print("  first note: %.2f Hz over %d blocks (expected %.2f Hz)" % (heard, len(pitches), FIRST_NOTE_HZ))
        check(abs(heard - FIRST_NOTE_HZ) <= FIRST_NOTE_HZ * 0.003,
              "window: the first note is %.2f Hz, expected %.2f Hz" % (heard, FIRST_NOTE_HZ))

    # The keys as the controller saw them: Z is A, the right arrow both the
    # d-pad's right and the stick all the way right (buttons active low:
    # A 0x0004, right 0x0080; the stick at rest is 128).
    rows = recording(os.path.join(folder, "rec.txt")) if os.path.exists(os.path.join(folder, "rec.txt")) else []
    states = [row[1:] for row in rows]
    for want, what in (((0xFFFB, 0, 0, 128, 128), "Z: A"), ((0xFF7F, 0, 0, 255, 128), "Right: d-pad and stick right"),
                       ((0xFFFF, 0, 0, 128, 128), "nothing held")):
        check(want in states, "window: no recording line for %s in %r" % (what, rows))

    # The title: the press of A saved to the fresh card, and its scene read
    # the keys.
    text = serial(out)
    check("card: save written to block 00000000\n" in text, "window: no save on the press of A in %r" % text[-800:])
    check(re.search(r"^pad: frame [0-9A-F]{8} buttons 0000FFFB stick 00000080 00000080$", text, re.M),
          "window: the scene never read A")


def group_demo(a, folder):
    """The headless demo and its report."""
    p = subprocess.run([a.demo, "--memcard", os.path.join(folder, "card.bin")], cwd=folder, env=demo_env(a, {}),
                       capture_output=True, text=True, timeout=120)
    out = p.stdout
    check(p.returncode == 0, "demo: status %s, stderr %r" % (p.returncode, p.stderr[-2000:]))
    check(out.startswith("demo: running the test title (games/testbed) with its disc and a memory card headless\n"),
          "demo: scripts/demo said %r" % out[:200])
    check(stop_reason(out) == "returned from the entry function", "demo: stop %r" % stop_reason(out))
    check("window:" not in out, "demo: a headless run with window figures")
    # Renders: the graphics part's three, the scene's two and two in each of
    # the controller part's 300 quiet frames (the texture, then the screen),
    # every one done.
    check(re.search(r"^PVR: \d+ TA chunks, \d+ list inits, 605 renders \(605 done\), ", out, re.M),
          "demo: renders in %r" % re.findall(r"^PVR: .*$", out, re.M))
    # The sound CPU's program running, a sample mixed every 4535 guest
    # cycles, the tune's seven notes and the echo's program on the DSP.
    guest = re.search(r"^guest: [0-9.]+ s \((\d+) cycles\)", out, re.M)
    aica = re.search(r"^AICA: arm7 running at pc 0x[0-9a-f]{8}, (\d+) samples, (\d+) ARM instructions, .*"
                     r"mixer: 7 key-ons, \d+ channels active, (\d+) of (\d+) samples non-zero, dsp running;", out, re.M)
    check(guest and aica, "demo: the AICA line %r" % re.findall(r"^AICA: .*$", out, re.M))
    if guest and aica:
        samples = int(aica.group(1))
        check(samples == int(guest.group(1)) // 4535, "demo: %d samples for %s guest cycles" % (samples, guest.group(1)))
        check(int(aica.group(4)) == samples, "demo: %s samples mixed of %d" % (aica.group(4), samples))
        check(int(aica.group(2)) > 0 and int(aica.group(3)) > 0, "demo: nothing run or nothing heard")
    text = serial(out)
    check("card: save written to block 00000000\n" in text, "demo: no save on the scripted press of A")
    check("sound: tune state 00000003, notes 00000007\n" in text, "demo: the tune not played out")


def group_nodisplay(a, folder):
    """Without a display: scripts/demo --window says so in one line, and the
    program itself, asked for a window, names the reason rather than the
    Vulkan surface SDL's fallback driver cannot make; both end with status
    2."""
    env = demo_env(a, {"XDG_RUNTIME_DIR": folder})
    for name in ("DISPLAY", "WAYLAND_DISPLAY"):
        env.pop(name, None)
    p = subprocess.run([a.demo, "--window"], cwd=folder, env=env, capture_output=True, text=True, timeout=60)
    check(p.returncode == 2, "nodisplay: scripts/demo --window ended with status %s" % p.returncode)
    check(p.stdout == "" and p.stderr.count("\n") == 1 and p.stderr.startswith("demo: --window needs a display"),
          "nodisplay: scripts/demo said %r and %r" % (p.stdout, p.stderr))
    program = os.path.join(a.build, "driver", "kavri-recomp")
    config = os.path.join(os.path.dirname(a.demo), "..", "games", "testbed", "play.toml")
    p = subprocess.run([program, "--config", config, "--window"], cwd=folder, env=env, capture_output=True, text=True,
                       timeout=60)
    check(p.returncode == 2, "nodisplay: kavri-recomp --window ended with status %s" % p.returncode)
    check(p.stderr == "window: SDL_Init: no display to open a window on (SDL reached neither an X11 nor a Wayland "
                      "display)\n", "nodisplay: kavri-recomp said %r" % p.stderr)


GROUPS = {"window": group_window, "demo": group_demo, "nodisplay": group_nodisplay}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--demo", required=True)
    parser.add_argument("--build", required=True)
    parser.add_argument("--golden", required=True)
    parser.add_argument("--keep", help="keep the run's files in this folder")
    parser.add_argument("group", choices=sorted(GROUPS))
    a = parser.parse_args()
    a.demo, a.build, a.golden = os.path.abspath(a.demo), os.path.abspath(a.build), os.path.abspath(a.golden)
    if a.group == "window" and not have_display():
        return 1
    return in_scratch_folder("kavri-title-", lambda folder: GROUPS[a.group](a, folder), keep=a.keep)


if __name__ == "__main__":
    sys.exit(main())
