"""The sound and picture hot paths for bench/bench.py: runs kavri-avbench
(bench/av) for the voice mixer, the effects DSP, texture decoding and the
renderer, and prints their section of the table and their targets.

Each kavri-avbench case repeats from the same start inside one process and
prints a line per repeat with its wall time, its processor time and a hash of
what it produced; the hashes of a case's repeats must agree. Figures are from
the wall clock: the best repeat, with the range over the repeats beside it.
The renderer draws the test title's scene, dumped from a run of the test
title with --dump-ta, on lavapipe.
"""
import os
import re
import subprocess
import sys
import tempfile

# The targets, printed beside the figures (they are no timed tests).
TARGET_MIXER_REAL_TIME = 20  # 64 voices keyed, seconds of audio per host second on one core
TARGET_MIXER_CASE = "pcm16-filtered"

LAVAPIPE_ICD = "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json"

MIXER_CASES = {
    "pcm16-filtered": "64 voices, 16-bit PCM, filter and both LFOs",
    "adpcm-filtered": "64 voices, 4-bit ADPCM, filter and both LFOs",
    "pcm8-plain": "64 voices, 8-bit PCM, no filter, no LFO",
    "pcm16-filtered+dsp": "64 voices, 16-bit PCM, filtered, and the DSP",
}


class AvError(Exception):
    pass


def add_arguments(p):
    p.add_argument("--av-bench", default="", help="kavri-avbench (bench/av), built by scripts/bench")
    p.add_argument("--av-repeats", type=int, default=5, help="repeats of every sound, texture and render case")
    p.add_argument("--av-seconds", type=float, default=10.0, help="audio per mixer or DSP repeat")
    p.add_argument("--av-frames", type=int, default=200, help="frames per render repeat")
    p.add_argument("--scene-program", default="", help="the test title's kavri-recomp, to dump its scene")
    p.add_argument("--scene-config", default="", help="the test title's configuration")


def parse_lines(text, kind):
    """{case name: [ {key: value} per repeat ]} of kavri-avbench's lines of `kind`."""
    cases = {}
    for line in text.splitlines():
        parts = line.split()
        if len(parts) < 2 or parts[0] != kind:
            continue
        fields = {}
        for item in parts[2:]:
            key, _, value = item.partition("=")
            fields[key] = value
        cases.setdefault(parts[1], []).append(fields)
    return cases


def run(program, args, env=None):
    proc = subprocess.run([program] + args, capture_output=True, text=True, env=env)
    if proc.returncode != 0:
        err = proc.stderr.strip().splitlines()
        raise AvError(f"{program} {' '.join(args)}: exit status {proc.returncode}: {err[-1] if err else ''}")
    return proc.stdout


def same_hashes(kind, cases):
    for name, repeats in cases.items():
        hashes = {r["hash"] for r in repeats}
        if len(hashes) != 1:
            raise AvError(f"{kind} {name}: the repeats produced different output ({', '.join(sorted(hashes))})")


def audio_rows(cases):
    rows = []
    for name, repeats in cases.items():
        audio = float(repeats[0]["audio"])
        walls = [float(r["wall"]) for r in repeats]
        cpus = [float(r["cpu"]) for r in repeats]
        rows.append({"name": name, "audio": audio, "wall": min(walls), "cpu": min(cpus),
                     "speed": audio / min(walls), "range": (audio / max(walls), audio / min(walls)),
                     "cpu_speed": audio / min(cpus), "repeats": len(repeats)})
    return rows


def make_scene(args, folder):
    """Dumps of the test title's two renders (to a texture, then the screen) with their video memory."""
    dumps = []
    for render in (4, 5):
        name = os.path.join(folder, f"r{render}")
        cmd = [args.scene_program, "--config", args.scene_config, "--max-seconds", "60", "--dump-ta", name,
               "--dump-ta-frame", str(render), "--dump-vram", os.path.join(folder, f"end{render}.vram")]
        proc = subprocess.run(cmd, capture_output=True, text=True)
        if proc.returncode != 0 or not os.path.exists(name + ".vram") or not os.path.exists(name + ".vram.regs"):
            raise AvError(f"{' '.join(cmd)}: exit status {proc.returncode}, no dump of render {render} with its "
                          f"video memory")
        dumps.append(name)
    return dumps


def measure(args):
    """Everything kavri-avbench measures, or None when it was not built."""
    if not args.av_bench or not os.path.exists(args.av_bench):
        return None
    common = ["--repeat", str(args.av_repeats)]
    audio = ["--seconds", str(args.av_seconds)]
    results = {}
    print("  kavri-avbench: voice mixer", file=sys.stderr, flush=True)
    mixer = parse_lines(run(args.av_bench, ["mixer"] + common + audio), "mixer")
    print("  kavri-avbench: effects DSP", file=sys.stderr, flush=True)
    dsp = parse_lines(run(args.av_bench, ["dsp"] + common + audio), "dsp")
    print("  kavri-avbench: texture decoding", file=sys.stderr, flush=True)
    textures = parse_lines(run(args.av_bench, ["textures"] + common), "texture")
    for kind, cases in (("mixer", mixer), ("dsp", dsp), ("texture", textures)):
        same_hashes(kind, cases)
    results["mixer"] = audio_rows(mixer)
    results["dsp"] = audio_rows(dsp)
    results["textures"] = []
    for name, repeats in textures.items():
        texels = int(repeats[0]["texels"])
        source = int(repeats[0]["source"])
        rates = [int(r["rounds"]) / float(r["wall"]) for r in repeats]  # textures per second
        best = max(rates)
        results["textures"].append({"name": name, "texels": texels, "mtexels": best * texels / 1e6,
                                    "out": best * texels * 4 / 1e6, "in": best * source / 1e6,
                                    "range": (min(rates) * texels * 4 / 1e6, best * texels * 4 / 1e6)})

    results["render"] = None
    if not args.scene_program or not os.path.exists(args.scene_program):
        results["render_missing"] = "the test title was not built"
        return results
    print("  kavri-avbench: renderer (dumping the test title's scene)", file=sys.stderr, flush=True)
    with tempfile.TemporaryDirectory(prefix="kavri-bench-scene") as folder:
        dumps = make_scene(args, folder)
        env = dict(os.environ, VK_ICD_FILENAMES=LAVAPIPE_ICD)
        out = run(args.av_bench, ["render"] + common + ["--frames", str(args.av_frames)] + dumps, env=env)
    render = parse_lines(out, "render")
    same_hashes("render", render)
    repeats = render.get("scene", [])
    if not repeats:
        raise AvError("kavri-avbench render printed no figures")
    frames = int(repeats[0]["frames"])
    times = [float(r["wall"]) / frames for r in repeats]
    cpus = [float(r["cpu"]) / frames for r in repeats]
    results["render"] = {"frames": frames, "strips": int(repeats[0]["strips"]), "best": min(times),
                         "range": (min(times), max(times)), "cpu": min(cpus), "first": float(repeats[0]["first"]),
                         "repeats": len(repeats)}
    return results


def print_section(results, missing_why):
    if results is None:
        print(f"sound and picture hot paths: not available ({missing_why or 'kavri-avbench was not built'})")
        return
    n = results["mixer"][0]["repeats"] if results["mixer"] else 0
    print(f"Sound, on one core: seconds of audio per host second (x real time) from the best of {n} repeats by the")
    print("wall clock, with the range over the repeats, and from this thread's processor time:")
    header = f"{'case':<46} {'audio':>7} {'best host':>10} {'x real time':>12} {'(repeats)':>13} {'x by CPU time':>14}"
    print(header)
    print("-" * len(header))
    for label, rows in (("voice mixer", results["mixer"]), ("effects DSP", results["dsp"])):
        for row in rows:
            what = MIXER_CASES.get(row["name"], row["name"]) if label == "voice mixer" else \
                "128-step program, every step in use"
            low, high = row["range"]
            print(f"{what:<46} {row['audio']:>6.1f}s {row['wall']:>9.3f}s {row['speed']:>11.1f}x "
                  f"{f'{low:.1f}-{high:.1f}':>13} {row['cpu_speed']:>13.1f}x")
    print()
    print("Texture decoding, 256 x 256 textures from video memory: decoded texels (4 bytes each) and video-memory")
    print("bytes read per second, from the best repeat, with the range of MB/s out over the repeats:")
    header = f"{'format':<20} {'Mtexel/s':>9} {'MB/s out':>9} {'MB/s in':>8} {'(repeats)':>12}"
    print(header)
    print("-" * len(header))
    for row in results["textures"]:
        low, high = row["range"]
        print(f"{row['name']:<20} {row['mtexels']:>9.0f} {row['out']:>9.0f} {row['in']:>8.0f} "
              f"{f'{low:.0f}-{high:.0f}':>12}")
    print()
    r = results["render"]
    if r is None:
        print(f"renderer: not available ({results.get('render_missing', '')})")
    else:
        low, high = r["range"]
        print(f"Renderer on lavapipe, the test title's scene at 640 x 480 (its two renders a frame, the first into a "
              f"texture, {r['strips']} strips):")
        print(f"  frame time {r['best'] * 1e3:.2f} ms ({1 / r['best']:.0f} frames/s), best of {r['repeats']} repeats "
              f"of {r['frames']} frames (range {low * 1e3:.2f}-{high * 1e3:.2f} ms); processor time of all threads "
              f"{r['cpu'] * 1e3:.1f} ms a frame; the first frame, pipelines made and textures uploaded, "
              f"{r['first'] * 1e3:.1f} ms")


def print_targets(results):
    def verdict(ok):
        return "met" if ok else "NOT MET"

    target = f"64 voices mixed >= {TARGET_MIXER_REAL_TIME}x real time on one core ({TARGET_MIXER_CASE})"
    rows = {row["name"]: row for row in results["mixer"]} if results else {}
    row = rows.get(TARGET_MIXER_CASE)
    if row is None:
        print(f"  {target}: not measured")
        return
    low, high = row["range"]
    print(f"  {target}: {row['speed']:.1f}x (repeats {low:.1f}-{high:.1f}) "
          f"{verdict(row['speed'] >= TARGET_MIXER_REAL_TIME)}")
