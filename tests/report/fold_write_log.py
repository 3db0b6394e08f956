#!/usr/bin/env python3
"""Folds a write log into the running write hash.

Reads the lines "INDEX ADDRESS SIZE VALUE pc PC pr PR" of a write log that
starts at store 0 and prints "HASH COUNT" (the hash as sixteen hexadecimal
digits), as the last line of the write-hash file of the same run should hold.
Each store folds in as h = ((((A & 0x1FFFFFFF) ^ h) * P ^ V) * P ^ S) * P,
modulo 2**64, with P = 0x100000001B3.
"""
import sys

P = 0x100000001B3
MASK = (1 << 64) - 1


def main(path):
    h = 0
    count = 0
    with open(path) as f:
        for number, line in enumerate(f, 1):
            fields = line.split()
            if len(fields) != 8 or fields[4] != "pc" or fields[6] != "pr":
                sys.exit(f"{path}:{number}: not a write-log line: {line!r}")
            index = int(fields[0])
            if index != count:
                sys.exit(f"{path}:{number}: store {index} where {count} was due")
            address = int(fields[1], 16)
            size = int(fields[2])
            value = int(fields[3], 16)
            h = ((h ^ (address & 0x1FFFFFFF)) * P) & MASK
            h = ((h ^ value) * P) & MASK
            h = ((h ^ size) * P) & MASK
            count += 1
    print(f"{h:016x} {count}")


if __name__ == "__main__":
    main(sys.argv[1])
