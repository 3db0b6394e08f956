#!/usr/bin/env python3
"""disckit: makes small disc images from nothing copyrighted, for tests.

A disc holds an ISO9660 data track built with genisoimage (the boot file and any
extra files), a boot header in the track's first sector naming the boot file
(bytes 0x60-0x6F), PCM audio tracks, and a GDI or CUE sheet. Data sectors are
written as 2048-byte user data, as raw 2352-byte mode-1 or mode-2 (form 1)
sectors with sync, header, EDC and ECC, or as 2336-byte mode-2 sectors.

Usage:
  disckit.py gdi OUTDIR --exe FILE [options]    write OUTDIR/disc.gdi and its track files
  disckit.py cue OUTDIR --exe FILE [options]    write OUTDIR/disc.cue and its track files
  disckit.py exe FILE SIZE [SEED]               write SIZE deterministic pseudo-random bytes
  disckit.py check FILE SECTOR_SIZE FIRST_LBA   check sync, header, EDC and ECC of raw sectors

Options of gdi and cue:
  --exe FILE            the boot executable (required)
  --boot-name NAME      name written in the boot header (default 1ST_READ.BIN; the file
                        is stored on the disc under this name, upper-cased)
  --layout gdrom|cd     gdrom (default): track 1 data at LBA 0, track 2 audio at 450,
                        track 3 data at 45000. cd: track 1 audio at LBA 0, track 2 data
                        at 11702.
  --format F            data sectors: mode1 (2048 bytes), mode1-raw (2352, default),
                        mode2 (2336), mode2-raw (2352, user data at 24; CUE only)
  --iso-lba absolute|relative
                        absolute (default): the file system's sector numbers are disc
                        LBAs (genisoimage -C 0,START); relative: they count from the
                        track's first sector
  --audio-frames N      sectors of each audio track (default 300)
  --extra FILE          another file for the data track's root directory (repeatable)
  --single-file         (cue) keep every track in one file, disc.bin
  --name NAME           base name of the sheet (default disc)

Every disc also gets OUTDIR/manifest.txt, one line per track:
  track NUMBER START COUNT SECTOR_SIZE DATA RAW_MODE2 FILE OFFSET
(OFFSET: byte position in FILE of the sector at START), then
  boot NAME SHA1 LENGTH
  iso FILE START ABSOLUTE       (the data track's 2048-byte image, kept for checks)
  layout gdrom|cd
Audio sectors carry their disc LBA in their first four bytes (little-endian) and a
tone after it; sectors in the pregap stored in a CUE track file are silent.
"""

import argparse
import hashlib
import math
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile

SECTOR = 2352
USER = 2048

# Every disc is made as of one fixed moment, so a disc depends only on its inputs.
FIXED_TIME = 946684800  # 2000-01-01 00:00:00 UTC
FIXED_PVD_DATE = b"2000010100000000" + bytes([0])

# ---------------------------------------------------------------- EDC and ECC

_EDC_LUT = []
for _i in range(256):
    _e = _i
    for _ in range(8):
        _e = (_e >> 1) ^ (0xD8018001 if _e & 1 else 0)
    _EDC_LUT.append(_e)

_ECC_F = [0] * 256
_ECC_B = [0] * 256
for _i in range(256):
    _j = (_i << 1) ^ (0x11D if _i & 0x80 else 0)
    _ECC_F[_i] = _j & 0xFF
    _ECC_B[_i ^ _ECC_F[_i]] = _i


def edc(data):
    e = 0
    lut = _EDC_LUT
    for b in data:
        e = (e >> 8) ^ lut[(e ^ b) & 0xFF]
    return e


def _ecc_block(src, major_count, minor_count, major_mult, minor_inc):
    size = major_count * minor_count
    out = bytearray(major_count * 2)
    for major in range(major_count):
        index = (major >> 1) * major_mult + (major & 1)
        a = b = 0
        for _ in range(minor_count):
            t = src[index]
            index += minor_inc
            if index >= size:
                index -= size
            a ^= t
            b ^= t
            a = _ECC_F[a]
        a = _ECC_B[_ECC_F[a] ^ b]
        out[major] = a
        out[major + major_count] = a ^ b
    return out


def fill_ecc(sector):
    """P and Q parity of bytes 12-2075 into 2076-2351 (ECMA-130)."""
    p = _ecc_block(sector[12:12 + 2064], 86, 24, 2, 86)
    sector[2076:2076 + 172] = p
    q = _ecc_block(sector[12:12 + 2236], 52, 43, 86, 88)
    sector[2248:2248 + 104] = q


def bcd(v):
    return ((v // 10) << 4) | (v % 10)


def msf_header(lba, mode):
    fad = lba + 150
    return bytes([bcd(fad // 4500), bcd((fad // 75) % 60), bcd(fad % 75), mode])


SYNC = b"\x00" + b"\xff" * 10 + b"\x00"


def mode1_sector(lba, user):
    s = bytearray(SECTOR)
    s[0:12] = SYNC
    s[12:16] = msf_header(lba, 1)
    s[16:2064] = user
    s[2064:2068] = struct.pack("<I", edc(s[0:2064]))
    fill_ecc(s)
    return bytes(s)


def mode2_form1_sector(lba, user, subheader=b"\x00\x00\x08\x00"):
    s = bytearray(SECTOR)
    s[0:12] = SYNC
    s[16:20] = subheader
    s[20:24] = subheader
    s[24:2072] = user
    s[2072:2076] = struct.pack("<I", edc(s[16:2072]))
    # The header takes no part in a mode-2 sector's parity.
    fill_ecc(s)
    s[12:16] = msf_header(lba, 2)
    return bytes(s)


# An independent check of the parity: syndromes over GF(2^8) from log tables.
_EXP = [0] * 512
_LOG = [0] * 256
_x = 1
for _i in range(255):
    _EXP[_i] = _x
    _LOG[_x] = _i
    _x <<= 1
    if _x & 0x100:
        _x ^= 0x11D
for _i in range(255, 512):
    _EXP[_i] = _EXP[_i - 255]


def _gf_mul(a, b):
    if a == 0 or b == 0:
        return 0
    return _EXP[_LOG[a] + _LOG[b]]


def _syndromes_zero(word):
    n = len(word)
    s0 = 0
    s1 = 0
    for k, v in enumerate(word):
        s0 ^= v
        s1 ^= _gf_mul(v, _EXP[(n - 1 - k) % 255])
    return s0 == 0 and s1 == 0


def parity_ok(area):
    """area: the 2340 bytes from the header to the end of the sector."""
    for m in range(86):
        if not _syndromes_zero([area[m + 86 * k] for k in range(26)]):
            return False
    for m in range(52):
        base = (m >> 1) * 86 + (m & 1)
        word = [area[(base + 88 * k) % 2236] for k in range(43)]
        word += [area[2236 + m], area[2236 + 52 + m]]
        if not _syndromes_zero(word):
            return False
    return True


def check_raw_sector(s, lba):
    """Returns None when the sector is a sound mode-1 or mode-2 form-1 sector at lba."""
    if s[0:12] != SYNC:
        return "bad sync"
    mode = s[15]
    if s[12:15] != msf_header(lba, mode)[0:3]:
        return "header address %s, expected LBA %d" % (s[12:15].hex(), lba)
    if mode == 1:
        if struct.unpack("<I", s[2064:2068])[0] != edc(s[0:2064]):
            return "bad EDC"
        if not parity_ok(s[12:]):
            return "bad ECC"
    elif mode == 2:
        if struct.unpack("<I", s[2072:2076])[0] != edc(s[16:2072]):
            return "bad EDC"
        area = bytearray(s[12:])
        area[0:4] = b"\0\0\0\0"
        if not parity_ok(area):
            return "bad ECC"
    else:
        return "mode %d" % mode
    return None


# ---------------------------------------------------------------- sectors


def encode_data_sector(fmt, lba, user):
    if fmt == "mode1":
        return bytes(user)
    if fmt == "mode1-raw":
        return mode1_sector(lba, user)
    if fmt == "mode2-raw":
        return mode2_form1_sector(lba, user)
    if fmt == "mode2":
        return mode2_form1_sector(lba, user)[16:]
    raise SystemExit("disckit: unknown format " + fmt)


FORMAT_SIZE = {"mode1": 2048, "mode1-raw": 2352, "mode2": 2336, "mode2-raw": 2352}
CUE_MODE = {"mode1": "MODE1/2048", "mode1-raw": "MODE1/2352", "mode2": "MODE2/2336",
            "mode2-raw": "MODE2/2352"}


def audio_sector(lba):
    s = bytearray(SECTOR)
    struct.pack_into("<I", s, 0, lba & 0xFFFFFFFF)
    base = lba * 588
    for i in range(1, 588):
        t = (base + i) / 44100.0
        left = int(6000 * math.sin(2 * math.pi * 440.0 * t))
        right = int(6000 * math.sin(2 * math.pi * 660.0 * t))
        struct.pack_into("<hh", s, 4 * i, left, right)
    return bytes(s)


def make_iso(files, boot_name, start, absolute, label):
    """An ISO9660 image (2048-byte sectors) whose first sector is the boot header."""
    tmp = tempfile.mkdtemp(prefix="disckit")
    try:
        root = os.path.join(tmp, "root")
        os.mkdir(root)
        for name, src in files:
            shutil.copyfile(src, os.path.join(root, name))
            os.utime(os.path.join(root, name), (FIXED_TIME, FIXED_TIME))
        os.utime(root, (FIXED_TIME, FIXED_TIME))
        header = bytearray(16 * USER)
        header[0:16] = b"KAVRI TEST DISC "
        nb = boot_name.encode("ascii")
        if len(nb) > 16:
            raise SystemExit("disckit: boot name longer than 16 characters: " + boot_name)
        header[0x60:0x70] = nb.ljust(16, b" ")
        sysarea = os.path.join(tmp, "sysarea.bin")
        with open(sysarea, "wb") as f:
            f.write(header)
        out = os.path.join(tmp, "track.iso")
        cmd = ["genisoimage", "-quiet", "-V", label, "-l", "-G", sysarea, "-o", out]
        if absolute:
            cmd += ["-C", "0,%d" % start]
        cmd.append(root)
        subprocess.run(cmd, check=True, stderr=subprocess.DEVNULL)
        with open(out, "rb") as f:
            data = bytearray(f.read())
        # The primary volume descriptor's four dates are the time of the run:
        # fix them so that the same inputs always give the same disc.
        pvd = 16 * USER
        for at in (813, 830, 847, 864):
            data[pvd + at:pvd + at + 17] = FIXED_PVD_DATE
        data = bytes(data)
    finally:
        shutil.rmtree(tmp)
    # Tracks are at least 300 sectors long.
    if len(data) < 300 * USER:
        data += bytes(300 * USER - len(data))
    return data


# ---------------------------------------------------------------- discs


class TrackPlan:
    def __init__(self, number, start, data, sectors, fmt, iso=None, iso_absolute=False,
                 high_density=False, pregap_in_file=0):
        self.number = number
        self.start = start
        self.data = data
        self.sectors = sectors          # list of stored sectors from start
        self.fmt = fmt
        self.iso = iso
        self.iso_absolute = iso_absolute
        self.high_density = high_density
        self.pregap_in_file = pregap_in_file   # silent sectors stored before start (CUE)

    @property
    def sector_size(self):
        return FORMAT_SIZE[self.fmt] if self.data else SECTOR

    @property
    def raw_mode2(self):
        return 1 if self.data and self.fmt == "mode2-raw" else 0


def data_track(number, start, fmt, iso, absolute, high_density=False):
    sectors = []
    for k in range(len(iso) // USER):
        sectors.append(encode_data_sector(fmt, start + k, iso[k * USER:(k + 1) * USER]))
    return TrackPlan(number, start, True, sectors, fmt, iso=iso, iso_absolute=absolute,
                     high_density=high_density)


def audio_track(number, start, frames, pregap_in_file=0, high_density=False):
    return TrackPlan(number, start, False, [audio_sector(start + k) for k in range(frames)],
                     "audio", high_density=high_density, pregap_in_file=pregap_in_file)


def plan_disc(args):
    files = [(args.boot_name.upper(), args.exe)]
    for extra in args.extra or []:
        files.append((os.path.basename(extra).upper(), extra))
    absolute = args.iso_lba == "absolute"
    tracks = []
    if args.layout == "gdrom":
        readme = tempfile.NamedTemporaryFile(delete=False, suffix=".TXT")
        readme.write(b"This disc was made by disckit for tests.\n")
        readme.close()
        try:
            low = make_iso([("README.TXT", readme.name)], args.boot_name, 0, absolute, "KAVRI_LOW")
        finally:
            os.unlink(readme.name)
        t1 = data_track(1, 0, args.format, low, absolute)
        tracks.append(t1)
        t2_start = len(t1.sectors) + 150
        tracks.append(audio_track(2, t2_start, args.audio_frames, pregap_in_file=150))
        high = make_iso(files, args.boot_name, 45000, absolute, "KAVRI")
        tracks.append(data_track(3, 45000, args.format, high, absolute, high_density=True))
    else:
        tracks.append(audio_track(1, 0, args.audio_frames))
        game = make_iso(files, args.boot_name, 11702, absolute, "KAVRI")
        tracks.append(data_track(2, 11702, args.format, game, absolute))
    return tracks


def write_manifest(outdir, tracks, placed, args):
    with open(args.exe, "rb") as f:
        exe = f.read()
    lines = []
    for t, (fname, offset) in zip(tracks, placed):
        lines.append("track %d %d %d %d %d %d %s %d" % (
            t.number, t.start, len(t.sectors), t.sector_size, 1 if t.data else 0, t.raw_mode2,
            fname, offset))
    lines.append("boot %s %s %d" % (args.boot_name, hashlib.sha1(exe).hexdigest(), len(exe)))
    boot = [t for t in tracks if t.data][-1]
    with open(os.path.join(outdir, "data.iso"), "wb") as f:
        f.write(boot.iso)
    lines.append("iso data.iso %d %d" % (boot.start, 1 if boot.iso_absolute else 0))
    lines.append("layout %s" % args.layout)
    with open(os.path.join(outdir, "manifest.txt"), "w") as f:
        f.write("\n".join(lines) + "\n")


def write_gdi(outdir, args):
    if args.format == "mode2-raw":
        raise SystemExit("disckit: a GDI sheet cannot describe raw mode-2 sectors; use cue")
    tracks = plan_disc(args)
    placed = []
    lines = ["%d" % len(tracks)]
    for t in tracks:
        fname = "track%02d.%s" % (t.number, "bin" if t.data or t.sector_size != SECTOR else "raw")
        with open(os.path.join(outdir, fname), "wb") as f:
            for s in t.sectors:
                f.write(s)
        lines.append("%d %d %d %d %s 0" % (t.number, t.start, 4 if t.data else 0, t.sector_size, fname))
        placed.append((fname, 0))
    with open(os.path.join(outdir, args.name + ".gdi"), "w") as f:
        f.write("\n".join(lines) + "\n")
    write_manifest(outdir, tracks, placed, args)


def msf(frames):
    return "%02d:%02d:%02d" % (frames // 4500, (frames // 75) % 60, frames % 75)


def write_cue(outdir, args):
    tracks = plan_disc(args)
    placed = []
    lines = []
    running = 0          # where the CUE's layout puts the next track
    high = False
    single = args.single_file
    bin_name = args.name + ".bin"
    single_pos = 0       # frame position within the single file
    single_bytes = 0
    if single:
        lines.append('FILE "%s" BINARY' % bin_name)
        out = open(os.path.join(outdir, bin_name), "wb")
    for t in tracks:
        if t.high_density and not high:
            lines.append("REM HIGH-DENSITY AREA")
            high = True
            running = 45000
        size = t.sector_size
        if not single:
            fname = "track%02d.bin" % t.number
            lines.append('FILE "%s" BINARY' % fname)
            f = open(os.path.join(outdir, fname), "wb")
            pos = 0
            nbytes = 0
        else:
            fname, f, pos, nbytes = bin_name, out, single_pos, single_bytes
        mode = "AUDIO" if not t.data else CUE_MODE[t.fmt]
        lines.append("  TRACK %02d %s" % (t.number, mode))
        gap = t.start - running - t.pregap_in_file
        if gap < 0:
            raise SystemExit("disckit: track %d overlaps the one before it" % t.number)
        if gap:
            lines.append("    PREGAP %s" % msf(gap))
        if t.pregap_in_file:
            lines.append("    INDEX 00 %s" % msf(pos))
            f.write(bytes(size) * t.pregap_in_file)
            nbytes += size * t.pregap_in_file
        lines.append("    INDEX 01 %s" % msf(pos + t.pregap_in_file))
        placed.append((fname, nbytes))
        for s in t.sectors:
            f.write(s)
        nbytes += size * len(t.sectors)
        frames = t.pregap_in_file + len(t.sectors)
        running = t.start + len(t.sectors)
        if single:
            single_pos = pos + frames
            single_bytes = nbytes
        else:
            f.close()
    if single:
        out.close()
    with open(os.path.join(outdir, args.name + ".cue"), "w") as f:
        f.write("\n".join(lines) + "\n")
    write_manifest(outdir, tracks, placed, args)


def write_exe(path, size, seed):
    rng = random.Random(seed)
    with open(path, "wb") as f:
        f.write(bytes(rng.getrandbits(8) for _ in range(size)))


def check_file(path, sector_size, first_lba):
    with open(path, "rb") as f:
        data = f.read()
    bad = 0
    for k in range(len(data) // sector_size):
        s = data[k * sector_size:(k + 1) * sector_size]
        if sector_size == 2336:
            s = SYNC + msf_header(first_lba + k, 2) + s
        why = check_raw_sector(s, first_lba + k)
        if why:
            print("%s: sector %d (LBA %d): %s" % (path, k, first_lba + k, why))
            bad += 1
    print("%s: %d sectors, %d bad" % (path, len(data) // sector_size, bad))
    return 1 if bad else 0


def main(argv):
    p = argparse.ArgumentParser(prog="disckit.py", description="makes small test discs")
    sub = p.add_subparsers(dest="cmd", required=True)
    for kind in ("gdi", "cue"):
        q = sub.add_parser(kind)
        q.add_argument("outdir")
        q.add_argument("--exe", required=True)
        q.add_argument("--boot-name", default="1ST_READ.BIN")
        q.add_argument("--layout", choices=["gdrom", "cd"], default="gdrom")
        q.add_argument("--format", choices=sorted(FORMAT_SIZE), default="mode1-raw")
        q.add_argument("--iso-lba", choices=["absolute", "relative"], default="absolute")
        q.add_argument("--audio-frames", type=int, default=300)
        q.add_argument("--extra", action="append")
        q.add_argument("--name", default="disc")
        if kind == "cue":
            q.add_argument("--single-file", action="store_true")
    q = sub.add_parser("exe")
    q.add_argument("file")
    q.add_argument("size", type=int)
    q.add_argument("seed", type=int, nargs="?", default=1)
    q = sub.add_parser("check")
    q.add_argument("file")
    q.add_argument("sector_size", type=int, choices=[2336, 2352])
    q.add_argument("first_lba", type=int)
    a = p.parse_args(argv)
    if a.cmd == "exe":
        write_exe(a.file, a.size, a.seed)
        return 0
    if a.cmd == "check":
        return check_file(a.file, a.sector_size, a.first_lba)
    os.makedirs(a.outdir, exist_ok=True)
    if a.cmd == "gdi":
        write_gdi(a.outdir, a)
    else:
        write_cue(a.outdir, a)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
