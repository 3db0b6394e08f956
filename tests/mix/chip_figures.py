#!/usr/bin/env python3
"""The effects path through the whole chip, measured from aica-tone's WAVs.

A channel feeds only its effect send (DISDL 0, IMXL 15) into MIXS[0]; a
delay program written through the chip's registers puts it in the ring,
reads it back D samples later, and sends it through MEMS to EFREG[0] with a
coefficient of 4095/4096; EFREG[0] reaches both sides at full level. The
expected output is the channel's plain playback (frames x0/1024, x1, x2, ...
of the looped cosine) delayed by exactly D and scaled by 4095/4096, within
the ring's 11-bit mantissa; before it, the ring's zeroed words.

    chip_figures.py --tone PATH/aica-tone --figures PATH/tests/sound
"""

import argparse
import os
import shutil
import sys
import tempfile

import numpy as np


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tone", required=True)
    parser.add_argument("--figures", required=True, help="the folder of the chip's figures.py")
    args = parser.parse_args()
    sys.path.insert(0, args.figures)
    import figures as f

    work = tempfile.mkdtemp(prefix="aica-dsp-")
    try:
        for delay, ring in ((0, 0x0010), (1234, 0x0010), (8191, 0x0000), (20000, 0x4003)):
            print(f"delay {delay}, ring register {ring:#06x}:")
            delay_figure(f, args.tone, work, delay, ring)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    if f.failures:
        print("missed: " + ", ".join(f.failures))
        return 1
    return 0


def step(t, s, w0=0, w1=0, w2=0, w3=0):
    base = 0x3400 + 16 * s
    for i, w in enumerate((w0, w1, w2, w3)):
        t.write(base + 4 * i, w)


def delay_figure(f, tool, work, delay, ring):
    t = f.Tone(tool, work)
    t.load(0x100000, f.cosine().tobytes())
    t.write(0x2800, 15)
    t.write(0x2804, ring)
    t.write(0x3000 + 4 * 0, 2048 << 3)   # COEF[0]: 1/2, doubled again by SHIFT 1
    t.write(0x3000 + 4 * 6, 4095 << 3)   # COEF[6]: 4095/4096
    t.write(0x3200 + 4 * 0, 0)           # MADRS[0]: the write
    t.write(0x3200 + 4 * 1, delay)       # MADRS[1]: the read, D words on
    t.write(0x2000, 15 << 8)             # EFREG[0]: EFSDL 15, centre
    # MPRO words: w1 = XSEL 15, YSEL 14-13, IRA 12-7, IWT 6, IWA 5-1;
    # w2 = MWT 14, MRD 13, EWT 12, EWA 11-8, SHIFT 5-4, ZERO 1; w3 = MASA 14-9.
    step(t, 0, w1=1 << 15 | 1 << 13 | 0x20 << 7, w2=1 << 1)  # ACC = MIXS[0] << 4 / 2
    step(t, 1, w2=1 << 14 | 1 << 4, w3=0 << 9)              # ring[MADRS 0] = 2 x ACC
    step(t, 3, w2=1 << 13, w3=1 << 9)                       # MEMVAL[1] = ring[MADRS 1]
    step(t, 5, w1=1 << 6 | 0 << 1)                          # MEMS[0] = MEMVAL[1]
    step(t, 6, w1=1 << 15 | 1 << 13 | 0x00 << 7, w2=1 << 1)  # ACC = MEMS[0] x 4095/4096
    step(t, 7, w2=1 << 12 | 0 << 8)                         # EFREG[0] = ACC >> 8
    t.voice(0, sa=0x100000, disdl=0, imxl=15, isel=0)
    t.key_on()
    n = delay + 20000
    t.run(n)
    left, right = f.read_wav(t.record(f"delay_{delay}"))

    x = f.cosine().astype(np.int64)
    plain = np.concatenate(([x[0] >> 10], np.tile(x, n // 100 + 2)[1:n]))
    expect = np.concatenate((np.zeros(delay, dtype=np.int64), plain[:n - delay])).astype(float) * 4095 / 4096

    f.require("both sides alike", np.array_equal(left, right))
    # Before the first echo the program reads the ring's zeroed words, which
    # the format makes 2^22 (exponent 0, mantissa 0): 2^22 x 4095/4096 >> 8.
    before = np.unique(left[:delay])
    f.require(f"before sample {delay} the zeroed ring: {(1 << 22) * 4095 // 4096 >> 8} each",
              delay == 0 or before.tolist() == [(1 << 22) * 4095 // 4096 >> 8], f"({before[:4].tolist()})")
    f.require(f"the echo starts at sample {delay}", left[delay] != 0, f"({left[delay]})")
    tail = slice(delay + 1, n)
    worst = np.max(np.abs(left[tail] - expect[tail]))
    # The ring keeps 11 bits after the leading sign copies: the cosine's
    # 16,384 loses at most 2^-11 of itself, plus the >> 8 of EFREG.
    f.require("every echo sample within the ring's precision", worst <= 16384 / 2048 + 2, f"(worst {worst:.2f})")
    signal = np.sum(plain[1:n - delay].astype(float) ** 2)
    echo = np.sum(left[tail].astype(float) ** 2)
    f.check("echo level", 10 * np.log10(echo / signal), 20 * np.log10(4095 / 4096), 0.1, " dB")
    error = np.sum((left[tail] - expect[tail]) ** 2)
    f.require("residual below -60 dB", 10 * np.log10(error / signal) < -60,
              f"({10 * np.log10(error / signal):.1f} dB)")
    lags = np.arange(max(0, delay - 40), delay + 41)
    corr = [np.dot(left[delay + 100:n].astype(float), plain[delay + 100 - k:n - k].astype(float)) for k in lags]
    f.require("cross-correlation peaks at the delay", lags[int(np.argmax(corr))] == delay)


if __name__ == "__main__":
    sys.exit(main())
