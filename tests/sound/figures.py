#!/usr/bin/env python3
"""What the sound chip plays, measured from the WAV files aica-tone writes.

Each group programs channels through the chip's registers, records a few
seconds and measures the recording with numpy, sox and ffmpeg; the expected
figures come from the chip's documented arithmetic (level, rate and pitch
tables) and from ffmpeg's own ADPCM codec. Every figure is printed with its
expectation; any miss fails the group.

    figures.py --tone PATH/aica-tone GROUP...
"""

import argparse
import math
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile

import numpy as np

RATE = 44100
failures = []


def check(name, measured, expected, tolerance, unit=""):
    ok = abs(measured - expected) <= tolerance
    mark = "ok" if ok else "MISS"
    print(f"  {name}: {measured:.4f}{unit} (expected {expected:.4f}{unit} +-{tolerance:g}) {mark}")
    if not ok:
        failures.append(name)


def require(name, condition, detail=""):
    print(f"  {name}: {'ok' if condition else 'MISS'} {detail}")
    if not condition:
        failures.append(name)


# The chip's tables, from their formulas.
def level_table(i):
    return math.floor(32768 * 2 ** (-i / 16)) if i < 256 else 0


SEND_STEPS = [255] + [8 * (15 - n) for n in range(1, 16)]
DECAY = [0, 0, 13, 15, 17, 21, 26, 30, 34, 43, 51, 60, 69, 86, 103, 120, 137, 171, 206, 242, 277, 346, 411,
         476, 543, 692, 845, 951, 1087, 1383, 1654, 1926, 2205, 2767, 3308, 3902, 4476, 5636, 6616, 7609,
         8951, 10870, 13834, 15528, 17903, 22379, 26697, 31056, 35389, 44757, 54348, 60870, 69170, 84541,
         108696, 126812, 138340, 179029, 214330, 249466, 281804, 353894, 422706, 490885]
DB_PER_LEVEL = 20 * math.log10(2) / 64  # one step of the 10-bit envelope level


class Tone:
    """A list of aica-tone commands, run into a WAV."""

    def __init__(self, tool, work):
        self.tool, self.work, self.commands, self.files = tool, work, [], 0

    def write(self, offset, value):
        self.commands.append(f"w:{offset:#x}:{value:#x}")

    def load(self, address, data):
        self.files += 1
        path = os.path.join(self.work, f"load{self.files}.bin")
        with open(path, "wb") as f:
            f.write(data)
        self.commands.append(f"load:{address:#x}:{path}")

    def run(self, samples):
        self.commands.append(f"run:{samples}")

    def voice(self, ch, pcms=0, sa=0x10000, lsa=0, lea=100, loop=True, ar=31, d1r=0, d2r=0, dl=0, rr=0,
              krs=15, oct_=0, fns=0, lfo=0, imxl=0, isel=0, disdl=15, dipan=0, tl=0, lpoff=True, q=0,
              flv=(0, 0, 0, 0, 0), fegr=(0, 0, 0, 0), noise=False):
        """Programs channel ch with KYONB set; keyed on by key_on()."""
        base = ch * 128
        self.write(base + 0x04, sa & 0xFFFF)
        self.write(base + 0x08, lsa)
        self.write(base + 0x0C, lea)
        self.write(base + 0x10, d2r << 11 | d1r << 6 | ar)
        self.write(base + 0x14, krs << 10 | dl << 5 | rr)
        self.write(base + 0x18, (oct_ & 15) << 11 | fns)
        self.write(base + 0x1C, lfo)
        self.write(base + 0x20, imxl << 4 | isel)
        self.write(base + 0x24, disdl << 8 | dipan)
        for i, v in enumerate(flv):
            self.write(base + 0x2C + 4 * i, v)
        self.write(base + 0x40, fegr[0] << 8 | fegr[1])
        self.write(base + 0x44, fegr[2] << 8 | fegr[3])
        self.write(base + 0x28, tl << 8 | (0x20 if lpoff else 0) | q)
        self.write(base, 0x4000 | (0x400 if noise else 0) | (0x200 if loop else 0) | pcms << 7 | (sa >> 16) & 0x7F)
        self.reg0 = getattr(self, "reg0", {})
        self.reg0[ch] = 0x4000 | (0x400 if noise else 0) | (0x200 if loop else 0) | pcms << 7 | (sa >> 16) & 0x7F

    def key_on(self, ch=0):
        self.write(ch * 128, self.reg0[ch] | 0x8000)

    def key_off(self, ch=0):
        self.write(ch * 128, (self.reg0[ch] & ~0x4000) | 0x8000)

    def record(self, name):
        path = os.path.join(self.work, name + ".wav")
        out = subprocess.run([self.tool, path] + self.commands, capture_output=True, text=True)
        if out.returncode != 0:
            sys.exit(f"aica-tone failed: {out.stderr}")
        self.report = out.stdout
        self.path = path
        return path


def read_wav(path):
    with open(path, "rb") as f:
        data = f.read()
    frames = np.frombuffer(data[44:], dtype="<i2").reshape(-1, 2).astype(np.int64)
    return frames[:, 0], frames[:, 1]


def cosine(n=100, amplitude=16384):
    values = np.round(amplitude * np.cos(2 * np.pi * np.arange(n) / n)).astype("<i2")
    return values


def baseline(tool, work, mvol=15, **kw):
    """The plain voice: a 100-sample cosine of amplitude 16384 in a loop."""
    t = Tone(tool, work)
    t.load(0x10000, cosine().tobytes())
    t.write(0x2800, mvol)
    t.voice(0, **kw)
    t.key_on()
    return t


def sox_stats(path, skip=0):
    out = subprocess.run(["sox", path, "-n", "trim", f"{skip}s", "stats"], capture_output=True, text=True)
    stats = {}
    for line in out.stderr.splitlines():
        m = re.match(r"(Pk lev dB|RMS lev dB|Length s)\s+(\S+)\s+(\S+)\s+(\S+)", line)
        if m:
            stats[m.group(1)] = [float(v) if v != "-inf" else -math.inf for v in m.group(2, 3, 4)]
    return stats  # overall, left, right


def fft_peak(x):
    spectrum = np.abs(np.fft.rfft(x * np.hanning(len(x))))
    k = int(np.argmax(spectrum[1:])) + 1
    # Parabolic interpolation of the log magnitude around the peak bin.
    a, b, c = np.log(spectrum[k - 1:k + 2] + 1e-12)
    offset = 0.5 * (a - c) / (a - 2 * b + c)
    return (k + offset) * RATE / len(x), spectrum[k]


def window_db(x, window=441):
    n = len(x) // window
    rms = np.sqrt(np.mean(x[:n * window].reshape(n, window).astype(float) ** 2, axis=1))
    return 20 * np.log10(np.maximum(rms, 1e-9) / 32768)


# ---- groups -----------------------------------------------------------------

def group_unity(tool, work):
    t = baseline(tool, work)
    t.run(1000)
    left, right = read_wav(t.record("unity"))
    x = cosine().astype(np.int64)
    expected = np.concatenate(([x[0] >> 10], np.tile(x, 10)[1:1000]))
    require("first 1000 frames are x0/1024, x1, x2, ... on both sides",
            np.array_equal(left, expected) and np.array_equal(right, expected),
            f"(first frames {left[:3].tolist()})")


def group_pitch(tool, work):
    for fns, octave, hz in [(0, 0, 441), (512, 0, 661.5), (0, 1, 882), (256, 2, 2205), (0, -1, 220.5),
                            (0, -2, 110.25), (300, 3, 441 * (1324 << 3) / 1024)]:
        t = baseline(tool, work, fns=fns, oct_=octave)
        t.run(4 * RATE)
        path = t.record(f"pitch_{fns}_{octave & 15}")
        left, _ = read_wav(path)
        f, _ = fft_peak(left[1:].astype(float))
        check(f"FNS {fns} OCT {octave} FFT peak", f, hz, 0.1, " Hz")
        out = subprocess.run(["sox", path, "-n", "remix", "1", "stat"], capture_output=True, text=True)
        rough = float(re.search(r"Rough\s+frequency:\s+(\S+)", out.stderr).group(1))
        check(f"FNS {fns} OCT {octave} sox rough frequency", rough, hz, 0.02 * hz, " Hz")


def group_levels(tool, work):
    peak0 = 16384
    cases = [
        # name, voice settings, mvol, expected left peak, expected right peak
        ("baseline", {}, 15, peak0, peak0),
        ("TL 16", {"tl": 16}, 15, 8192, 8192),
        ("TL 32", {"tl": 32}, 15, 4096, 4096),
        ("TL 8", {"tl": 8}, 15, level_table(8) * peak0 * 16 >> 19, level_table(8) * peak0 * 16 >> 19),
        ("DISDL 13", {"disdl": 13}, 15, 8192, 8192),
        ("DIPAN 0x04", {"dipan": 0x04}, 15, level_table(SEND_STEPS[11]) * peak0 * 16 >> 19, peak0),
        ("DIPAN 0x14", {"dipan": 0x14}, 15, peak0, level_table(SEND_STEPS[11]) * peak0 * 16 >> 19),
        ("DIPAN 0x0F", {"dipan": 0x0F}, 15, 0, peak0),
        ("MVOL 13", {}, 13, peak0 * 16384 >> 15, peak0 * 16384 >> 15),
        ("MVOL 0", {}, 0, 0, 0),
        ("DAC18B", {}, 0x10F, peak0 >> 2, peak0 >> 2),
    ]
    for name, kw, mvol, want_left, want_right in cases:
        t = baseline(tool, work, mvol=mvol, **kw)
        t.run(RATE)
        path = t.record("levels_" + name.replace(" ", "_"))
        left, right = read_wav(path)
        got = (int(np.max(np.abs(left[1:]))), int(np.max(np.abs(right[1:]))))
        require(f"{name} peak samples", got == (want_left, want_right), f"{got} (expected {(want_left, want_right)})")
        stats = sox_stats(path, skip=100)
        for side, want in ((1, want_left), (2, want_right)):
            if want == 0:
                require(f"{name} sox Pk {'LR'[side - 1]} silent", stats["Pk lev dB"][side] == -math.inf)
            else:
                check(f"{name} sox Pk {'LR'[side - 1]}", stats["Pk lev dB"][side], 20 * math.log10(want / 32768),
                      0.01, " dB")
        if name == "baseline":
            check("baseline sox RMS", stats["RMS lev dB"][0], 20 * math.log10(16384 / 32768 / math.sqrt(2)), 0.01,
                  " dB")
        if name == "TL 8":
            check("TL 8 below the baseline", stats["Pk lev dB"][0] - 20 * math.log10(0.5), -3.01, 0.01, " dB")


def decay_slope(tool, work, name, start_s=0.05, seconds=3.0, floor_db=-60, **kw):
    t = baseline(tool, work, dl=31, **kw)
    t.run(int(seconds * RATE))
    left, _ = read_wav(t.record(name))
    db = window_db(left)
    times = (np.arange(len(db)) + 0.5) * 441 / RATE
    use = (times > start_s) & (db > floor_db)
    return np.polyfit(times[use], db[use], 1)[0]


def group_envelope(tool, work):
    for d1r, seconds in [(5, 4.0), (10, 3.0), (15, 0.6)]:
        expected = -DECAY[2 * d1r] * RATE / 65536 * DB_PER_LEVEL
        slope = decay_slope(tool, work, f"decay_{d1r}", seconds=seconds, d1r=d1r)
        check(f"D1R {d1r} slope", slope, expected, abs(expected) * 0.02, " dB/s")
    # KRS 0 at OCT 2 with FNS bit 9: the rate is 2R + 1 + 2 × 2.
    expected = -DECAY[2 * 5 + 5] * RATE / 65536 * DB_PER_LEVEL
    slope = decay_slope(tool, work, "decay_krs", seconds=3.0, d1r=5, krs=0, oct_=2, fns=512)
    check("D1R 5 KRS 0 OCT 2 FNS 512 slope", slope, expected, abs(expected) * 0.02, " dB/s")

    # The knee: decay 1 at D1R 15 down to DL 8, then decay 2 at rate 0.
    t = baseline(tool, work, d1r=15, dl=8)
    t.run(2 * RATE)
    left, _ = read_wav(t.record("knee"))
    held = window_db(left)[-50:]
    check("DL 8 knee below the baseline", float(np.mean(held)) - 20 * math.log10(0.5 / math.sqrt(2)),
          -256 * DB_PER_LEVEL, 0.4, " dB")

    # Release at RR 15 (rate 30) from level 0, keyed off at sample 4410.
    t = baseline(tool, work, rr=15)
    t.run(4410)
    t.key_off()
    silent_at = math.ceil((241 << 18) / DECAY[30])  # release steps to an attenuation of 241 steps
    ends_at = math.ceil(0x3FF0000 / DECAY[30])
    t.run(ends_at - 60)
    t.run(120)
    t.run(RATE // 2)
    left, right = read_wav(t.record("release"))
    nonzero = np.nonzero(left[4410:])[0]
    last = int(nonzero[-1]) + 1 if len(nonzero) else 0
    check("release: digital zero after key off", last / RATE, silent_at / RATE, 101 / RATE, " s")
    lines = t.report.splitlines()
    active = [int(re.search(r"(\d+) channels active", line).group(1)) for line in lines]
    require("release: one channel active just before its end, none just after", active[1:3] == [1, 0],
            f"({lines[1]} / {lines[2]}; the end is due {ends_at / RATE:.4f} s after key off)")


def group_lfo(tool, work):
    # ALFOS 7 on a triangle at LFOF 16: 60 samples a phase step, 256 steps.
    t = baseline(tool, work, lfo=16 << 10 | 2 << 3 | 7)
    t.run(6 * RATE)
    left, _ = read_wav(t.record("alfo"))
    db = window_db(left[1:], 100)  # one cycle of the tone per window
    centred = db - (db.max() + db.min()) / 2
    rising = np.nonzero((centred[:-1] < 0) & (centred[1:] >= 0))[0]
    at = rising + (-centred[rising] / (centred[rising + 1] - centred[rising]))
    period_hz = RATE / 100 / float(np.mean(np.diff(at)))
    check("amplitude LFO frequency", period_hz, RATE / 15360, 0.01, " Hz")
    check("amplitude LFO depth", float(db.max() - db.min()), 20 * math.log10(level_table(0) / level_table(127)), 0.3,
          " dB")

    # PLFOS 7 on a saw at LFOF 0: the pitch factor sweeps 896 to 1168 / 1024.
    t = baseline(tool, work, lfo=0 << 10 | 0 << 8 | 7 << 5)
    t.run(7 * RATE)
    left, _ = read_wav(t.record("plfo"))
    x = left[1:].astype(float)
    up = np.nonzero((x[:-1] < 0) & (x[1:] >= 0))[0]
    crossings = up + (-x[up] / (x[up + 1] - x[up]))
    freq = RATE / np.diff(crossings)
    check("pitch LFO lowest frequency", float(freq.min()), 441 * 896 / 1024, 0.3, " Hz")
    check("pitch LFO highest frequency", float(freq.max()), 441 * 1168 / 1024, 0.3, " Hz")


def wav_data(path):
    with open(path, "rb") as f:
        b = f.read()
    i = 12
    while i < len(b):
        cid, n = b[i:i + 4], struct.unpack("<I", b[i + 4:i + 8])[0]
        if cid == b"data":
            return b[i + 8:i + 8 + n]
        i += 8 + n + (n & 1)
    raise ValueError("no data chunk in " + path)


def group_adpcm(tool, work):
    src = os.path.join(work, "s.raw")
    enc = os.path.join(work, "y.wav")
    dec = os.path.join(work, "y.raw")
    subprocess.run(["sox", "-n", "-r", "44100", "-b", "16", "-e", "signed", "-c", "1", src, "synth", "1", "sine", "441",
                    "vol", "0.5"], check=True)
    subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "s16le", "-ar", "44100", "-ac", "1",
                    "-i", src, "-c:a", "adpcm_yamaha", enc], check=True)
    subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-i", enc, "-f", "s16le", dec], check=True)
    codes = wav_data(enc)
    reference = np.frombuffer(open(dec, "rb").read(), dtype="<i2").astype(np.int64)
    n = 44100
    for pcms in (2, 3):
        t = Tone(tool, work)
        t.load(0x20000, codes)
        t.write(0x2800, 15)
        t.voice(0, pcms=pcms, sa=0x20000, lsa=0, lea=0xFFFF, loop=False)
        t.key_on()
        t.run(n)
        left, right = read_wav(t.record(f"adpcm{pcms}"))
        same = np.array_equal(left[2:n], reference[2:n]) and np.array_equal(right[2:n], reference[2:n])
        first = int(np.nonzero(left[2:n] != reference[2:n])[0][0]) + 2 if not same else None
        require(f"PCMS {pcms} equals ffmpeg's adpcm_yamaha decode from frame 2 ({n - 2} frames)", same,
                f"(first difference at frame {first})" if first else f"(frame 1 {'also equal' if left[1] == reference[1] else 'differs'})")


def welch_db(x, segment=1024):
    n = len(x) // segment
    w = np.hanning(segment)
    power = np.mean(np.abs(np.fft.rfft(x[:n * segment].reshape(n, segment) * w, axis=1)) ** 2, axis=0)
    return 10 * np.log10(power)


def group_noise(tool, work):
    def noise(name, **kw):
        t = Tone(tool, work)
        t.write(0x2800, 15)
        t.voice(0, noise=True, lsa=0, lea=0xFFFF, loop=True, **kw)
        t.key_on()
        t.run(4 * RATE)
        left, _ = read_wav(t.record(name))
        return left[1:].astype(float)

    x = noise("noise")
    check("noise RMS", 20 * math.log10(np.sqrt(np.mean(x ** 2)) / 32768), 20 * math.log10(1 / math.sqrt(3)), 0.1,
          " dBFS")
    # Welch estimate in 1024-sample segments, averaged over bands of 16 bins.
    bands = welch_db(x)[1:513].reshape(32, 16).mean(axis=1)
    spread = float(np.max(np.abs(bands - np.mean(bands))))
    check("noise spectrum flatness (largest band deviation)", spread, 0, 1.0, " dB")

    # Through the filter at Q 4: low-pass, and the corner rises with the cutoff.
    def corner(db):
        freqs = np.arange(len(db)) * RATE / 1024
        pass_level = np.mean(db[2:6])
        return float(freqs[np.argmax(db < pass_level - 3)]), pass_level

    corners = []
    for flv in (0x1800, 0x1A00, 0x1C00):
        db = welch_db(noise(f"noise_flv{flv:x}", lpoff=False, q=4, flv=(flv,) * 5))
        corners.append(corner(db)[0])
        require(f"FLV {flv:#x} is a low-pass", db[-20:].mean() < db[2:6].mean() - 20,
                f"(top {db[-20:].mean():.1f} dB against {db[2:6].mean():.1f} dB; corner {corners[-1]:.0f} Hz)")
    require("the corner rises with FLV", corners[0] < corners[1] < corners[2], f"({corners})")
    db = welch_db(noise("noise_q", lpoff=False, q=20, flv=(0x1800,) * 5))
    require("a high Q peaks above the pass band", db.max() > np.mean(db[2:6]) + 6,
            f"(peak {db.max() - np.mean(db[2:6]):.1f} dB at {np.argmax(db) * RATE / 1024:.0f} Hz)")

    # A 20 Hz tone through a filter whose corner lies far above it: the sign flips.
    tone = np.round(16384 * np.sin(2 * np.pi * np.arange(2205) / 2205)).astype("<i2").tobytes()
    outs = []
    for lpoff in (True, False):
        t = Tone(tool, work)
        t.load(0x10000, tone)
        t.write(0x2800, 15)
        t.voice(0, lea=2205, lpoff=lpoff, q=4, flv=(0x1C00,) * 5)
        t.key_on()
        t.run(RATE)
        outs.append(read_wav(t.record(f"tone20_{int(lpoff)}"))[0][RATE // 2:].astype(float))
    check("20 Hz tone, filtered against unfiltered: correlation", float(np.corrcoef(outs[0], outs[1])[0, 1]), -1, 0.01)


def group_mix(tool, work):
    t = Tone(tool, work)
    t.load(0x10000, cosine().tobytes())
    t.write(0x2800, 15)
    t.voice(0, disdl=13)
    t.voice(1, disdl=13, oct_=1)
    t.key_on(0)
    t.run(2 * RATE)
    left, _ = read_wav(t.record("two"))
    x = left[1:].astype(float)
    spectrum = np.abs(np.fft.rfft(x * np.hanning(len(x))))
    bins = [int(round(f * len(x) / RATE)) for f in (441, 882)]
    peaks = [20 * np.log10(spectrum[b - 2:b + 3].max()) for b in bins]
    check("two voices: 441 Hz against 882 Hz", peaks[0] - peaks[1], 0, 0.1, " dB")

    t = Tone(tool, work)
    t.load(0x10000, cosine(100, 16384).tobytes())
    t.write(0x2800, 15)
    for ch in range(3):
        t.voice(ch)
    t.key_on(0)
    t.run(RATE)
    left, _ = read_wav(t.record("three"))
    m = re.search(r"peak (\d+), (\d+) over", t.report)
    require("three in-phase voices: the mix's peak", int(m.group(1)) == 49152, f"({m.group(1)}; expected 49152)")
    over = int(m.group(2))
    expected_over = int(np.sum(np.abs(3 * np.tile(cosine().astype(np.int64), RATE // 100 + 1)[1:RATE]) > 32767))
    require("three in-phase voices: samples over full scale", over == expected_over, f"({over}; expected {expected_over})")
    require("three in-phase voices: clipped at full scale", left.max() == 32767 and left.min() == -32768,
            f"({left.min()} to {left.max()})")


def group_wav(tool, work):
    t = baseline(tool, work)
    t.run(12345)
    path = t.record("header")
    info = {}
    for key in ("-c", "-r", "-b", "-s"):
        info[key] = subprocess.run(["sox", "--i", key, path], capture_output=True, text=True).stdout.strip()
    require("sox --i: 2 channels, 44100 Hz, 16 bit, 12345 samples",
            info == {"-c": "2", "-r": "44100", "-b": "16", "-s": "12345"}, f"({info})")
    require("file size 44 + 4 x 12345", os.path.getsize(path) == 44 + 4 * 12345, f"({os.path.getsize(path)})")


def note_runs(x, frame=2048, hop=512, floor=200):
    """Stretches of at least 4096 samples over which one pitch leads."""
    leading = []
    for start in range(0, len(x) - frame, hop):
        seg = x[start:start + frame]
        if np.sqrt(np.mean(seg ** 2)) < floor:
            leading.append(0.0)
            continue
        spectrum = np.abs(np.fft.rfft(seg * np.hanning(frame), 8 * frame))
        leading.append((int(np.argmax(spectrum[1:])) + 1) * RATE / (8 * frame))
    runs = []
    for i, f in enumerate(leading):
        if runs and f and abs(f - runs[-1][0]) < 0.02 * f:
            runs[-1][2] = i
        else:
            runs.append([f, i, i])
    return [(a * hop, (b + 1) * hop + frame) for f, a, b in runs if f and (b - a) * hop >= 4096]


def group_tune(tool, work):
    """The test title's tune, as `scripts/demo --wav` records it, with its
    echo."""
    if not ARGS.recomp:
        sys.exit("the tune needs --recomp and --config")
    path = os.path.join(work, "demo.wav")
    out = subprocess.run([ARGS.recomp, "--config", ARGS.config, "--max-seconds", "60", "--wav", path],
                         capture_output=True, text=True)
    require("the run ends by itself", out.returncode == 0 and "stop: returned from the entry function" in out.stdout,
            f"(status {out.returncode})")
    require("the title reports the tune played", "sound: tune state 00000003, notes 00000007\n" in out.stdout)
    frames = int(re.search(r"wrote .*: (\d+) frames", out.stdout).group(1))
    info = [subprocess.run(["sox", "--i", key, path], capture_output=True, text=True).stdout.strip()
            for key in ("-c", "-r", "-b", "-s")]
    require("sox --i: 2 channels, 44100 Hz, 16 bit, the frames the run reported", info == ["2", "44100", "16", str(frames)],
            f"({info}, {frames} reported)")
    left, right = read_wav(path)
    require("both sides alike", np.array_equal(left, right))
    x = left.astype(float)
    names = ["C5", "E5", "G5", "C6", "G5", "E5", "C5"]
    nominal = {"C5": 523.2511, "E5": 659.2551, "G5": 783.9909, "C6": 1046.502}
    runs = note_runs(x)
    require("seven notes", len(runs) == len(names), f"({len(runs)} found)")
    for name, (start, end) in zip(names, runs):
        # The note's first 8192 samples after its onset, before its key off.
        seg = x[start + 1024:start + 1024 + 8192]
        spectrum = np.abs(np.fft.rfft(seg * np.hanning(len(seg)), 16 * len(seg)))
        k = int(np.argmax(spectrum[1:])) + 1
        a, b, c = np.log(spectrum[k - 1:k + 2])
        f = (k + 0.5 * (a - c) / (a - 2 * b + c)) * RATE / (16 * len(seg))
        check(f"note {name} at {start / RATE:.3f} s", f, nominal[name], nominal[name] * 0.001, " Hz")
        early = np.sqrt(np.mean(x[start + 1024:start + 3072] ** 2))
        late = np.sqrt(np.mean(x[start + 7168:start + 9216] ** 2))
        require(f"note {name} decays", 20 * math.log10(early / late) > 6,
                f"({20 * math.log10(early / late):.1f} dB from its start to before its key off)")
    # Channel 1's notes (the ADPCM ones: E5, C6, E5) also go to the effects
    # DSP, whose program (games/testbed/arm/echo.c) plays them again 24576
    # samples (two notes) later: the send's IMXL 11 is 32 steps of 2^(-1/16)
    # down, a quarter, and the program's COEF 0x4000 halves that, so the
    # second note comes back under the fourth at 1/8 of its level, -18.06 dB,
    # with the same envelope. Measured at E5's own pitch as played, over the
    # same stretch of each (the fourth note, C6, and the PCM notes' release
    # lie far from it).
    if len(runs) == len(names):
        e5 = RATE / 128 * (1024 + 935) / 1024

        def level(at):
            seg = x[at + 1024:at + 1024 + 8192]
            spectrum = np.abs(np.fft.rfft(seg * np.hanning(len(seg)), 16 * len(seg)))
            freqs = np.arange(len(spectrum)) * RATE / (16 * len(seg))
            return spectrum[np.abs(freqs - e5) <= 3].max()

        start = runs[1][0]
        check("the second note through the DSP, two notes later", 20 * math.log10(level(start + 24576) / level(start)),
              20 * math.log10(1 / 8), 0.3, " dB")


GROUPS = {name[6:]: fn for name, fn in globals().items() if name.startswith("group_")}
ARGS = None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tone", required=True)
    parser.add_argument("--keep", help="keep the WAV files in this folder")
    parser.add_argument("--recomp", help="kavri-recomp with the test title, for the tune")
    parser.add_argument("--config", help="the test title's configuration, for the tune")
    parser.add_argument("groups", nargs="*", default=[g for g in GROUPS if g != "tune"])
    args = parser.parse_args()
    global ARGS
    ARGS = args
    work = args.keep or tempfile.mkdtemp(prefix="aica-figures-")
    os.makedirs(work, exist_ok=True)
    try:
        for g in args.groups:
            print(f"{g}:")
            GROUPS[g](args.tone, work)
    finally:
        if not args.keep:
            shutil.rmtree(work, ignore_errors=True)
    if failures:
        print("missed: " + ", ".join(failures))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
