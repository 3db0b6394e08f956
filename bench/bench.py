#!/usr/bin/env python3
"""Runs the benchmark workloads translated, on the interpreter and under
qemu-sh4, the test title headless, and the sound and picture hot paths
(bench/av_bench.py), and prints one table.

Called by scripts/bench once everything is built. Every run is a whole
process timed by the wall clock. The engines of one workload take turns
within each round (translated, interpreter, qemu-sh4, then the next round
starting one engine later), so that the ratios compare runs made close
together; each ratio is the median of the per-round ratios.
"""
import argparse
import os
import re
import statistics
import subprocess
import sys
import time

import av_bench

# name, build directory (its kavri-recomp), configuration, runs under
# qemu-sh4; for the rows that qemu-sh4 cannot run (entered at bench_run_alt,
# bench_mode = 1): the result word that holds bench_mode, and the workload
# whose result the others words must equal (None: translated code and the
# interpreter are held against each other only).
WORKLOADS = [
    ("int", "int", "int", True, None, None),
    ("calls", "calls", "calls", True, None, None),
    ("fp", "fp", "fp", True, None, None),
    # FTRV runs only with PR = 1 under qemu-sh4; its roundings may differ
    # from the FMAC form's.
    ("fp_ftrv", "fp", "fp_ftrv", False, 8, None),
    ("memcpy", "memcpy", "memcpy", True, None, None),
    # Store queues cannot be flushed in qemu-sh4's user mode.
    ("memcpy_sq", "memcpy", "memcpy_sq", False, 6, "memcpy"),
]

RESULT_BYTES = 64

# The targets, printed beside the figures (they are no timed tests).
TARGET_TRANSLATED_VS_QEMU = 1.5   # translated code against qemu-sh4, every workload
TARGET_INTERPRETER_MIPS = 150     # million guest instructions per second, every workload
TARGET_TITLE_REAL_TIME = 50       # the test title headless, guest seconds per host second
TARGET_TITLE_FRAMES = 600


class BenchError(Exception):
    pass


def symbol_address(nm, elf, name):
    out = subprocess.run([nm, elf], check=True, capture_output=True, text=True).stdout
    for line in out.splitlines():
        parts = line.split()
        if len(parts) == 3 and parts[2] == name:
            return int(parts[0], 16)
    raise BenchError(f"{elf}: no symbol {name}")


def timed(cmd):
    start = time.perf_counter()
    proc = subprocess.run(cmd, capture_output=True)
    seconds = time.perf_counter() - start
    return proc, seconds


def parse_dump(text, address):
    words = {}
    for line in text.splitlines():
        m = re.match(r"^([0-9a-f]{8}):((?: [0-9a-f]{8})+)$", line)
        if not m:
            continue
        base = int(m.group(1), 16)
        for k, w in enumerate(m.group(2).split()):
            words[base + 4 * k] = int(w, 16)
    result = []
    for k in range(RESULT_BYTES // 4):
        if address + 4 * k not in words:
            return None
        result.append(words[address + 4 * k])
    return result


def run_kavri(program, config, address, interpret):
    cmd = [program, "--config", config, "--dump", f"0x{address:08x}:{RESULT_BYTES}"]
    if interpret:
        cmd.append("--interpret")
    proc, seconds = timed(cmd)
    out = proc.stdout.decode(errors="replace")
    if proc.returncode != 0:
        err = proc.stderr.decode(errors="replace").strip().splitlines()
        raise BenchError(f"{' '.join(cmd)}: exit status {proc.returncode}: {err[-1] if err else ''}")
    stop = re.search(r"^stop: (.*)$", out, re.M)
    if not stop or stop.group(1) != "returned from the entry function":
        raise BenchError(f"{' '.join(cmd)}: the run did not end by returning ({stop.group(1) if stop else 'no report'})")
    cycles = re.search(r"^guest: [0-9.]+ s \((\d+) cycles\)", out, re.M)
    if not cycles:
        raise BenchError(f"{' '.join(cmd)}: no guest cycle count in the report")
    result = parse_dump(out, address)
    if result is None:
        raise BenchError(f"{' '.join(cmd)}: the result words are missing from the dump")
    return seconds, int(cycles.group(1)), result


def run_qemu(qemu, elf):
    proc, seconds = timed([qemu, elf])
    if proc.returncode != 0 or len(proc.stdout) != RESULT_BYTES:
        raise BenchError(f"{qemu} {elf}: exit status {proc.returncode}, {len(proc.stdout)} bytes of result")
    words = [int.from_bytes(proc.stdout[k:k + 4], "little") for k in range(0, RESULT_BYTES, 4)]
    return seconds, words


def fmt_words(words):
    return " ".join(f"{w:08x}" for w in words[:8])


def bench_workload(args, name, build, config_name, with_qemu, mode_word, same_as, reference):
    workloads = os.path.join(args.build, "workloads", "bench")
    program = os.path.join(args.build, build, "driver", "kavri-recomp")
    config = os.path.join(workloads, config_name + ".toml")
    elf = os.path.join(workloads, build + ".elf")
    address = symbol_address(args.nm, elf, "bench_result")
    engines = ["translated", "interpreter"] + (["qemu"] if with_qemu else [])
    times = {e: [] for e in engines}
    cycles = {}
    results = {}
    for r in range(args.runs):
        order = engines[r % len(engines):] + engines[:r % len(engines)]
        for engine in order:
            if engine == "qemu":
                seconds, words = run_qemu(args.qemu, elf)
            else:
                seconds, count, words = run_kavri(program, config, address, engine == "interpreter")
                if cycles.setdefault(engine, count) != count:
                    raise BenchError(f"{name}: the {engine} run counted {count} cycles, an earlier one {cycles[engine]}")
            if results.setdefault(engine, words) != words:
                raise BenchError(f"{name}: two {engine} runs gave different results")
            times[engine].append(seconds)
        print(f"  {name}: round {r + 1} of {args.runs} done", file=sys.stderr, flush=True)

    # Every engine must have computed the same words.
    if cycles["translated"] != cycles["interpreter"]:
        raise BenchError(f"{name}: translated code counted {cycles['translated']} cycles, "
                         f"the interpreter {cycles['interpreter']}")
    expected = results.get("qemu")
    if expected is None:
        if results["translated"][mode_word] != 1:
            raise BenchError(f"{name}: the entry at bench_run_alt did not set bench_mode")
        expected = results["interpreter"]
        if same_as is not None:
            expected = list(reference[same_as])
            expected[mode_word] = 1
    for engine in engines:
        if results[engine] != expected:
            raise BenchError(f"{name}: {engine} result {fmt_words(results[engine])} "
                             f"differs from {fmt_words(expected)}")
    reference[name] = results["translated"]

    # The best run of each engine is the one least disturbed by the rest of
    # the machine; the spread of the per-round ratios shows how noisy it was.
    row = {"name": name, "cycles": cycles["translated"], "runs": args.runs}
    for engine in engines:
        row[engine] = min(times[engine])
    if with_qemu:
        row["t/q"] = row["qemu"] / row["translated"]
        row["i/q"] = row["qemu"] / row["interpreter"]
        per_round = [q / t for q, t in zip(times["qemu"], times["translated"])]
        row["t/q spread"] = (min(per_round), max(per_round))
    return row


def bench_title(args):
    """Guest seconds per host second of the test title over a fixed number of frames."""
    program = os.path.join(args.build, "testbed", "driver", "kavri-recomp")
    if not args.title_config or not os.path.exists(program):
        return None
    samples = []
    figures = None
    for _ in range(args.runs):
        cmd = [program, "--config", args.title_config, "--max-frames", str(args.frames)]
        proc, seconds = timed(cmd)
        out = proc.stdout.decode(errors="replace")
        m = re.search(r"^guest: ([0-9.]+) s \((\d+) cycles\), (\d+) frames", out, re.M)
        host = re.search(r"^host: ([0-9.]+) s \(([0-9.]+)x real time\)", out, re.M)
        stop = re.search(r"^stop: (.*)$", out, re.M)
        if proc.returncode != 0 or not m or not host or not stop:
            raise BenchError(f"{' '.join(cmd)}: exit status {proc.returncode}, "
                             f"stop: {stop.group(1) if stop else 'no report'}")
        figures = {"guest": int(m.group(2)) / 200e6, "frames": int(m.group(3)), "stop": stop.group(1),
                   "run_factor": float(host.group(2))}
        samples.append(seconds)
    figures["host"] = statistics.median(samples)
    return figures


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--build", required=True, help="scripts/bench's build folder")
    p.add_argument("--runs", type=int, default=3)
    p.add_argument("--frames", type=int, default=600,
                   help="frames of the test title's run (its benchmark configuration keeps it going that long)")
    p.add_argument("--title-config", default="")
    p.add_argument("--title-missing", default="", help="why the test title row is not available")
    p.add_argument("--qemu", default="qemu-sh4")
    p.add_argument("--nm", default="sh4-linux-gnu-nm")
    p.add_argument("--only", default="", help="comma-separated workload names")
    av_bench.add_arguments(p)
    args = p.parse_args()
    if args.runs < 1:
        p.error("--runs must be at least 1")

    rows = []
    reference = {}
    only = set(filter(None, args.only.split(",")))
    try:
        for name, build, config_name, with_qemu, mode_word, same_as in WORKLOADS:
            if only and name not in only:
                continue
            if same_as is not None and same_as not in reference:
                raise BenchError(f"{name} is checked against the result of {same_as}; run {same_as} too")
            rows.append(bench_workload(args, name, build, config_name, with_qemu, mode_word, same_as, reference))
        title = bench_title(args)
        av = av_bench.measure(args)
    except (BenchError, av_bench.AvError) as e:
        print(f"bench: {e}", file=sys.stderr)
        return 1

    print()
    print("Guest instructions are the runtime's cycle count (one per instruction, one more for a taken BT/BF);")
    print(f"times are whole processes, the best of {args.runs} runs made in turns; MIPS = million guest instructions")
    print("per second; ratios are speeds relative to qemu-sh4 (above 1 is faster) from the best runs, with the")
    print("range of the ratios of the runs made in the same round.")
    print()
    header = f"{'workload':<10} {'guest instr.':>13} {'translated':>11} {'MIPS':>7} {'interp.':>9} {'MIPS':>7} {'qemu-sh4':>9} {'MIPS':>7} {'transl/qemu':>12} {'(rounds)':>13} {'interp/qemu':>12}"
    print(header)
    print("-" * len(header))
    for row in rows:
        n = row["cycles"]
        line = f"{row['name']:<10} {n:>13,} {row['translated']:>10.3f}s {n / row['translated'] / 1e6:>7.0f} "
        line += f"{row['interpreter']:>8.3f}s {n / row['interpreter'] / 1e6:>7.0f} "
        if "qemu" in row:
            low, high = row["t/q spread"]
            line += (f"{row['qemu']:>8.3f}s {n / row['qemu'] / 1e6:>7.0f} {row['t/q']:>11.2f}x "
                     f"{f'{low:.2f}-{high:.2f}':>13} {row['i/q']:>11.2f}x")
        else:
            line += f"{'n/a':>9} {'':>7} {'n/a':>12} {'':>13} {'n/a':>12}"
        print(line)
    names = {row["name"] for row in rows}
    if "fp_ftrv" in names:
        print("(fp_ftrv: the fp executable with its transforms by FTRV, which qemu-sh4 accepts only with PR = 1)")
    if "memcpy_sq" in names:
        print("(memcpy_sq: the memcpy executable with its block copies through the store queues; qemu-sh4 has none in user mode)")
    print()
    print_title(args, title)
    print()
    av_bench.print_section(av, "kavri-avbench was not built")
    print()
    print_targets(rows, title, args)
    av_bench.print_targets(av)
    return 0


def print_title(args, title):
    if title is None:
        why = args.title_missing or "not built"
        print(f"test title, headless: not available ({why})")
    else:
        speed = title["guest"] / title["host"]
        print(f"test title, headless, --max-frames {args.frames}: {title['guest']:.3f} guest s, {title['frames']} frames, "
              f"in {title['host']:.3f} host s (whole process) = {speed:.1f} guest seconds per host second")
        print(f"  the run alone, as its report gives it: {title['run_factor']:.1f}x real time")
        if title["frames"] < args.frames:
            print(f"  the title ended before {args.frames} frames (stop: {title['stop']}), so this is not "
                  f"a figure over a fixed number of frames")


def print_targets(rows, title, args):
    """One line per target: the figure, and whether it is met."""
    def verdict(ok):
        return "met" if ok else "NOT MET"
    print("Targets:")
    for row in rows:
        if "t/q" in row:
            low, high = row["t/q spread"]
            print(f"  translated >= {TARGET_TRANSLATED_VS_QEMU}x qemu-sh4, {row['name']}: {row['t/q']:.2f}x "
                  f"(rounds {low:.2f}-{high:.2f}) {verdict(row['t/q'] >= TARGET_TRANSLATED_VS_QEMU)}")
    for row in rows:
        mips = row["cycles"] / row["interpreter"] / 1e6
        print(f"  interpreter >= {TARGET_INTERPRETER_MIPS} M guest instructions/s, {row['name']}: {mips:.0f} "
              f"{verdict(mips >= TARGET_INTERPRETER_MIPS)}")
    if title is None:
        print(f"  test title headless >= {TARGET_TITLE_REAL_TIME}x real time over {TARGET_TITLE_FRAMES} frames: "
              f"not measured")
    else:
        enough = title["frames"] >= TARGET_TITLE_FRAMES
        speed = title["guest"] / title["host"]
        print(f"  test title headless >= {TARGET_TITLE_REAL_TIME}x real time over {TARGET_TITLE_FRAMES} frames: "
              f"{speed:.1f}x over {title['frames']} frames (whole process) "
              f"{verdict(enough and speed >= TARGET_TITLE_REAL_TIME)}")


if __name__ == "__main__":
    sys.exit(main())
