"""Scenarios on the demo converter: writes landing at their planned step under
a manual clock, true instants on a board running in real time, scenario
files, and what is refused before anything reaches the board."""

import numpy as np
import pytest
import yaml

import torvexpy as tv
from torvexpy import Scenario, write

from conftest import DEMO_PROJECT

STEP = 1e-6  # the demo design's step
SIGNALS = ("vout", "F1.L1.i", "Rload.Resistance")
AT_REST = {"Rload.Resistance": 5.0, "PWM1.DutyCycle": 0.515, "Iload.Current": 0.5}  # the design's own values


@pytest.fixture
def demo(board):
    board.load_project(DEMO_PROJECT, timeout=60)
    return board


@pytest.fixture
def manual(virtual, demo):
    virtual.set_manual_clock()
    return demo


@pytest.mark.parametrize(
    "planned, sampling_index, landed",
    [
        (0.002, 0, 0.002),
        (0.0020004, 0, 0.002),  # between steps: from the step before
        (0.002, 3, 0.002),  # one frame every 8 steps; 0.002 s is a frame's time
        (0.0020041, 2, 0.002004),  # between frames: the recording shows it a frame later
    ],
)
def test_a_write_lands_exactly_at_its_step_under_the_manual_clock(manual, planned, sampling_index, landed):
    quiet = Scenario(0.004, sampling_index=sampling_index).capture(*SIGNALS)
    stepped = Scenario(0.004, sampling_index=sampling_index).capture(*SIGNALS)
    stepped.at(planned, write("Rload.Resistance", 2.5), name="load")
    before = quiet.run(manual, initial=AT_REST).recording
    result = stepped.run(manual, initial=AT_REST)
    after = result.recording
    assert result.manual_clock and result.time_of("load") == pytest.approx(landed, abs=1e-12)
    period = STEP * 2**sampling_index
    np.testing.assert_allclose(after.time, np.arange(1, len(after) + 1) * period, rtol=0, atol=1e-12)
    # Identical up to the first frame after the write, then the load differs.
    first = int(np.searchsorted(after.time, landed + STEP / 2))
    assert np.array_equal(after.values[:first], before.values[:first])
    assert after["Rload.Resistance"][first] == pytest.approx(2.5, rel=1e-4)
    assert after["vout"][first] != before["vout"][first]


def test_a_scenario_file_runs_like_the_same_scenario_built_in_code(manual, tmp_path):
    document = {
        "duration": "30ms",
        "capture": ["vout", "F1.L1.i"],
        "initial": AT_REST,
        "actions": [
            {"at": "10ms", "name": "load_step", "write": {"Rload.Resistance": 2.5}},
            # 0.1 mA: a value the board's word holds only to 7 %.
            {"at": 0.02, "name": "duty_step", "write": {"PWM1.DutyCycle": 0.4, "Iload.Current": 1e-4}},
        ],
        "measurements": [
            {"check": "settling_time", "signal": "vout", "start": "load_step", "end": "duty_step",
             "rel_tolerance": 0.02, "max": "5ms"},
            {"check": "envelope", "signal": "vout", "start": "load_step", "end": "duty_step", "low": 10.5,
             "high": 13.0},
            {"check": "overshoot", "signal": "vout", "start": "duty_step", "name": "duty"},
            {"check": "ripple", "signal": "F1.L1.i", "start": 0.015, "end": "duty_step"},
        ],
    }  # fmt: skip
    path = tmp_path / "load-and-duty.yml"
    path.write_text(yaml.safe_dump(document, sort_keys=False))
    from_file = tv.run_scenario(manual, path)
    in_code = (
        Scenario(0.03)
        .capture("vout", "F1.L1.i")
        .at(0.01, write("Rload.Resistance", 2.5), name="load_step")
        .at(0.02, write("PWM1.DutyCycle", 0.4), write("Iload.Current", 1e-4), name="duty_step")
        .measure("settling_time", "vout", start="load_step", end="duty_step", rel_tolerance=0.02, max=0.005)
        .measure("envelope", "vout", start="load_step", end="duty_step", low=10.5, high=13.0)
        .measure("overshoot", "vout", start="duty_step", name="duty")
        .measure("ripple", "F1.L1.i", start=0.015, end="duty_step")
        .run(manual, initial=AT_REST)
    )
    assert list(from_file.figures) == [
        "settling_time_vout", "excursion_vout", "overshoot_duty", "ripple_F1.L1.i", "ripple_frequency_F1.L1.i",
    ]  # fmt: skip
    assert from_file.figures == in_code.figures
    assert from_file.passed, from_file.failures
    assert from_file.recording.names == ("vout", "F1.L1.i", "Rload.Resistance", "PWM1.DutyCycle", "Iload.Current")
    # The converter: 12 V back within 2 % soon after the load step, the PWM's 100 kHz in the inductor current.
    assert 0 < from_file.figures["settling_time_vout"] < 0.005
    assert from_file.figures["ripple_frequency_F1.L1.i"] == pytest.approx(1e5, rel=1e-3)


def test_failed_measurements_fail_the_result_with_their_figures(demo):
    result = (
        Scenario(0.02, rate=200e3)  # every 4th step
        .capture("vout")
        .at(0.005, write("Rload.Resistance", 2.5), name="load")
        .measure("settling_time", "vout", start="load", rel_tolerance=0.001, max=1e-4)
        .measure("final_value", "vout", start=0.015, target=12.0, rel_tolerance=0.05)
        .run(demo, clock="manual", initial=AT_REST)
    )
    assert result.manual_clock and result.time_of("load") == 0.005
    assert result.recording.sampling_index == 2 and len(result.recording) == 5000
    assert not result and [m.name for m in result.failures] == ["settling_time"]
    with pytest.raises(AssertionError, match=r"settling_time of vout from 0.005 to 0.02 s: .*settling_time = "):
        result.check()


def test_on_a_board_in_real_time_the_true_instants_are_reported(demo):
    # Writes reach a board in real time some milliseconds late on a busy host: room to show them.
    scenario = (
        Scenario(0.3, sampling_index=2)
        .capture("vout")
        .at(0, write("Iload.Current", 0.0), name="unload")
        .at(0.05, write("Rload.Resistance", 2.5), name="load")
        .measure("final_value", "vout", end="load", name="before")
        .measure("final_value", "vout", start="load", name="after")
    )
    result = scenario.run(demo, clock="real-time", initial=AT_REST)
    rec = result.recording
    assert not result.manual_clock and result.start_time == rec.time[0] > 0
    for applied, signal, old, new in [
        (result.action("unload"), "Iload.Current", 0.5, 0.0),
        (result.action("load"), "Rload.Resistance", 5.0, 2.5),
    ]:
        assert applied.detected and applied.time >= applied.planned and applied.resolution > 0
        # The last sample before the new value shows is the reported instant.
        row = int(np.searchsorted(rec.time, applied.time))
        assert rec.time[row] == applied.time
        assert rec[signal][row] == pytest.approx(old, abs=1e-3)
        assert rec[signal][row + 1] == pytest.approx(new, abs=1e-3)
    assert result.action("load").planned == pytest.approx(result.start_time + 0.05)
    # Measurements named after an action start at its true instant.
    assert result.measurements[1].start == result.time_of("load")
    assert result.measurements[0].end == result.time_of("load")


@pytest.mark.parametrize(
    "make, error, message",
    [
        (lambda: Scenario(0.01).at(-0.001, write("Rload.Resistance", 2)), tv.ArgumentError, "time >= 0 s from the"),
        (lambda: Scenario(0.01).at(0.01, write("Rload.Resistance", 2)), tv.ArgumentError, "beyond the scenario's"),
        (lambda: Scenario(0).capture("vout"), tv.ArgumentError, "longer than 0 s"),
        (lambda: write("Rload.Resistance", float("nan")), tv.ArgumentError, "finite number"),
        (lambda: Scenario(0.01).measure("settle", "vout"), tv.ArgumentError, "unknown check 'settle'"),
        (lambda: Scenario(0.01).measure("ripple", "vout", band=1), tv.ArgumentError, "ripple takes no parameter band"),
        (lambda: Scenario(0.01).measure("ripple", "vout", start="load"), tv.ArgumentError, "neither a time nor"),
        (lambda: Scenario(0.01).measure("ripple", "vout", end=0.02), tv.ArgumentError, "end 0.02 s lies beyond"),
        (lambda: Scenario(0.01).measure("ripple", "vout", max="2V"), tv.ArgumentError, "max '2V' is not a number"),
        (
            lambda: Scenario(0.01).measure("overshoot", "vout").measure("overshoot", "vout", start=0.001),
            tv.ArgumentError, "two measurements give overshoot_vout",
        ),
        (lambda: Scenario.from_dict({"duration": 1, "actoins": []}), tv.ArgumentError, "unknown keys: actoins"),
        (lambda: Scenario.from_dict({"capture": ["vout"]}), tv.ArgumentError, "has no duration"),
        (lambda: Scenario.from_dict({"duration": 1, "sampling_index": "3"}), tv.ArgumentError, "must be an integer"),
        (lambda: Scenario(1, sampling_index=16), tv.ArgumentError, "sampling index must be 0..15"),
        (lambda: Scenario(1, rate=0), tv.ArgumentError, "rate must be a number of frames per second > 0"),
        (
            lambda: Scenario.from_dict({"duration": 1, "actions": [{"at": 2, "write": {"Vin.Voltage": 20}}]}),
            tv.ArgumentError, "beyond the scenario's capture of 1 s",
        ),
        (
            lambda: Scenario.from_dict({"duration": 1, "measurements": [{"check": "ripple"}]}),
            tv.ArgumentError, "measurement 1 needs check: and signal:",
        ),
    ],
)  # fmt: skip
def test_bad_scenarios_are_refused_when_made(make, error, message):
    with pytest.raises(error, match=message):
        make()


@pytest.mark.parametrize(
    "scenario, options, error, message",
    [
        (Scenario(0.01).capture("vout", "vcap"), {}, tv.NotFoundError, "unknown signal: vcap"),
        (Scenario(0.01).at(0.001, write("Rdump.Resistance", 1)), {}, tv.NotFoundError, "unknown signal: Rdump"),
        (Scenario(0.01).at(0.001, write("vout", 1)), {}, tv.ArgumentError, "signal is read-only: vout"),
        (Scenario(0.01).at(0.001, write("PWM1.DutyCycle", 1.5)), {}, tv.ArgumentError, "value out of range"),
        (Scenario(0.01).capture("vout"), {"initial": {"Rload.Resistance": 2, "PWM1.DutyCycle": -1}}, tv.ArgumentError,
         "value out of range: PWM1.DutyCycle = -1"),
        (Scenario(0.01).capture("vout").measure("ripple", "sw"), {}, tv.ArgumentError, "does not capture it"),
        (Scenario(0.01).capture(*[f"F1.L1.i"] * 2, "vout", "sw", "gate", "Vin.Voltage", "Iload.Current",
                                "Rload.Resistance", "PWM1.DutyCycle", "F1.C1.Capacitance", "F1.L1.Inductance",
                                "Asense.Gain", "Asense.Offset", "AnalogOutput#1.Gain", "AnalogOutput#1.Offset",
                                "F1.in", "F1.out"),
         {}, tv.ArgumentError, "captures at most 14 signals"),
        (Scenario(0.01).capture("vout"), {"clock": "fast"}, tv.ArgumentError, "clock must be auto, manual or"),
        (Scenario(0.01).capture("vout"), {"clock": "real-time"}, tv.ArgumentError, "runs on its manual clock"),
        (Scenario(1e6, sampling_index=0).capture("vout"), {}, tv.ArgumentError, "frames: capture at a lower rate"),
    ],
)  # fmt: skip
def test_bad_runs_are_refused_before_anything_is_written(manual, scenario, options, error, message):
    with pytest.raises(error, match=message):
        scenario.run(manual, **options)
    assert manual.state == tv.State.STOPPED
    assert manual.read_sync("Rload.Resistance") == pytest.approx(5.0, rel=1e-4)


def test_a_value_the_board_refuses_stops_the_run(manual):
    # In the signal's range, but no PWM runs with a period of 0 s.
    scenario = Scenario(0.01).capture("vout").at(0.001, write("PWM1.Period", 0.0))
    with pytest.raises(tv.OperationError, match="holds PWM1.Period = 1e-05 after 0 was written to it: it refused"):
        scenario.run(manual)
