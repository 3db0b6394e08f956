#!/usr/bin/env python3
"""Puts the translated title's executable on discs, for the runs from a disc.

Usage: title_discs.py CONFIG OUTDIR KIT MAKE_CDI CHDMAN

CONFIG is the title's game configuration; its binary.path (relative to the
file's folder) names the executable. Writes into OUTDIR:
  gdi/      a GD-ROM disc by the fixture kit (GDI sheet, raw mode-1 data tracks)
  title.chd that disc through chdman createcd
  title.cdi that disc through kavri_make_cdi (tracks 1-2 in session 1, 3 in 2)
  done      written last; done.d lists the executable for the build's depfile
"""

import os
import shutil
import subprocess
import sys
import tomllib


def run(cmd, log):
    with open(log, "w") as out:
        if subprocess.call(cmd, stdout=out, stderr=subprocess.STDOUT) != 0:
            with open(log) as f:
                sys.stderr.write(f.read())
            raise SystemExit("title_discs: failed: " + " ".join(cmd))


def main(argv):
    if len(argv) != 6:
        raise SystemExit(__doc__)
    config, outdir, kit, make_cdi, chdman = argv[1:]
    with open(config, "rb") as f:
        game = tomllib.load(f)
    exe = os.path.join(os.path.dirname(os.path.abspath(config)), game["binary"]["path"])
    if not os.path.isfile(exe):
        raise SystemExit("title_discs: the title's executable %s does not exist" % exe)

    shutil.rmtree(outdir, ignore_errors=True)
    os.makedirs(outdir)
    gdi = os.path.join(outdir, "gdi")
    run([sys.executable, kit, "gdi", gdi, "--exe", exe], os.path.join(outdir, "kit.log"))
    run([chdman, "createcd", "-f", "-i", os.path.join(gdi, "disc.gdi"),
         "-o", os.path.join(outdir, "title.chd")], os.path.join(outdir, "chdman.log"))

    tracks = []
    with open(os.path.join(gdi, "manifest.txt")) as f:
        for line in f:
            w = line.split()
            if w and w[0] == "track":
                tracks.append(w)
    if [int(t[1]) for t in tracks] != [1, 2, 3]:
        raise SystemExit("title_discs: expected the kit's three GD-ROM tracks")
    specs = []
    for number, start, _count, size, data, _raw, name, offset in (t[1:] for t in tracks):
        if size != "2352" or offset != "0":
            raise SystemExit("title_discs: expected raw track files from their start")
        session = 2 if int(start) >= 45000 else 1
        mode = 1 if data == "1" else 0
        specs.append("%d,%d,2,%s,0,%s" % (session, mode, start, os.path.join(gdi, name)))
    run([make_cdi, os.path.join(outdir, "title.cdi"), "6"] + specs,
        os.path.join(outdir, "cdi.log"))

    done = os.path.join(outdir, "done")
    with open(done + ".d", "w") as f:
        f.write("%s: %s\n" % (done.replace(" ", "\\ "), exe.replace(" ", "\\ ")))
    with open(done, "w") as f:
        f.write(exe + "\n")


if __name__ == "__main__":
    main(sys.argv)
