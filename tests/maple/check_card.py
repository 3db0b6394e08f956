#!/usr/bin/env python3
"""Checks that a memory-card image is a freshly formatted card, empty or
holding one save in block 0 (a chain of one block) whose data starts with
the given text.

Usage: check_card.py CARD.bin [--save TEXT]
Prints one line per problem and exits 1 when there is any.
"""
import struct
import sys

BLOCK = 512


def problems(data, save=None):
    if len(data) != 256 * BLOCK:
        yield "size %d, not 131072" % len(data)
        return
    root = data[255 * BLOCK:256 * BLOCK]
    if root[:16] != b"\x55" * 16:
        yield "root block lacks the formatted mark"
    if root[0x10:0x15] != bytes([1, 0xFF, 0xFF, 0xFF, 0x64]):
        yield "colour record %s" % root[0x10:0x15].hex()
    if root[0x30:0x38] != bytes.fromhex("1998112700005904"):
        yield "date %s" % root[0x30:0x38].hex()
    fields = struct.unpack_from("<7H", root, 0x40)
    if fields != (255, 0, 255, 254, 1, 253, 13):
        yield "layout fields %s" % (fields,)
    if root[0x4E] != 5:
        yield "icon %d" % root[0x4E]
    if struct.unpack_from("<2H", root, 0x50) != (200, 31) or root[0x56] != 0x80:
        yield "user-block fields"
    others = bytes(b for i, b in enumerate(root)
                   if not (i < 0x15 or 0x30 <= i < 0x38 or 0x40 <= i < 0x54 or i == 0x56))
    if any(others):
        yield "root block has stray bytes"
    fat = struct.unpack_from("<256H", data, 254 * BLOCK)
    want = [0xFFFC] * 241 + [0xFFFA] + list(range(241, 253)) + [0xFFFA, 0xFFFA]
    if save is not None:
        want[0] = 0xFFFA
    for k, (got, exp) in enumerate(zip(fat, want)):
        if got != exp:
            yield "FAT entry %d is 0x%04x, not 0x%04x" % (k, got, exp)
    # Follow the directory chain from its first block down to the end mark.
    chain, k = [], 253
    while k != 0xFFFA and len(chain) < 256:
        chain.append(k)
        k = fat[k]
    if chain != list(range(253, 240, -1)):
        yield "directory chain %s" % chain
    if any(data[241 * BLOCK:254 * BLOCK]):
        yield "directory is not empty"
    first_blank = 0
    if save is not None:
        first_blank = 1
        if not data[:BLOCK].startswith(save.encode()):
            yield "block 0 starts %r, not %r" % (data[:len(save)], save)
    if any(data[first_blank * BLOCK:241 * BLOCK]):
        yield "user blocks are not blank"


def main():
    save = sys.argv[3] if len(sys.argv) == 4 and sys.argv[2] == "--save" else None
    with open(sys.argv[1], "rb") as f:
        found = list(problems(f.read(), save))
    for p in found:
        print(p)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
