"""Waveform checks against analytic responses: first- and second-order steps,
ripple and envelopes, with and without gaps in the recording."""

import math

import numpy as np
import pytest

import torvexpy as tv
from torvexpy import checks

DT = 1e-5
T0 = 0.01  # the step's instant
TAU = 5e-3
ZETA, WN = 0.3, 2 * math.pi * 500
WD = WN * math.sqrt(1 - ZETA**2)


def recording(y, t, counts=None, name="y"):
    return tv.Recording([name], t, np.asarray(y)[:, None], counts, units={name: "V"})


def first_order(initial, final, tau=TAU, dt=DT, end=0.1):
    t = np.arange(0, end, dt)
    y = np.where(t <= T0, initial, final + (initial - final) * np.exp(-(t - T0) / tau))
    return recording(y, t)


def second_order(dt=DT, end=0.05):
    t = np.arange(0, end, dt)
    s = np.clip(t - T0, 0, None)
    y = 1 - np.exp(-ZETA * WN * s) / math.sqrt(1 - ZETA**2) * np.sin(WD * s + math.acos(ZETA))
    return recording(np.where(t <= T0, 0.0, y), t)


RISING, FALLING, RINGING = first_order(2.0, 5.0), first_order(12.0, 9.0), second_order()
FLAT = first_order(1.0, 1.0)


@pytest.mark.parametrize(
    "rec, check, options, figure, expected, tolerance",
    [
        (RISING, checks.rise_time, {}, "rise_time", TAU * math.log(9), 1e-4 * TAU),
        (FALLING, checks.rise_time, {}, "rise_time", TAU * math.log(9), 1e-4 * TAU),
        (RISING, checks.rise_time, {"low": 0.0, "high": 0.5}, "rise_time", TAU * math.log(2), 1e-4 * TAU),
        # Not interpolated: the first sample inside the band, at most one step late.
        (RISING, checks.settling_time, {}, "settling_time", TAU * math.log(50) + DT / 2, DT / 2),
        (FALLING, checks.settling_time, {"tolerance": 0.3}, "settling_time", TAU * math.log(10) + DT / 2, DT / 2),
        (RISING, checks.overshoot, {}, "overshoot", 0.0, 1e-6),
        (RINGING, checks.overshoot, {}, "overshoot", math.exp(-math.pi * ZETA / math.sqrt(1 - ZETA**2)), 1e-3),
        (RINGING, checks.overshoot, {}, "peak_time", T0 + math.pi / WD, DT),
        (RINGING, checks.final_value, {"target": 1.02}, "steady_state_error", -0.02, 1e-6),
        (FALLING, checks.final_value, {}, "final_value", 9.0, 1e-6),
        (RISING, checks.first_order_fit, {}, "time_constant", TAU, 1e-6 * TAU),
        (FALLING, checks.first_order_fit, {}, "time_constant", TAU, 1e-6 * TAU),
        (first_order(0, 1, tau=2e-4), checks.first_order_fit, {}, "time_constant", 2e-4, 1e-6 * 2e-4),
        (RISING, checks.first_order_fit, {}, "fit_error", 0.0, 1e-6),
    ],
)
def test_step_figures_match_the_analytic_response(rec, check, options, figure, expected, tolerance):
    result = check(rec, "y", T0, **options)
    assert result.passed and result.figures["gaps"] == 0
    assert result.figures[figure] == pytest.approx(expected, abs=tolerance)


def test_ripple_peak_to_peak_and_frequency():
    t = np.arange(0, 2e-3, 1e-6)
    triangle = 12 + 0.4 * (2 * np.abs(((t * 1e5) % 1) - 0.5) - 0.5)  # 100 kHz, 0.4 V peak to peak
    noisy_sine = 3 + 0.1 * np.sin(2 * np.pi * 7e3 * t + 0.3) + 0.002 * np.cos(2 * np.pi * 3.1e5 * t)
    for y, ripple, frequency in [(triangle, 0.4, 1e5), (noisy_sine, 0.204, 7e3)]:
        result = checks.ripple(recording(y, t), "y", max=0.5)
        assert result.ripple == pytest.approx(ripple, abs=1e-3)
        assert result.ripple_frequency == pytest.approx(frequency, rel=1e-3)
        assert result.passed


def test_envelope_reports_the_worst_excursion_and_its_instant():
    t = np.arange(0, 0.01, 1e-5)
    y = 12 + 0.1 * np.exp(-((t - 0.006) / 2e-4) ** 2)  # a bump of 0.1 V at 6 ms
    rec = recording(y, t)
    inside = checks.envelope(rec, "y", low=11.4, high=12.6)
    assert inside and inside.excursion == 0 and math.isnan(inside.first_violation)
    outside = checks.envelope(rec, "y", 0.001, 0.009, low=11.4, high=lambda time: 12.05 + 0 * time)
    assert not outside
    assert outside.excursion == pytest.approx(0.05, rel=1e-3)
    assert outside.first_violation == pytest.approx(0.006 - 2e-4 * math.sqrt(math.log(2)), abs=1e-5)
    # Before the bump the window is inside.
    assert checks.envelope(rec, "y", 0, 0.005, low=11.4, high=12.05)


def test_a_failed_check_asserts_with_its_figures():
    result = checks.settling_time(RISING, "y", T0, max=0.02)
    assert result.check() is result
    failed = checks.settling_time(RISING, "y", T0, max=0.005)
    assert not failed
    with pytest.raises(AssertionError, match=r"settling time 0\.0195\d* s is above the maximum 0\.005 s") as caught:
        failed.check()
    assert isinstance(caught.value, tv.CheckFailedError) and caught.value.result is failed
    assert "final_value = 5 V" in str(caught.value) and "from 0.01 to 0.09999 s" in str(caught.value)
    never = checks.settling_time(RISING, "y", T0, 0.012, final=5.0)
    assert not never and math.isinf(never.settling_time)
    assert "still outside ±0.06 V of" in never.failures[0]


def gappy(y, t, missing):
    """The recording without the samples at indices ``missing``, its counts jumping there."""
    keep = np.ones(len(t), dtype=bool)
    keep[missing] = False
    counts = np.arange(len(t))[keep]
    return recording(np.asarray(y)[keep], t[keep], counts)


def test_gaps_are_never_interpolated_across():
    t = np.arange(0, 0.1, DT)
    step = RISING["y"]
    # The 10 % crossing (at T0 + 0.53 ms) falls in missing frames: no rise time is made up.
    lost_rise = gappy(step, t, slice(1040, 1070))
    result = checks.rise_time(lost_rise, "y", T0)
    assert not result and "lies in a gap of the recording at 0.01039" in result.failures[0]
    assert math.isnan(result.rise_time) and result.gaps == 1
    # Settled only from the first sample after a gap that follows the entry into the band.
    lost_settle = gappy(step, t, slice(3000, 3400))
    assert checks.settling_time(lost_settle, "y", T0).settled_at == pytest.approx(0.034)
    # An envelope cannot vouch for missing frames.
    lost_envelope = gappy(step, t, slice(5000, 5010))
    assert not checks.envelope(lost_envelope, "y", T0, low=0, high=6)
    assert checks.envelope(lost_envelope, "y", T0, low=0, high=6, allow_gaps=True)
    # The period is taken only between crossings with no gap between them.
    sine = np.sin(2 * np.pi * 1e3 * t)
    lost_periods = gappy(sine, t, slice(2050, 2300))  # 2.5 periods missing
    assert checks.ripple(lost_periods, "y").ripple_frequency == pytest.approx(1e3, rel=1e-4)


@pytest.mark.parametrize(
    "call, error, message",
    [
        (lambda: checks.overshoot(RISING, "vout"), tv.NotFoundError, "vout is not in the recording .it holds y."),
        (lambda: checks.final_value(RISING, "y", 0.2, 0.3), tv.ArgumentError, "no samples of y from 0.2 to 0.3 s"),
        (lambda: checks.ripple(RISING, "y", 0.05, 0.04), tv.ArgumentError, "ends .0.04 s. before it starts"),
        (lambda: checks.rise_time(FLAT, "y"), tv.ArgumentError, "y makes no step"),
        (lambda: checks.settling_time(RISING, "y", T0, band=0.1, tolerance=1), tv.ArgumentError, "give one of"),
        (lambda: checks.rise_time(RISING, "y", T0, low=0.9, high=0.1), tv.ArgumentError, "0 <= low < high <= 1"),
        (lambda: checks.final_value(RISING, "y", tolerance=0.1), tv.ArgumentError, "needs a target"),
        (lambda: checks.first_order_fit(RISING, "y", 0.09997), tv.ArgumentError, "at least four samples"),
        (lambda: checks.envelope("vout.csv", "y"), tv.ArgumentError, "checks need a Recording"),
    ],
)
def test_bad_input(call, error, message):
    with pytest.raises(error, match=message):
        call()
