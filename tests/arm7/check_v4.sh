#!/bin/sh
# check_v4.sh OBJDUMP ELF STAMP: fails when the program holds an instruction
# the sound CPU does not have (halfword transfers, BX, BLX), with any condition.
set -e
found=$("$1" -d "$2" | awk -F'\t' 'NF >= 3 { split($3, m, " "); print m[1] "\t" $0 }' |
        grep -E '^(ldrh|strh|bx|blx)(eq|ne|cs|cc|mi|pl|vs|vc|hi|ls|ge|lt|gt|le)?[[:space:]]' || true)
if [ -n "$found" ]; then
  echo "$2 holds instructions the sound CPU does not have:" >&2
  echo "$found" | head -5 >&2
  exit 1
fi
touch "$3"
