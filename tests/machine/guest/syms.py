"""Turns `nm` output into a header of constexpr addresses, one per global symbol."""
import sys

src, dst = sys.argv[1], sys.argv[2]
lines = ["// Generated from the test title's symbol table.", "#pragma once", "#include <cstdint>",
         "namespace kavri::test::title {"]
seen = set()
for row in open(src):
    parts = row.split()
    if len(parts) != 3 or parts[2] in seen:
        continue
    value, kind, name = parts
    if kind not in "TtAaDdBb":
        continue
    seen.add(name)
    lines.append(f"inline constexpr uint32_t {name} = 0x{int(value, 16):08x}u;")
lines.append("}  // namespace kavri::test::title")
open(dst, "w").write("\n".join(lines) + "\n")
