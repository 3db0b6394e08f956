#!/usr/bin/env bash
# Writes the fuzz targets' seed inputs into OUTDIR/<target>/, from the test
# fixtures: the fixture kit's GDI and CUE sheets, CHD files that chdman makes
# from small kit-style discs, the tests' CHD and CDI writers (through
# kavri_fuzz_seeds), and the configuration files in the tree.
# Usage: make_seeds.sh OUTDIR SOURCE_DIR SEEDS_TOOL. The last thing written is
# OUTDIR/done.
set -euo pipefail
out=$1
src=$2
tool=$3
py=${PYTHON:-python3}
kit=$src/tests/media/disckit.py
rm -rf "$out"
mkdir -p "$out"/{gdi,cue,chd,cdi,config,recording,flash,card,display_list,bindings}
work=$out/work
mkdir -p "$work"

# Sheets of every layout and sector format the kit writes.
"$py" "$kit" exe "$work/exe.bin" 3000 5
n=0
for kind in gdi cue; do
  for opts in "--layout gdrom --format mode1-raw" "--layout gdrom --format mode1 --iso-lba relative" \
              "--layout cd --format mode2" "--layout cd --format mode2-raw" "--layout gdrom --format mode2"; do
    if [ "$kind" = gdi ] && [ "${opts#*mode2-raw}" != "$opts" ]; then continue; fi
    n=$((n + 1))
    "$py" "$kit" "$kind" "$work/$kind$n" --exe "$work/exe.bin" $opts --audio-frames 4 > /dev/null
    cp "$work/$kind$n/disc.$kind" "$out/$kind/kit$n.$kind"
  done
done
"$py" "$kit" cue "$work/single" --exe "$work/exe.bin" --layout gdrom --format mode2 --single-file \
  --audio-frames 4 > /dev/null
cp "$work/single/disc.cue" "$out/cue/kit_single.cue"

# CHD files from a disc of a few sectors per track, with each codec.
printf 'FILE "a.bin" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n'\
'FILE "b.bin" BINARY\n  TRACK 02 AUDIO\n    INDEX 01 00:00:00\n' > "$work/small.cue"
"$py" - "$work/a.bin" "$work/b.bin" <<'PY'
import sys
with open(sys.argv[1], "wb") as f:
    f.write(bytes((i * 7 + 3) & 255 for i in range(2352 * 32)))
with open(sys.argv[2], "wb") as f:
    f.write(bytes((i * 13) & 255 for i in range(2352 * 16)))
PY
# (chdman refuses some sizes with a "compression error"; these it takes.)
for c in cdzl cdlz cdfl; do
  chdman createcd -f -i "$work/small.cue" -o "$out/chd/small_$c.chd" -c "$c" > "$work/chdman.log" 2>&1 \
    || { cat "$work/chdman.log"; exit 1; }
done
head -c 16384 "$work/a.bin" > "$work/raw.bin"
for c in zlib lzma flac huff; do
  chdman createraw -f -i "$work/raw.bin" -o "$out/chd/raw_$c.chd" -hs 4096 -us 512 -c "$c" \
    > "$work/chdman.log" 2>&1 || { cat "$work/chdman.log"; exit 1; }
done

# The configurations in the tree.
cp "$src/games/testbed/testbed.toml" "$out/config/"
for f in "$src"/bench/*.toml; do cp "$f" "$out/config/bench_$(basename "$f")"; done

# The rest from the project's own writers.
"$tool" "$out"
rm -rf "$work"
touch "$out/done"
