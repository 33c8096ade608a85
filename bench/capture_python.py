"""Figures of Python captures on a virtual board stepping every microsecond:
for each sampling index from the fastest, Board.capture (NumPy blocks, no
per-frame Python) of up to two million frames, the frames received and lost
and the host CPU; then the highest rate with none lost.

    PYTHONPATH=python python3 bench/capture_python.py [SECONDS] [SIGNALS]
"""

import pathlib
import resource
import sys
import time

import torvexpy as tv

ROOT = pathlib.Path(__file__).resolve().parents[1]
SERIAL = "TVPYBENCH"
NAMES = ["vsource", "vout", "iout", "setpoint", "duty"]
MAX_FRAMES = 2_000_000


def cpu():
    usage = resource.getrusage(resource.RUSAGE_SELF)
    return usage.ru_utime + usage.ru_stime


def main():
    seconds = float(sys.argv[1]) if len(sys.argv) > 1 else 10.0
    width = int(sys.argv[2]) if len(sys.argv) > 2 else 14
    names = [NAMES[i % len(NAMES)] for i in range(width)]
    with tv.sim.attach(SERIAL) as virtual, tv.open(SERIAL) as board:
        virtual.set_step(1e-6)
        board.load_project(ROOT / "examples" / "demo-project")
        board.start()
        print(f"virtual board, 1 us steps, {width} signals, {seconds:g} s per run")
        best = None
        for index in range(0, 8):
            skipped0, c0, t0 = virtual.stat("skipped_steps"), cpu(), time.monotonic()
            # At most two million frames a run: the recording is held in memory.
            duration = min(seconds, MAX_FRAMES * 1e-6 * 2**index)
            recording = board.capture(names, sampling_index=index, duration=duration)
            wall = time.monotonic() - t0
            lost = recording.missed + recording.overflowed
            rate = len(recording) / max(recording.duration, 1e-9)
            print(f"index {index}: {len(recording):9d} frames at {rate:9.0f} frames/s, lost {lost} "
                  f"({recording.overflowed} overflowed, {recording.missed} never arrived), host CPU "
                  f"{(cpu() - c0) / wall:.2f} cores, board skipped {virtual.stat('skipped_steps') - skipped0:.0f} steps")
            if lost == 0 and best is None:
                best = rate
        print(f"highest rate with 0 lost: {best:.0f} frames/s" if best else "every rate lost frames")


if __name__ == "__main__":
    main()
