#!/usr/bin/env python3
"""Writes raw input for `chdman createraw`, for the CHD reader's tests.

Usage:
  make_frames.py frames FILE COUNT   COUNT frames of 2448 bytes; frame i starts
                                     with "FRAME" and i as 4 bytes little-endian,
                                     then bytes that count up from i (so a byte
                                     swap, a wrong frame or a wrong offset shows)
  make_frames.py mixed FILE BYTES    text, counters, a tone and random runs, so
                                     that every codec (deflate, LZMA, FLAC) wins
                                     some hunks and a few stay stored
"""
import math
import random
import struct
import sys


def frames(path, count):
    with open(path, "wb") as f:
        for i in range(count):
            body = bytes((i + k) & 0xFF for k in range(2448 - 9))
            f.write(b"FRAME" + struct.pack("<I", i) + body)


def mixed(path, size):
    rng = random.Random(1103)
    out = bytearray()
    block = 0
    while len(out) < size:
        kind = block % 4
        if kind == 0:
            out += ("block %06d: the quick brown fox jumps over the lazy dog. " % block).encode() * 80
        elif kind == 1:
            for i in range(2048):
                v = int(9000 * math.sin((block * 2048 + i) / 23.0))
                out += struct.pack("<hh", v, -v // 2)
        elif kind == 2:
            out += bytes(rng.randrange(256) for _ in range(20000))
        else:
            out += bytes(20000)
        block += 1
    with open(path, "wb") as f:
        f.write(out[:size])


def main():
    if len(sys.argv) != 4 or sys.argv[1] not in ("frames", "mixed"):
        sys.stderr.write(__doc__)
        return 2
    (frames if sys.argv[1] == "frames" else mixed)(sys.argv[2], int(sys.argv[3]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
