"""Speed of scenarios under a virtual board's manual clock, against the
solver alone: the demo converter (1 us steps) run for 50 ms and 500 ms of
board time with a load and a duty step, every step captured (sampling index
0) or every 16th (4), then the same board time stepped with no capture and
no scenario. Best of a few runs each; the ratio is the scenario's cost.

    PYTHONPATH=python python3 bench/scenario_python.py [RUNS]
"""

import pathlib
import sys
import time

import torvexpy as tv
from torvexpy import Scenario, write

ROOT = pathlib.Path(__file__).resolve().parents[1]
SERIAL = "TVPYSCENBENCH"


def solver_alone(virtual, board, seconds):
    board.stop()
    board.start()
    while not virtual.stat("running"):
        time.sleep(0.001)
    start = time.perf_counter()
    virtual.advance(seconds)
    return time.perf_counter() - start


def scenario_run(board, seconds, index):
    scenario = (
        Scenario(seconds, sampling_index=index)
        .capture("vout", "F1.L1.i")
        .at(seconds * 0.2, write("Rload.Resistance", 2.5))
        .at(seconds * 0.6, write("PWM1.DutyCycle", 0.4))
        .measure("settling_time", "vout", start=seconds * 0.2, end=seconds * 0.6, rel_tolerance=0.02)
    )
    start = time.perf_counter()
    result = scenario.run(board, initial={"Rload.Resistance": 5.0, "PWM1.DutyCycle": 0.515})
    wall = time.perf_counter() - start
    assert len(result.recording) == round(seconds / 1e-6) >> index
    return wall


def main():
    runs = int(sys.argv[1]) if len(sys.argv) > 1 else 5
    with tv.sim.attach(SERIAL) as virtual, tv.open(SERIAL) as board:
        virtual.set_manual_clock()
        board.load_project(ROOT / "examples" / "demo-project")
        scenario_run(board, 0.001, 0)  # measures the board's step once
        print(f"demo converter, 1 us steps, best of {runs}")
        for seconds in (0.05, 0.5):
            alone = min(solver_alone(virtual, board, seconds) for _ in range(runs))
            steps = seconds / 1e-6
            print(f"{seconds * 1e3:5g} ms solver alone:     {alone * 1e3:7.1f} ms wall, {steps / alone:9.0f} steps/s, "
                  f"{seconds / alone:5.1f} x real time")
            for index in (0, 4):
                wall = min(scenario_run(board, seconds, index) for _ in range(runs))
                print(f"{seconds * 1e3:5g} ms scenario, index {index}: {wall * 1e3:7.1f} ms wall, "
                      f"{steps / wall:9.0f} steps/s, {seconds / wall:5.1f} x real time, {wall / alone:.2f} x solver alone")


if __name__ == "__main__":
    main()
