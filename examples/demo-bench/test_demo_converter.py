"""A test bench for the demo converter (examples/demo-project): a 24 V to
12 V buck converter, run open loop at a duty cycle of 0.515 into 5 Ω.

    pytest -p torvexpy.pytest examples/demo-bench       # PYTHONPATH=python, from the source tree
    pytest examples/demo-bench                          # with torvexpy installed
    pytest examples/demo-bench --torvex-board=SERIAL    # on a connected board

Each test gets a fresh board with the design booted; the scenario starts the
converter from rest, lets it settle for 30 ms and then steps it. On a virtual
board the scenario runs under the board's manual clock: every write lands at
its step and the figures are the same on every run.

The limits hold with a margin on the virtual board, where the measured figures
are: after the load step, vout between 11.633 and 12.250 V (-3.1 %, +2.1 %)
and inside ±1 % of its new 11.986 V after 1.72 ms; after the duty step, a
first-order response with a time constant of 1.95 ms and an RMS fit error of
1.1 % of the step. A bare duty step fails the second test: vout rings at the
filter's 1.06 kHz with a 43 % overshoot, and the best exponential fit
(0.12 ms, fit error 5.8 %) is no description of it.

On a board running in real time the host sends each write as soon as the
link allows, so the 100 µs updates of the shaped duty step come late and
bunched: a virtual board run in real time gave 1.65 ms and a fit error of
5.5 %, outside the limits, which are for writes that land at their step.
"""

import math

from torvexpy import Scenario, write

NOMINAL = 12.0  # V
SETTLED = 0.03  # s from the start: the LC filter's start-up ringing has died out by then

# A load step from 5 to 4 Ω (2.4 to 3 A): vout stays within ±5 % and settles.
LOAD_STEP = 4.0  # Ω
LOAD_BAND = 0.05
LOAD_SETTLING_BAND = 0.01
LOAD_SETTLING_TIME = 3e-3  # s

# The duty cycle from 0.515 to 0.4 through a first-order set-point filter of
# 2 ms, updated every 100 µs: run open loop, the converter's LC filter
# (100 µH, 220 µF, damping about 0.07) would ring at 1.06 kHz after a bare
# step; shaped like this, vout follows as a first-order response.
DUTY_START, DUTY_END = 0.515, 0.4
DUTY_TIME_CONSTANT = 2e-3  # s
DUTY_UPDATE = 1e-4  # s
DUTY_TOLERANCE = 0.10  # of the time constant
DUTY_MAX_FIT_ERROR = 0.02  # RMS, as a share of the step


def load_step():
    return (
        Scenario(duration=SETTLED + 0.03)
        .capture("vout", "F1.L1.i")
        .at(SETTLED, write("Rload.Resistance", LOAD_STEP), name="load_step")
        .measure("envelope", "vout", start="load_step",
                 low=(1 - LOAD_BAND) * NOMINAL, high=(1 + LOAD_BAND) * NOMINAL)
        .measure("settling_time", "vout", start="load_step", rel_tolerance=LOAD_SETTLING_BAND,
                 max=LOAD_SETTLING_TIME)
    )  # fmt: skip


def duty_step():
    scenario = Scenario(duration=SETTLED + 10 * DUTY_TIME_CONSTANT).capture("vout", "F1.L1.i")
    updates = round(10 * DUTY_TIME_CONSTANT / DUTY_UPDATE)
    for k in range(1, updates):
        duty = DUTY_END + (DUTY_START - DUTY_END) * math.exp(-k * DUTY_UPDATE / DUTY_TIME_CONSTANT)
        name = "duty_step" if k == 1 else None
        scenario.at(SETTLED + (k - 1) * DUTY_UPDATE, write("PWM1.DutyCycle", duty), name=name)
    return scenario.measure(
        "first_order_fit", "vout", start="duty_step", time_constant=DUTY_TIME_CONSTANT,
        rel_tolerance=DUTY_TOLERANCE, max_fit_error=DUTY_MAX_FIT_ERROR,
    )  # fmt: skip


def test_load_step_keeps_vout_in_band_and_settles(torvex_capture):
    torvex_capture.run(load_step()).check()


def test_duty_step_is_a_first_order_response(torvex_capture):
    torvex_capture.run(duty_step()).check()
