"""Figures of a sweep of the demo converter: RUNS runs (a grid of load and
duty cycle) of a scenario of 50 ms of board time each, on local worker
processes, against one run in this process times RUNS; the steps each worker
makes per second; and the scenario under the manual clock against real time
and against the solver stepping alone.

    PYTHONPATH=python python3 bench/sweep_python.py [RUNS] [WORKERS ...]

WORKERS defaults to one per core, then twice that (a run's boot mostly waits).
"""

import os
import pathlib
import sys
import tempfile
import time

import torvexpy as tv
from torvexpy import sim, sweep

ROOT = pathlib.Path(__file__).resolve().parents[1]
DESIGN = sweep.Design.of_project(ROOT / "examples" / "demo-project")
BOARD_TIME = 0.05
SCENARIO = """\
duration: 50ms
sampling_index: 2
capture: [vout, F1.L1.i]
actions:
  - {at: 20ms, name: load_step, write: {Rload.Resistance: 2.5}}
measurements:
  - {check: final_value, signal: vout, start: 15ms, end: 20ms, name: before}
  - {check: settling_time, signal: vout, start: load_step, rel_tolerance: 0.02}
  - {check: ripple, signal: F1.L1.i, start: 40ms}
"""


def best_of(count, function):
    times = []
    for _ in range(count):
        started = time.perf_counter()
        function()
        times.append(time.perf_counter() - started)
    return min(times)


def one_run(out, params):
    return sweep.run_one(str(DESIGN.image), str(DESIGN.interface), params, SCENARIO, str(out / "one.tslog"))


def parts_of_a_run():
    """Seconds to boot a fresh virtual board, to play the scenario, and to
    step the same board time with nothing else going on, plus the step."""
    scenario = sweep.read_scenario(SCENARIO)
    with sim.attach("BENCHPARTS") as virtual, tv.open("BENCHPARTS") as board:
        virtual.set_manual_clock()
        started = time.perf_counter()
        board.load_binary(DESIGN.image, DESIGN.interface)
        boot = time.perf_counter() - started
        scenario.run(board, clock="manual")  # measures the step once per design
        play = best_of(3, lambda: scenario.run(board, clock="manual"))
        board.start()
        steps = virtual.stat("steps")
        solve = best_of(3, lambda: virtual.advance(BOARD_TIME))
        step = 3 * BOARD_TIME / (virtual.stat("steps") - steps)
    return boot, play, solve, step


def main():
    runs = int(sys.argv[1]) if len(sys.argv) > 1 else 100
    cores = len(os.sched_getaffinity(0))
    worker_counts = [int(n) for n in sys.argv[2:]] or [cores, 2 * cores]
    side = max(int(round(runs**0.5)), 1)
    parameters = [sweep.parse_parameter(f"Rload.Resistance=1:10:{side}"),
                  sweep.parse_parameter(f"PWM1.DutyCycle=0.3:0.6:{max(runs // side, 1)}")]  # fmt: skip
    grid = sweep.grid(parameters)
    print(f"{len(grid)} runs of {BOARD_TIME * 1e3:g} ms board time on the demo converter; {cores} cores; "
          f"load average {os.getloadavg()[0]:.2f} at start")  # fmt: skip

    with tempfile.TemporaryDirectory(prefix="torvex-sweep-bench-") as work:
        work = pathlib.Path(work)
        one_run(work, grid[0])  # warm: imports, first boot
        single = best_of(3, lambda: one_run(work, grid[0]))
        boot, play, solve, step = parts_of_a_run()
        steps = BOARD_TIME / step
        print(f"one run in this process: {single * 1e3:.0f} ms (best of 3): boot {boot * 1e3:.0f} ms, "
              f"scenario {play * 1e3:.1f} ms; one run x {len(grid)} = {single * len(grid):.1f} s")  # fmt: skip
        print(f"scenario under the manual clock: {BOARD_TIME / play:.1f} x real time "
              f"({BOARD_TIME * 1e3:g} ms of board time in {play * 1e3:.1f} ms); the solver alone steps it in "
              f"{solve * 1e3:.1f} ms ({BOARD_TIME / solve:.1f} x real time, {steps / solve:.3g} steps/s): "
              f"the scenario takes {play / solve:.2f} x the solver's time")  # fmt: skip
        for workers in worker_counts:
            out = work / f"sweep-{workers}"
            started = time.perf_counter()
            rows = sweep.run(DESIGN, grid, SCENARIO, out, sweep.LocalPool(workers))
            wall = time.perf_counter() - started
            failed = sum(row["status"] != sweep.STATUS_OK for row in rows)
            efficiency = single * len(grid) / (wall * min(workers, cores))
            print(f"sweep on {workers} workers: {wall:.1f} s wall ({failed} failed), "
                  f"{single * len(grid) / wall:.2f} x one run x {len(grid)}, parallel efficiency "
                  f"{efficiency:.0%} of {min(workers, cores)} cores; "
                  f"{steps * len(grid) / wall / workers:.3g} steps/s per worker "
                  f"({steps * len(grid) / wall:.3g} in all)")  # fmt: skip
    print(f"load average {os.getloadavg()[0]:.2f} at end")


if __name__ == "__main__":
    main()
