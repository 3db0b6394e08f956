#!/usr/bin/env bash
# Makes the CHD test files with chdman (MAME's tools), from discs of the disc
# fixture kit and from generated raw data. Usage: make_fixtures.sh OUTDIR KIT
# The last thing written is OUTDIR/done.
set -euo pipefail
out=$1
kit=$2
here=$(cd "$(dirname "$0")" && pwd)
py=${PYTHON:-python3}
rm -rf "$out"
mkdir -p "$out"
cd "$out"

cd_chd() {  # source output codecs [hunk size]
  local args=(createcd -f -i "$1" -o "$2" -c "$3")
  if [ $# -ge 4 ]; then args+=(-hs "$4"); fi
  chdman "${args[@]}" > "$2.log" 2>&1 || { cat "$2.log"; exit 1; }
}

# Discs from the kit: a GD-ROM by GDI sheet (raw mode-1 and 2048-byte data
# tracks), a GD-ROM by CUE sheet (its audio pregap stored in the track file),
# a CD by CUE sheet with a raw mode-2 data track after a long pregap.
"$py" "$kit" exe exe.bin 70001 7
"$py" "$kit" gdi gd_gdi --exe exe.bin --layout gdrom --format mode1-raw --audio-frames 500
"$py" "$kit" gdi gd_2048 --exe exe.bin --layout gdrom --format mode1
"$py" "$kit" cue gd_cue --exe exe.bin --layout gdrom --format mode1-raw --audio-frames 500
"$py" "$kit" cue cd_cue --exe exe.bin --layout cd --format mode2-raw

for c in none cdzl cdlz cdfl; do cd_chd gd_gdi/disc.gdi gd_gdi_$c.chd $c; done
cd_chd gd_gdi/disc.gdi gd_gdi_big.chd cdlz,cdzl,cdfl 97920
cd_chd gd_2048/disc.gdi gd_2048.chd cdlz,cdzl,cdfl
cd_chd gd_cue/disc.cue gd_cue.chd cdlz,cdzl,cdfl
cd_chd cd_cue/disc.cue cd_cue.chd cdzl
cd_chd cd_cue/disc.cue cd_cue_big.chd cdlz,cdzl,cdfl 97920

# Plain codecs over mixed data, one codec at a time and all together.
"$py" "$here/make_frames.py" mixed mixed.bin 1000000
for c in none zlib lzma flac zlib,lzma,flac huff; do
  chdman createraw -f -i mixed.bin -o "raw_${c//,/_}.chd" -hs 8192 -us 512 -c "$c" > raw.log 2>&1 || { cat raw.log; exit 1; }
done

# Frames that name themselves, with hand-written track metadata.
"$py" "$here/make_frames.py" frames frames.bin 1064
chdman createraw -f -i frames.bin -o frames.chd -hs 9792 -us 2448 -c none > raw.log 2>&1
chdman createraw -f -i frames.bin -o hunk2048.chd -hs 2048 -us 2048 -c none -ib 204800 > raw.log 2>&1
chdman createraw -f -i frames.bin -o hunk4096.chd -hs 4096 -us 2048 -c none -ib 204800 > raw.log 2>&1

"$py" "$here/make_frames.py" frames small.bin 16
chdman createraw -f -i small.bin -o small.chd -hs 9792 -us 2448 -c none > raw.log 2>&1

# meta NAME TAG ENTRY...: frames.chd with these entries, compressed with zlib.
# small NAME TAG ENTRY...: small.chd with these entries, left uncompressed
# (chdman cannot copy a file whose track list it cannot read).
add_entries() {  # file tag entry...
  local file=$1 tag=$2
  shift 2
  local i=0
  for text in "$@"; do
    chdman addmeta -i "$file" -t "$tag" -ix $i -vt "$text" > raw.log 2>&1 || { cat raw.log; exit 1; }
    i=$((i + 1))
  done
}
small() {
  local name=$1
  shift
  cp small.chd "$name.chd"
  add_entries "$name.chd" "$@"
}
meta() {
  local name=$1 tag=$2
  shift 2
  cp frames.chd "$name.raw.chd"
  add_entries "$name.raw.chd" "$tag" "$@"
  # Metadata can only be added to an uncompressed file; compress it afterwards.
  chdman copy -f -i "$name.raw.chd" -o "$name.chd" -c zlib > raw.log 2>&1 || { cat raw.log; exit 1; }
  rm "$name.raw.chd"
}
meta m_layout CHT2 \
  "TRACK:1 TYPE:MODE1_RAW SUBTYPE:NONE FRAMES:300 PREGAP:0 PGTYPE:MODE1 PGSUB:NONE POSTGAP:0" \
  "TRACK:2 TYPE:AUDIO SUBTYPE:NONE FRAMES:750 PREGAP:0 PGTYPE:MODE1 PGSUB:NONE POSTGAP:0" \
  "TRACK:3 TYPE:MODE1_RAW SUBTYPE:NONE FRAMES:10 PREGAP:0 PGTYPE:MODE1 PGSUB:NONE POSTGAP:0"
meta m_gaps CHT2 \
  "TRACK:3 TYPE:MODE1_RAW SUBTYPE:NONE FRAMES:5 PREGAP:3 PGTYPE:MODE1 PGSUB:NONE POSTGAP:0" \
  "TRACK:1 TYPE:MODE1 SUBTYPE:NONE FRAMES:10 PREGAP:0 PGTYPE:MODE1 PGSUB:NONE POSTGAP:2" \
  "TRACK:2 TYPE:AUDIO SUBTYPE:NONE FRAMES:20 PREGAP:8 PGTYPE:VAUDIO PGSUB:NONE POSTGAP:0"
meta m_chgd CHGD \
  "TRACK:1 TYPE:MODE1_RAW SUBTYPE:NONE FRAMES:12 PAD:5 PREGAP:0 PGTYPE:MODE1 PGSUB:NONE POSTGAP:0" \
  "TRACK:2 TYPE:AUDIO SUBTYPE:NONE FRAMES:8 PAD:0 PREGAP:0 PGTYPE:MODE1 PGSUB:NONE POSTGAP:0" \
  "TRACK:3 TYPE:MODE2_RAW SUBTYPE:NONE FRAMES:7 PAD:3 PREGAP:0 PGTYPE:MODE1 PGSUB:NONE POSTGAP:0"
meta m_chgt CHGT \
  "TRACK:1 TYPE:MODE1_RAW SUBTYPE:NONE FRAMES:4 PAD:0 PREGAP:0 PGTYPE:MODE1 PGSUB:NONE POSTGAP:0" \
  "TRACK:2 TYPE:AUDIO SUBTYPE:NONE FRAMES:4 PAD:0 PREGAP:0 PGTYPE:MODE1 PGSUB:NONE POSTGAP:0"
small m_chtr CHTR "TRACK:1 TYPE:MODE2 SUBTYPE:NONE FRAMES:8" "TRACK:0 TYPE:AUDIO FRAMES:8" "junk words TRACK:2 TYPE:AUDIO FRAMES:4 TRACK:3"
small m_bad_number CHT2 "TRACK:1 TYPE:MODE1 FRAMES:x8"
small m_huge_number CHT2 "TRACK:1 TYPE:MODE1 FRAMES:4294967296"
small m_unknown_type CHT2 "TRACK:1 TYPE:MODE1/2352 FRAMES:8"
small m_form2 CHT2 "TRACK:1 TYPE:MODE2_FORM2 FRAMES:8"
small m_twice CHT2 "TRACK:1 TYPE:MODE1 FRAMES:8" "TRACK:1 TYPE:AUDIO FRAMES:8"
small m_past_end CHT2 "TRACK:1 TYPE:MODE1 FRAMES:10" "TRACK:2 TYPE:MODE1 FRAMES:5"
small m_no_tracks CHT2 "TRACK:0 TYPE:MODE1 FRAMES:8" "TYPE:MODE1 FRAMES:8"
rm -f raw.log
touch done
