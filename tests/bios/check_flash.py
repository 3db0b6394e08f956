#!/usr/bin/env python3
"""Checks a formatted flash image independently of the code that wrote it.

Usage: check_flash.py IMAGE LANGUAGE REGION BROADCAST
Exits 0 when the layout holds, 1 with a message otherwise."""
import binascii
import sys

image = open(sys.argv[1], "rb").read()
language, region, broadcast = (int(x) for x in sys.argv[2:5])
problems = []

def expect(cond, text):
    if not cond:
        problems.append(text)

def genibus(data):
    # CRC-16/GENIBUS is the XMODEM-style CRC from 0xFFFF, inverted.
    return binascii.crc_hqx(data, 0xFFFF) ^ 0xFFFF

expect(genibus(b"123456789") == 0xD64E, "crc check value")
expect(len(image) == 131072, "size")
record = bytearray(b"00000Lumenvale  ")
record[2:5] = bytes([48 + region, 48 + language, 48 + broadcast])
for at in (0x1A000, 0x1A0A0):
    expect(image[at:at + 16] == bytes(record), f"factory record at {at:#x}")
partitions = [(0x1A000, 0x2000), (0x18000, 0x2000), (0x1C000, 0x4000), (0x10000, 0x8000), (0x00000, 0x10000)]
for number in (2, 3, 4):
    off, _ = partitions[number]
    header = image[off:off + 64]
    expect(header[:16] == b"LUMENVALE_FLASH_" and header[16] == number and header[17:] == bytes(47),
           f"header of partition {number}")
off = 0x1C000
block = image[off + 64:off + 128]
expect(block[0:2] == b"\x05\x00", "settings block id")
data = block[2:62]
expect(data[5] == language and data[6:8] == b"\x00\x01" and data[:5] == bytes(5) and data[8:] == bytes(52),
       "settings data")
expect(int.from_bytes(block[62:64], "little") == genibus(block[:62]), "settings block checksum")
expect(image[off + 255 * 64] == 0x7F, "first bitmap byte of partition 2")
for number in (0, 1):
    off, size = partitions[number]
    rest = bytearray(image[off:off + size])
    for at in (0x1A000, 0x1A0A0):
        if off <= at < off + size:
            rest[at - off:at - off + 16] = b"\xff" * 16
    expect(rest == b"\xff" * size, f"partition {number} erased")
for p in problems:
    print("flash:", p)
sys.exit(1 if problems else 0)
