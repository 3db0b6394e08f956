#!/usr/bin/env python3
"""Turns `nm` output of a guest program into a header of address constants.

usage: syms.py [--kinds LETTERS] [--prefix PREFIX] [--namespace NS] NM_OUTPUT HEADER

Every symbol whose nm kind is one of LETTERS (default "Tt") becomes
`inline constexpr uint32_t PREFIX<name> = 0x........u;`, sorted by name; a
name listed more than once is written once (its first value).
"""
import argparse
import re
import sys


def main():
    parser = argparse.ArgumentParser(description="nm output to a header of address constants")
    parser.add_argument("--kinds", default="Tt", help="nm symbol kinds to keep (letters)")
    parser.add_argument("--prefix", default="", help="put before every constant's name")
    parser.add_argument("--namespace", default="", help="C++ namespace around the constants")
    parser.add_argument("nm_output")
    parser.add_argument("header")
    args = parser.parse_args()

    values = {}
    with open(args.nm_output) as f:
        for number, row in enumerate(f, 1):
            parts = row.split()
            if len(parts) != 3:
                continue  # undefined symbols have no value
            value, kind, name = parts
            if kind not in args.kinds or name in values:
                continue
            if not re.fullmatch(r"[A-Za-z_][A-Za-z0-9_]*", name):
                sys.exit(f"syms.py: {args.nm_output}:{number}: symbol {name!r} is no C++ name")
            values[name] = int(value, 16)

    lines = ["// Generated from the guest program's symbols.", "#pragma once", "#include <cstdint>"]
    if args.namespace:
        lines.append(f"namespace {args.namespace} {{")
    for name in sorted(values):
        lines.append(f"inline constexpr uint32_t {args.prefix}{name} = 0x{values[name]:08x}u;")
    if args.namespace:
        lines.append(f"}}  // namespace {args.namespace}")
    with open(args.header, "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
