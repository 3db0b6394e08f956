#!/usr/bin/env python3
"""The test title's tune played with --audio, heard through SDL's disk driver.

kavri-recomp runs the test title headless with --audio and --wav; SDL's disk
driver writes what the device plays into a raw file, which numpy holds
against the recording. A headless run goes faster than real time, so while
more than 8,192 frames wait the output drops whole blocks of 512 frames; the
device is set to take a buffer every millisecond, so that much of the tune
still gets through. What reaches the file must be the recording's own blocks,
bit for bit and in order (the device adds silence only while nothing is
queued), at least four of the seven notes must be among them, each at its
pitch, and the run's "audio:" summary must account for every sample of the
chip.

    tune_audio.py --recomp PATH/kavri-recomp --config games/testbed/testbed.toml --figures tests/sound
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

import numpy as np

BLOCK = 512
# Where each note is measured: a note's run as the recording's analysis finds
# it may start up to one analysis frame (2048 samples) before the note does,
# and one note follows another every 48 timer ticks of 256 samples (40 ticks
# keyed on, 8 apart: games/testbed/arm/tune.c). The echo plays the ADPCM
# notes again 24576 samples (two such steps) later, so the previous note's
# echo comes in one step after a note starts; past that the last note, which
# is keyed on twice as long and decaying, no longer leads.
NOTE_LAG = 2048
NOTE_STEP = 48 * 256


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--recomp", required=True)
    parser.add_argument("--config", required=True)
    parser.add_argument("--figures", required=True, help="the folder of the chip's figures.py")
    args = parser.parse_args()
    sys.path.insert(0, args.figures)
    import figures as f

    work = tempfile.mkdtemp(prefix="kavri-tune-audio-")
    try:
        raw_path = os.path.join(work, "device.raw")
        wav_path = os.path.join(work, "tune.wav")
        env = dict(os.environ, SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE=raw_path, SDL_DISKAUDIODELAY="1")
        out = subprocess.run([args.recomp, "--config", args.config, "--max-seconds", "60", "--audio", "--wav", wav_path],
                             capture_output=True, text=True, env=env)
        f.require("the run ends by itself", out.returncode == 0 and "stop: returned from the entry function" in out.stdout,
                  f"(status {out.returncode}: {out.stderr.strip()[-200:]})")
        f.require("the title reports the tune played", "sound: tune state 00000003, notes 00000007\n" in out.stdout)
        f.require("the device opened", "audio: playing through the default device\n" in out.stdout)
        m = re.search(r"audio: (\d+) samples played in (\d+) blocks, (\d+) dropped, (\d+) still queued\n", out.stdout)
        f.require("the audio summary", m is not None)
        if m is None:
            return finish(f)
        played, blocks, dropped, queued = map(int, m.groups())
        samples = int(re.search(r"AICA: arm7 \w+ at pc 0x[0-9a-f]+, (\d+) samples", out.stdout).group(1))
        print(f"  summary: {played} played in {blocks} blocks, {dropped} dropped, {queued} still queued; "
              f"{samples} samples made")
        f.require("played and dropped add up to every sample made", played + dropped == samples)
        f.require("blocks of 512 but the flushed last one", (blocks - 1) * BLOCK < played <= blocks * BLOCK)

        left, right = f.read_wav(wav_path)
        wav = np.stack((left, right), axis=1).astype("<i2")
        f.require("the recording holds every sample", len(wav) == samples, f"({len(wav)} frames)")
        raw = np.fromfile(raw_path, dtype="<i2")
        f.require("the device file holds whole buffers", len(raw) % (2 * BLOCK) == 0, f"({len(raw)} samples)")
        device = raw[: len(raw) // (2 * BLOCK) * 2 * BLOCK].reshape(-1, BLOCK, 2)
        recorded = wav[: len(wav) // BLOCK * BLOCK].reshape(-1, BLOCK, 2)

        # Each sounding buffer of the device is the recording's block at some
        # later place than the one before: taken greedily, in order.
        where = {}
        for j, block in enumerate(recorded):
            where.setdefault(block.tobytes(), []).append(j)
        # The run's last block, flushed at its end, is the recording's last
        # frames short of a whole block: when the device got to it before it
        # was closed, its buffer is those frames and then silence.
        tail = wav[len(wav) // BLOCK * BLOCK:]
        flushed = np.zeros((BLOCK, 2), dtype="<i2")
        flushed[: len(tail)] = tail
        sounding_at = [i for i, block in enumerate(device) if block.any()]
        matched, at, previous, lost = [], [], -1, 0
        for i in sounding_at:
            block = device[i]
            later = [j for j in where.get(block.tobytes(), []) if j > previous]
            if later:
                previous = later[0]
                matched.append(previous)
                at.append(i)
            elif i == sounding_at[-1] and len(tail) and np.array_equal(block, flushed):
                print(f"  the device played the flushed last {len(tail)} frames too")
            else:
                lost += 1
        sounding = len(sounding_at)
        f.require("every sounding buffer is a block of the recording, in order", lost == 0 and sounding > 0,
                  f"({sounding} sounding, {lost} not found in order)")
        print(f"  the device played {len(matched)} blocks of the tune, from {matched[:1]} to {matched[-1:]}")
        f.require("no more sounding blocks than the device was given", len(matched) <= blocks)

        # The notes, as the device file holds them: the pitch of each of its
        # buffers inside a note, from the buffer alone.
        names = ["C5", "E5", "G5", "C6", "G5", "E5", "C5"]
        nominal = {"C5": 523.2511, "E5": 659.2551, "G5": 783.9909, "C6": 1046.502}
        runs = f.note_runs(left.astype(float))
        f.require("seven notes in the recording", len(runs) == len(names), f"({len(runs)} found)")
        device_index = dict(zip(matched, at))
        # Which blocks the output drops depends on how the run and the
        # device's thread share the host, so under load a note may be lost
        # whole; most of the tune must still come through, each note that
        # does at its pitch.
        notes_heard = 0
        for name, (start, end) in zip(names, runs):
            first, last = start + NOTE_LAG, min(end, start + NOTE_STEP)
            heard = [j for j in matched if first <= j * BLOCK and (j + 1) * BLOCK <= last]
            print(f"  note {name} at {start / 44100:.3f} s: {len(heard)} of its blocks reached the device")
            if heard:
                notes_heard += 1
                pitches = [buffer_pitch(device[device_index[j]][:, 0].astype(float)) for j in heard]
                f.check(f"note {name}: median pitch of its device buffers", float(np.median(pitches)),
                        nominal[name], nominal[name] * 0.003, " Hz")
        f.require("at least four of the seven notes reached the device", notes_heard >= 4, f"({notes_heard})")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return finish(f)


def buffer_pitch(x):
    """The leading frequency of one buffer: a Hann window, 16 times zero
    padding and a parabola through the log magnitudes at the peak."""
    spectrum = np.abs(np.fft.rfft(x * np.hanning(len(x)), 16 * len(x))) + 1e-12
    k = int(np.argmax(spectrum[1:])) + 1
    a, b, c = np.log(spectrum[k - 1:k + 2])
    return (k + 0.5 * (a - c) / (a - 2 * b + c)) * 44100 / (16 * len(x))


def finish(f):
    if f.failures:
        print("missed: " + ", ".join(f.failures))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
