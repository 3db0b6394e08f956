#!/bin/sh
# check_v4.sh OBJDUMP ELF STAMP: fails when the program holds an instruction
# the sound CPU does not have (halfword transfers, BX, BLX).
set -e
found=$("$1" -d "$2" | grep -E '[[:space:]](ldrh|strh|bx|blx)[a-z]*[[:space:]]' || true)
if [ -n "$found" ]; then
  echo "$2 holds instructions the sound CPU does not have:" >&2
  echo "$found" | head -5 >&2
  exit 1
fi
touch "$3"
