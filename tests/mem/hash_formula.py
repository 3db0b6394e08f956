#!/usr/bin/env python3
"""Rolling write hash, computed independently from its published formula.

Reads lines "ADDRESS VALUE SIZE" (hexadecimal address and value, decimal size)
of the stores in the order they happen and prints the final hash and the
number of stores: "0x%016x %d".
"""
import sys

PRIME = 0x100000001B3
MASK = (1 << 64) - 1

h = 0
n = 0
for line in sys.stdin:
    line = line.strip()
    if not line:
        continue
    address, value, size = line.split()
    address = int(address, 16)
    value = int(value, 16)
    size = int(size)
    h = ((h ^ (address & 0x1FFFFFFF)) * PRIME) & MASK
    h = ((h ^ value) * PRIME) & MASK
    h = ((h ^ size) * PRIME) & MASK
    n += 1
print("0x%016x %d" % (h, n))
