#!/usr/bin/env python3
"""Whole windowed runs of the window tests' SH-4 guest programs, the way a
person would check them: started under Xvfb on lavapipe with --interpret
--window, looked at through their screenshots and through the X server's own
copy of the window (xwd), resized, keyed and closed with xdotool and signals.

Expected pixels come from the guests' own tables (bars.c, quads.c) and the
display's documented pixel formats, never from the program's output.

usage: window_runs.py --program PROGRAM --guests DIR GROUP
"""

import argparse
import os
import re
import resource
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from window_checks import (LAVAPIPE, check, find_window, have_display, in_scratch_folder, read_ppm, root_visual,
                           stop_reason, xwd_picture)

# bars.c: eight bars of 80 pixels, RGB565.
BARS_565 = [0xFFFF, 0xFFE0, 0x07FF, 0x07E0, 0xF81F, 0xF800, 0x001F, 0x8410]
# quads.c: x0, y0, x1, y1 (exclusive) and the colour as red, green, blue.
QUADS = [
    (40, 40, 200, 160, (255, 0, 0)),
    (400, 60, 600, 200, (0, 255, 0)),
    (100, 280, 300, 440, (0, 0, 255)),
    (360, 300, 560, 420, (255, 255, 255)),
]
# quads.c sends one global parameter, four vertices per quad and the end of
# the list, 8 words each.
QUAD_WORDS = 8 * (1 + 4 * len(QUADS) + 1)


def rgb565(c):
    """The display's RGB565 read-out with no bits concatenated below."""
    return ((c >> 11) & 31) << 3, ((c >> 5) & 63) << 2, (c & 31) << 3


def bars_picture():
    row = bytearray()
    for x in range(640):
        row += bytes(rgb565(BARS_565[x // 80]))
    return bytes(row) * 480


def pamfile(path):
    """netpbm's own reading of a PPM's header."""
    out = subprocess.run(["pamfile", path], capture_output=True, text=True)
    return out.stdout.strip()


def near(a, b, tolerance):
    return all(abs(x - y) <= tolerance for x, y in zip(a, b))


class Runner:
    def __init__(self, program, guests, folder):
        self.program = program
        self.guests = guests
        self.folder = folder

    def env(self, extra=None, hidden=False):
        env = dict(os.environ)
        env["VK_ICD_FILENAMES"] = LAVAPIPE
        env["XDG_DATA_HOME"] = self.folder
        env.pop("KAVRI_HIDDEN_WINDOW", None)
        if hidden:
            env["KAVRI_HIDDEN_WINDOW"] = "1"
        env.update(extra or {})
        return env

    def args(self, guest, options):
        return [self.program, "--config", os.path.join(self.guests, guest + ".toml"), "--interpret", "--window",
                "--no-audio"] + options

    def run(self, guest, options, hidden=True, env=None, cwd=None, limits=None, timeout=90):
        def before():
            if limits:
                signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
                resource.setrlimit(resource.RLIMIT_FSIZE, (limits, limits))
        p = subprocess.run(self.args(guest, options), cwd=cwd or self.folder, env=self.env(env, hidden),
                           capture_output=True, text=True, timeout=timeout, preexec_fn=before)
        return p.returncode, p.stdout, p.stderr

    def start(self, guest, options, env=None):
        out = open(os.path.join(self.folder, "stdout.txt"), "w")
        err = open(os.path.join(self.folder, "stderr.txt"), "w")
        p = subprocess.Popen(self.args(guest, options), cwd=self.folder, env=self.env(env), stdout=out,
                             stderr=err)
        p.streams = (out, err)
        return p

    def finish(self, p, timeout=60):
        status = p.wait(timeout=timeout)
        for s in p.streams:
            s.close()
        with open(os.path.join(self.folder, "stdout.txt")) as f:
            out = f.read()
        with open(os.path.join(self.folder, "stderr.txt")) as f:
            err = f.read()
        return status, out, err


def wait_for_file(path, size, process, timeout=30):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if os.path.exists(path) and os.path.getsize(path) >= size:
            return True
        if process.poll() is not None:
            return os.path.exists(path)
        time.sleep(0.05)
    return False


def press(window, key):
    """A key held long enough for the next poll to see it down."""
    subprocess.run(["xdotool", "windowfocus", "--sync", window], check=True)
    subprocess.run(["xdotool", "keydown", key], check=True)
    time.sleep(0.3)
    subprocess.run(["xdotool", "keyup", key], check=True)


def report_figure(out, name):
    m = re.search(r"^%s: ([0-9.]+) s" % name, out, re.M)
    return float(m.group(1)) if m else None


def quad_checks(picture, scale, dx, dy, tolerance, what):
    """Each quad's colour at its centre and just inside its corners, black
    outside, with the picture placed at (dx, dy) and scaled."""
    for x0, y0, x1, y1, colour in QUADS:
        cx, cy = (x0 + x1) / 2, (y0 + y1) / 2
        at = picture.at(int(dx + cx * scale), int(dy + cy * scale))
        check(near(at, colour, tolerance), "%s: quad centre (%g, %g) is %s, expected %s" % (what, cx, cy, at, colour))
        if scale == 1:
            for x, y, inside in ((x0, y0, True), (x1 - 1, y1 - 1, True), (x0 - 1, y0, False), (x1, y1 - 1, False),
                                 (x0, y1, False)):
                want = colour if inside else (0, 0, 0)
                got = picture.at(x, y)
                check(got == want, "%s: pixel (%d, %d) is %s, expected %s" % (what, x, y, got, want))
    corner = picture.at(int(dx + 10 * scale), int(dy + 470 * scale))
    check(corner == (0, 0, 0), "%s: the background is %s, expected black" % (what, corner))


# --- Groups -------------------------------------------------------------------


def group_bars(r):
    """Colour bars drawn into video memory: the screenshot is the bars, bit for
    bit, and the capture set describes video memory as its source."""
    status, out, err = r.run("window_bars", ["--screenshot-at", "30", "--capture-at", "30", "--max-frames", "40"])
    check(status == 0, "bars run: status %s, stderr %r" % (status, err))
    check("wrote screenshot-000.ppm: presented frame 30, guest frame " in out, "bars: no wrote line in %r" % out)
    check(re.search(r"^captured capture-000\.\{ppm,ta,vram,vram\.regs,txt\} at guest frame \d+$", out, re.M),
          "bars: no captured line")
    shot = os.path.join(r.folder, "screenshot-000.ppm")
    check(pamfile(shot).endswith("PPM raw, 640 by 480  maxval 255"), "bars: pamfile says %r" % pamfile(shot))
    picture = read_ppm(shot)
    check(picture.data == bars_picture(), "bars: the screenshot differs from the bars")
    with open(os.path.join(r.folder, "capture-000.ppm"), "rb") as a, open(shot, "rb") as b:
        check(a.read() == b.read(), "bars: the capture's picture differs from the screenshot")
    check(not os.path.exists(os.path.join(r.folder, "capture-000.ta")), "bars: a .ta file without a render")
    with open(os.path.join(r.folder, "capture-000.txt")) as f:
        lines = f.read().splitlines()
    check(len(lines) == 6, "bars: the capture description has %d lines" % len(lines))
    check(lines[3:] == ["display: 640x480 RGB565 at 0x200000, stride +0", "source: video memory",
                        "parameter words: 0"], "bars: capture description %r" % lines)
    # Video memory as stored: a 32-bit write at offset o of the 32-bit path
    # lands at ((o & 0x3FFFFC) * 2) | ((o >> 22) * 4) | (o & 3).
    with open(os.path.join(r.folder, "capture-000.vram"), "rb") as f:
        vram = f.read()
    check(len(vram) == 8 * 1024 * 1024, "bars: .vram holds %d bytes" % len(vram))
    for x, y in ((0, 0), (82, 7), (638, 479)):
        o = 0x200000 + 2 * (640 * y + x)
        linear = ((o & 0x3FFFFC) * 2) | ((o >> 22) * 4)
        word = int.from_bytes(vram[linear:linear + 4], "little")
        check(word == BARS_565[x // 80] | (BARS_565[(x + 1) // 80] << 16), "bars: video memory at (%d, %d)" % (x, y))
    with open(os.path.join(r.folder, "capture-000.vram.regs"), "rb") as f:
        regs = f.read()
    check(len(regs) == 8192, "bars: .vram.regs holds %d bytes" % len(regs))
    word = lambda a: int.from_bytes(regs[a - 0x5F8000:a - 0x5F8000 + 4], "little")
    check(word(0x5F8050) == 0x200000 and word(0x5F8044) == 0x800005, "bars: FB_R_SOF1 and FB_R_CTRL in .vram.regs")
    check("window: 0 frames drawn" in out and "window: last shown 640x480 RGB565 at 0x200000" in out,
          "bars: window statistics")


def group_quads(r):
    """Flat TA quads rendered: the screenshot has each quad's colour over its
    exact pixels, the capture holds the display list, and KAVRI_DUMP_POLYS
    writes the decoded strips."""
    status, out, err = r.run("window_quads", ["--screenshot-at", "30", "--capture-at", "30", "--max-frames", "40",
                                              "--dump", "0x8c0f0000:8"],
                             env={"KAVRI_DUMP_POLYS": "0", "KAVRI_DUMP_RAM": "0:ram.bin",
                                  "KAVRI_POKE": "0x8c0f0002=12345678,f0004=2.5"})
    check(status == 0, "quads run: status %s, stderr %r" % (status, err))
    # The pokes land word-aligned in main RAM at every render; the RAM dump of
    # render 0 is taken before them and holds the guest's image at its load
    # offset.
    check("\n8c0f0000: 12345678 40200000\n" in out, "quads: the poked words are not in %r" % out[-1500:])
    with open(os.path.join(r.folder, "ram.bin"), "rb") as f:
        ram = f.read()
    with open(os.path.join(r.guests, "window_quads.bin"), "rb") as f:
        image = f.read()
    check(len(ram) == 16 * 1024 * 1024, "quads: ram.bin holds %d bytes" % len(ram))
    check(ram[0x10000:0x10000 + len(image)] == image, "quads: ram.bin lacks the guest's image at 0x10000")
    check(ram[0xF0000:0xF0008] == bytes(8), "quads: ram.bin was taken after the pokes")
    picture = read_ppm(os.path.join(r.folder, "screenshot-000.ppm"))
    check((picture.width, picture.height) == (640, 480), "quads: screenshot %dx%d" % (picture.width, picture.height))
    quad_checks(picture, 1, 0, 0, 0, "quads screenshot")
    with open(os.path.join(r.folder, "capture-000.ta"), "rb") as f:
        ta = f.read()
    check(len(ta) == 4 * QUAD_WORDS, "quads: .ta holds %d bytes" % len(ta))
    check(int.from_bytes(ta[0:4], "little") == 0x80000000, "quads: .ta starts with the global parameter")
    with open(os.path.join(r.folder, "capture-000.txt")) as f:
        lines = f.read().splitlines()
    check(lines[1] == "renders 1, backgrounds 0, written back 0", "quads: %r" % lines[1])
    check(lines[4:] == ["source: the renderer", "parameter words: %d" % QUAD_WORDS], "quads: %r" % lines)
    with open(os.path.join(r.folder, "polys.txt")) as f:
        polys = f.read().splitlines()
    check(polys[0] == "F 0" and len(polys) == 1 + len(QUADS), "quads: polys.txt %r" % polys[:2])
    for line, (x0, y0, x1, y1, _) in zip(polys[1:], QUADS):
        fields = line.split()
        check(fields[:6] == ["P", "0", "80000000", "20800000", "00000000", "c0:0,0,0,0"] and fields[6] == "4",
              "quads: strip line %r" % line)
        xy = [(float(fields[7 + 5 * i]), float(fields[8 + 5 * i])) for i in range(4)]
        check(xy == [(x0, y0), (x1, y0), (x0, y1), (x1, y1)], "quads: strip corners %r" % xy)
    check("window: 1 frames drawn (0 with a background plane)" in out, "quads: window statistics")
    check("window: 1 draw calls per frame for 4 polygons" in out, "quads: draw calls line")

    # At 16:9 the target is 854x480 and shows the guest screen from x -106.67
    # to 746.67; 8 samples asked of a device that has 1 and 4 give 4.
    folder = os.path.join(r.folder, "wide")
    os.mkdir(folder)
    status, out, err = r.run("window_quads", ["--aspect", "16:9", "--msaa", "8", "--screenshot-at", "5",
                                              "--max-frames", "8"], cwd=folder)
    check(status == 0, "quads 16:9: status %s, stderr %r" % (status, err))
    check("anti-aliasing: 4x MSAA\n" in out, "quads 16:9: no anti-aliasing line in %r" % out[:300])
    check(re.search(r"^window: .*, drawing at 854x480$", out, re.M), "quads 16:9: drawing size")
    picture = read_ppm(os.path.join(folder, "screenshot-000.ppm"))
    check((picture.width, picture.height) == (854, 480), "quads 16:9: %dx%d" % (picture.width, picture.height))
    view_x = (640 - 480 * 16 / 9) / 2
    quad_checks(picture, 854 / (480 * 16 / 9), -view_x * 854 / (480 * 16 / 9), 0, 0, "quads 16:9")


def group_texture(r):
    """A render into a texture after the screen's: the window keeps showing
    the screen's picture, kept aside before the texture render drew over the
    target, and the texture's render is written back into video memory."""
    status, out, err = r.run("window_texture", ["--screenshot-at", "40", "--capture-at", "40", "--max-frames", "50"])
    check(status == 0, "texture run: status %s, stderr %r" % (status, err))
    check("window: 2 frames drawn (0 with a background plane)" in out and ", 1 rendered to texture;" in out,
          "texture: window statistics %r" % [l for l in out.splitlines() if l.startswith("window:")])
    picture = read_ppm(os.path.join(r.folder, "screenshot-000.ppm"))
    quad_checks(picture, 1, 0, 0, 0, "texture screenshot")
    with open(os.path.join(r.folder, "capture-000.txt")) as f:
        lines = f.read().splitlines()
    check(lines[4] == "source: the renderer", "texture: %r" % lines)
    # The 64x64 texture in its stored layout: magenta (0xFF00FF) as RGB565,
    # 0xF81F, the render's top-left 64x64 pixels.
    with open(os.path.join(r.folder, "capture-000.vram"), "rb") as f:
        vram = f.read()
    texels = [int.from_bytes(vram[0x400000 + 2 * i:0x400002 + 2 * i], "little") for i in range(64 * 64)]
    check(texels == [0xF81F] * (64 * 64), "texture: the texture holds %s" % sorted(set(texels))[:8])
    check(vram[0x402000:0x402010] == bytes(16), "texture: written past the texture")


def group_xwd(r):
    """The presented image, read back by the program and read from the X
    server independently, is one picture: the bars scaled into the window.

    SDL puts its windows on a DirectColor visual when the server has one (with
    an identity colormap), and xwdtopnm misreads DirectColor images, so this
    run's window takes the root window's TrueColor visual."""
    visual = root_visual()
    check(visual is not None, "xwd: no root visual")
    p = r.start("window_bars", ["--screenshot-presented", "--screenshot-at", "20"],
                env={"SDL_VIDEO_X11_VISUALID": visual or ""})
    window = find_window(p)
    check(window is not None, "xwd: no window")
    shot = os.path.join(r.folder, "screenshot-000.ppm")
    check(wait_for_file(shot, 960 * 720 * 3, p), "xwd: no presented screenshot")
    time.sleep(0.3)
    server = xwd_picture(window) if window else None
    p.send_signal(signal.SIGTERM)
    status, out, err = r.finish(p)
    check(status == 0, "xwd: status %s, stderr %r" % (status, err))
    presented = read_ppm(shot)
    check((presented.width, presented.height) == (960, 720), "xwd: presented %dx%d" % (presented.width,
                                                                                      presented.height))
    if server:
        check((server.width, server.height) == (960, 720), "xwd: window %dx%d" % (server.width, server.height))
        check(server.data == presented.data, "xwd: the X server's picture differs from the presented image")
    # 640x480 scaled by 1.5: each bar's middle.
    for i, c in enumerate(BARS_565):
        got = presented.at(int((80 * i + 40) * 1.5), 360)
        check(near(got, rgb565(c), 1), "xwd: bar %d is %s, expected %s" % (i, got, rgb565(c)))


def group_resize(r):
    """Under the validation layer, a window resized mid-run gets a swapchain of
    its new size: F12's presented screenshot is 800x450 with the picture fitted
    into it, and the layer reports nothing."""
    p = r.start("window_quads", ["--validation", "--screenshot-presented"])
    window = find_window(p)
    check(window is not None, "resize: no window")
    if window:
        time.sleep(0.5)
        subprocess.run(["xdotool", "windowsize", "--sync", window, "800", "450"], check=True)
        time.sleep(0.5)
        press(window, "F12")
    shot = os.path.join(r.folder, "screenshot-000.ppm")
    check(wait_for_file(shot, 800 * 450 * 3, p), "resize: no screenshot after F12")
    time.sleep(0.2)
    p.send_signal(signal.SIGTERM)
    status, out, err = r.finish(p)
    check(status == 0, "resize: status %s" % status)
    check("vulkan:" not in err, "resize: the validation layer said %r" % err[:2000])
    check(pamfile(shot).endswith("PPM raw, 800 by 450  maxval 255"), "resize: pamfile says %r" % pamfile(shot))
    picture = read_ppm(shot)
    # 640x480 fitted into 800x450: 600x450 from x 100.
    quad_checks(picture, 450 / 480, 100, 0, 2, "resize screenshot")
    check(picture.at(50, 225) == (0, 0, 0), "resize: the bar left of the picture is %s" % (picture.at(50, 225),))
    check(stop_reason(out) == "the window was closed", "resize: stop %r" % stop_reason(out))


def group_close(r):
    """SIGTERM, SIGINT and escape each end the run as a closed window, with
    the window statistics and the whole report."""
    for how in ("SIGTERM", "SIGINT", "Escape"):
        p = r.start("window_bars", [])
        window = find_window(p)
        check(window is not None, "close %s: no window" % how)
        time.sleep(0.5)
        if how == "Escape":
            if window:
                press(window, "Escape")
        else:
            p.send_signal(getattr(signal, how))
        try:
            status, out, err = r.finish(p, timeout=20)
        except subprocess.TimeoutExpired:
            p.kill()
            status, out, err = r.finish(p)
            check(False, "close %s: the run did not end" % how)
        check(status == 0, "close %s: status %s, stderr %r" % (how, status, err))
        check(stop_reason(out) == "the window was closed", "close %s: stop %r" % (how, stop_reason(out)))
        check(re.search(r"^window: \d+ frames drawn .* [1-9]\d* presented", out, re.M), "close %s: window line" % how)
        check(re.search(r"^guest: .* frames", out, re.M) and "ARM7 pc histogram" in out,
              "close %s: no report" % how)


def group_pacing(r):
    """120 frames paced take the guest's time on the host (about 2 s at the
    reset timing's 59.83 frames a second); unthrottled, far less. The guest
    draws nothing, so the host time is the frame step's own."""
    times = {}
    for mode, extra in (("paced", []), ("unthrottled", ["--unthrottled"])):
        status, out, err = r.run("window_blank", ["--max-frames", "120"] + extra)
        check(status == 0 and stop_reason(out) == "frame limit", "pacing %s: status %s %r" % (mode, status, err))
        times[mode] = (report_figure(out, "host"), report_figure(out, "guest"))
        check(", 0 presented (0 decoded from video memory)," in out and "window: last shown" not in out,
              "pacing %s: a display that is never on is never presented" % mode)
    (paced, guest), (free, _) = times["paced"], times["unthrottled"]
    print("pacing: guest %.3f s, paced %.2f s, unthrottled %.2f s" % (guest, paced, free))
    check(1.9 <= guest <= 2.1, "pacing: 120 frames are %.3f s of guest time" % guest)
    check(paced >= 0.95 * guest, "pacing: %.2f s of host time for %.3f s of guest time" % (paced, guest))
    check(paced <= 1.25 * guest + 0.25, "pacing: %.2f s of host time for %.3f s of guest time" % (paced, guest))
    check(free * 4 <= paced, "pacing: unthrottled %.2f s against paced %.2f s" % (free, paced))


def group_numbering(r):
    """A run never overwrites what an earlier one wrote: numbers skip to the
    first unused names; a file that cannot be written is reported, not
    announced."""
    keep = os.path.join(r.folder, "screenshot-000.ppm")
    with open(keep, "w") as f:
        f.write("keep me")
    options = ["--screenshot-at", "5", "--capture-at", "5", "--max-frames", "8"]
    status, out, err = r.run("window_bars", options)
    check(status == 0, "numbering run 1: %s %r" % (status, err))
    check("wrote screenshot-001.ppm: presented frame 5," in out, "numbering run 1: %r" % out[:400])
    check("captured capture-000.{ppm,ta,vram,vram.regs,txt}" in out, "numbering run 1: no capture-000")
    with open(os.path.join(r.folder, "capture-000.ppm"), "rb") as f:
        first_capture = f.read()
    status, out, err = r.run("window_bars", options)
    check(status == 0, "numbering run 2: %s %r" % (status, err))
    check("wrote screenshot-002.ppm: presented frame 5," in out, "numbering run 2: %r" % out[:400])
    check("captured capture-001.{ppm,ta,vram,vram.regs,txt}" in out, "numbering run 2: no capture-001")
    with open(keep) as f:
        check(f.read() == "keep me", "numbering: screenshot-000.ppm was overwritten")
    with open(os.path.join(r.folder, "capture-000.ppm"), "rb") as f:
        check(f.read() == first_capture, "numbering: capture-000.ppm changed")

    # Files above 64 KB cannot be written: the picture and video memory fail,
    # are reported and removed, and neither line announces them.
    folder = os.path.join(r.folder, "limited")
    os.mkdir(folder)
    status, out, err = r.run("window_bars", options, cwd=folder, limits=65536)
    check(status == 0, "numbering limited: status %s" % status)
    check("cannot write screenshot-000.ppm\n" in err and "cannot write capture-000.vram\n" in err,
          "numbering limited: stderr %r" % err)
    check("wrote screenshot" not in out and "captured capture" not in out, "numbering limited: %r" % out[:400])
    names = sorted(os.listdir(folder))
    check(names == ["capture-000.txt", "capture-000.vram.regs"], "numbering limited: files %r" % names)


GROUPS = {
    "bars": group_bars,
    "quads": group_quads,
    "texture": group_texture,
    "xwd": group_xwd,
    "resize": group_resize,
    "close": group_close,
    "pacing": group_pacing,
    "numbering": group_numbering,
}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--guests", required=True)
    parser.add_argument("group", choices=sorted(GROUPS))
    a = parser.parse_args()
    if not have_display():
        return 1
    return in_scratch_folder("kavri-window-",
                             lambda folder: GROUPS[a.group](Runner(os.path.abspath(a.program),
                                                                   os.path.abspath(a.guests), folder)))


if __name__ == "__main__":
    sys.exit(main())
