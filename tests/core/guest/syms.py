#!/usr/bin/env python3
"""Turns `nm` output of a guest object into a header of address constants."""
import sys

src, out, prefix = sys.argv[1], sys.argv[2], sys.argv[3]
lines = []
for text in open(src):
    parts = text.split()
    if len(parts) == 3 and parts[1] in "Tt":
        lines.append(f"inline constexpr uint32_t {prefix}{parts[2]} = 0x{int(parts[0], 16):08x}u;")
with open(out, "w") as f:
    f.write("// Generated from the guest object's symbols.\n#pragma once\n#include <cstdint>\n")
    f.write("\n".join(sorted(lines)) + "\n")
