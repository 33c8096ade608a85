"""Waveform checks on a :class:`Recording`: what a test asserts about a response.

Each check measures one signal between two board times and returns a
:class:`CheckResult` holding the measured figures; limits given to the check
(``max=``, ``min=``, ``tolerance=`` ...) decide whether it passed::

    from torvexpy import checks

    result = checks.settling_time(recording, "vout", start=0.01, rel_tolerance=0.02, max=0.005)
    result.settling_time          # seconds from start until vout stays within ±2 % of its final value
    result.check()                # raises CheckFailedError with the figures when a limit is broken
    assert result                 # the same, for pytest: the figures show in the report

The checks:

- :func:`final_value`: the mean over the window's last tenth, and the steady-state
  error against a ``target``.
- :func:`rise_time`: from 10 % to 90 % of the step (levels settable).
- :func:`overshoot`: how far past the final value the response goes, as a fraction of the step.
- :func:`settling_time`: until the signal stays inside a band around its final value.
- :func:`ripple`: peak-to-peak and frequency of the oscillation about the mean.
- :func:`first_order_fit`: the time constant of the best ``a + b·exp(-(t - start)/τ)``.
- :func:`envelope`: the signal stays between two limits (numbers or functions of time).

A step's initial value is the last sample at or before ``start`` (the sample
of the board time at which a write took effect still holds the old state),
its final value the mean over the window's last tenth; both can be given.
Everything is computed on NumPy arrays. Gaps in the recording (frames the
board numbered that never arrived) are respected: no value is interpolated
across one; a crossing that falls in a gap, or a settled stretch or envelope
interrupted by one, is reported, never guessed.
"""

from __future__ import annotations

import math
from typing import Callable, Optional, Union

import numpy as np

from . import errors
from .recording import Recording

Limit = Optional[float]
Bound = Union[float, Callable[[np.ndarray], np.ndarray]]

# The share of the window at its end that gives a step's final value.
FINAL_SHARE = 0.1
# Seconds of board time within which two instants count as the same sample.
_SAME_INSTANT = 1e-12


class CheckResult:
    """What one check measured: ``figures`` by name (also attributes:
    ``result.overshoot``), ``units`` of each figure, the ``failures`` (empty
    when it passed). True when it passed; :meth:`check` raises
    :class:`CheckFailedError` with every figure when it did not."""

    def __init__(self, check: str, signal: str, start: float, end: float, figures: dict, units: dict,
                 primary: tuple, failures: list):  # fmt: skip
        self.name = check
        self.signal = signal
        self.start = start
        self.end = end
        self.figures = figures
        self.units = units
        self.primary = primary
        self.failures = failures

    @property
    def passed(self) -> bool:
        return not self.failures

    def __bool__(self) -> bool:
        return self.passed

    def __getattr__(self, name):
        figures = self.__dict__.get("figures", {})
        if name in figures:
            return figures[name]
        raise AttributeError(f"{type(self).__name__} of {self.__dict__.get('name')!r} has no figure {name!r}")

    def __getitem__(self, name: str) -> float:
        return self.figures[name]

    def check(self) -> "CheckResult":
        """Returns the result when it passed, else raises :class:`CheckFailedError`."""
        if self.failures:
            raise errors.CheckFailedError(self.message(), self)
        return self

    def describe_figures(self) -> str:
        units = self.units
        return ", ".join(f"{name} = {_quantity(value, units.get(name, ''))}" for name, value in self.figures.items())

    def message(self) -> str:
        verdict = "; ".join(self.failures) if self.failures else "passed"
        return (
            f"{self.name} of {self.signal} from {self.start:.9g} to {self.end:.9g} s: {verdict} "
            f"({self.describe_figures()})"
        )

    def __str__(self) -> str:
        return self.message()

    def __repr__(self) -> str:
        return f"<CheckResult {self.message()}>"


def _quantity(value, unit):
    if isinstance(value, float) and not math.isfinite(value):
        return str(value)
    text = f"{value:.6g}" if isinstance(value, (int, float)) else str(value)
    return f"{text} {unit}" if unit and unit != "u" else text


class _Window:
    """One signal's samples between two board times, and where frames are missing."""

    def __init__(self, recording, signal, start, end):
        recording = getattr(recording, "recording", recording)  # a scenario's result will do
        if not isinstance(recording, Recording):
            raise errors.ArgumentError(f"checks need a Recording, got {type(recording).__name__}")
        if signal not in recording.names:
            raise errors.NotFoundError(
                f"{signal} is not in the recording (it holds {', '.join(recording.names) or 'no signals'})"
            )
        time, values = recording.time, recording[signal]
        self.signal = signal
        self.unit = recording.units.get(signal, "")
        self.start = float(time[0]) if start is None and len(time) else _number(start, "start")
        self.end = float(time[-1]) if end is None and len(time) else _number(end, "end")
        if self.end < self.start:
            raise errors.ArgumentError(f"the window ends ({self.end:g} s) before it starts ({self.start:g} s)")
        first = np.searchsorted(time, self.start - _SAME_INSTANT, side="left")
        last = np.searchsorted(time, self.end + _SAME_INSTANT, side="right")
        if last <= first:
            span = f"{time[0]:.9g} .. {time[-1]:.9g} s" if len(time) else "nothing"
            raise errors.ArgumentError(
                f"no samples of {signal} from {self.start:.9g} to {self.end:.9g} s (the recording spans {span})"
            )
        self.t = time[first:last]
        self.y = values[first:last]
        # The sample before the window: a step's value before it.
        self.before = float(values[first - 1]) if first > 0 else None
        # joined[i]: no frame is missing between samples i and i + 1.
        joined = np.ones(max(len(self.t) - 1, 0), dtype=bool)
        breaks = recording.breaks()
        inside = breaks[(breaks >= first) & (breaks < last - 1)] - first
        joined[inside] = False
        self.joined = joined
        self.gap_before = first > 0 and np.isin(first - 1, breaks)

    @property
    def gaps(self) -> int:
        return int(np.count_nonzero(~self.joined))

    def initial(self, given):
        """A step's value before it: the last sample at or before start."""
        if given is not None:
            return _number(given, "initial value")
        at_start = abs(self.t[0] - self.start) <= _SAME_INSTANT
        return float(self.y[0]) if at_start or self.before is None else self.before

    def final(self, given):
        """A step's final value: the mean over the window's last tenth."""
        if given is not None:
            return _number(given, "final value")
        tail = self.t >= self.end - FINAL_SHARE * (self.end - self.start)
        return float(np.mean(self.y[tail]))

    def crossing(self, reached, level):
        """Board time at which the signal first reaches ``level`` (``reached``:
        a boolean per sample), interpolated between the two samples around it;
        None when it never does. Raises _InGap when the crossing lies in a gap."""
        hits = np.flatnonzero(reached)
        if not len(hits):
            return None
        k = int(hits[0])
        if k == 0:
            if self.gap_before:
                raise _InGap(self.t[0])
            return float(self.t[0])
        if not self.joined[k - 1]:
            raise _InGap(self.t[k - 1])
        y0, y1, t0, t1 = self.y[k - 1], self.y[k], self.t[k - 1], self.t[k]
        return float(t0 + (t1 - t0) * (level - y0) / (y1 - y0)) if y1 != y0 else float(t1)


class _InGap(Exception):
    def __init__(self, time):
        self.time = time


def _number(value, what):
    try:
        number = float(value)
    except (TypeError, ValueError):
        raise errors.ArgumentError(f"{what} must be a number, got {value!r}") from None
    if math.isnan(number):
        raise errors.ArgumentError(f"{what} must be a number, got NaN")
    return number


def _limits(failures, label, value, unit, low: Limit, high: Limit):
    if low is not None and not value >= _number(low, f"minimum {label}"):
        failures.append(f"{label} {_quantity(value, unit)} is below the minimum {_quantity(low, unit)}")
    if high is not None and not value <= _number(high, f"maximum {label}"):
        failures.append(f"{label} {_quantity(value, unit)} is above the maximum {_quantity(high, unit)}")


def _result(name, window, figures, units, primary, failures):
    figures["gaps"] = window.gaps
    return CheckResult(name, window.signal, window.start, window.end, figures, units, primary, failures)


def _step(window, initial, final):
    initial, final = window.initial(initial), window.final(final)
    if final == initial:
        raise errors.ArgumentError(
            f"{window.signal} makes no step from {window.start:.9g} to {window.end:.9g} s "
            f"(initial and final value {initial:g}): give initial= or final="
        )
    return initial, final


# ---- the checks ---------------------------------------------------------------------


def final_value(recording, signal, start=None, end=None, *, target: Limit = None, tolerance: Limit = None,
                rel_tolerance: Limit = None, final: Limit = None, min: Limit = None,
                max: Limit = None) -> CheckResult:  # fmt: skip - the limits read best as min/max
    """The final value (mean over the window's last tenth) and, with a
    ``target``, the steady-state error ``final - target`` and its share of the
    target. Fails when the error exceeds ``tolerance`` (signal units) or
    ``rel_tolerance`` (share of the target), or the value lies outside ``min``..``max``."""
    window = _Window(recording, signal, start, end)
    value = window.final(final)
    figures, units, failures = {"final_value": value}, {"final_value": window.unit}, []
    primary = ("final_value",)
    _limits(failures, "final value", value, window.unit, min, max)
    if target is not None:
        target = _number(target, "target")
        error = value - target
        figures["steady_state_error"] = error
        figures["relative_error"] = error / target if target else math.inf if error else 0.0
        units["steady_state_error"] = window.unit
        primary += ("steady_state_error",)
        if tolerance is not None and not abs(error) <= _number(tolerance, "tolerance"):
            failures.append(
                f"steady-state error {_quantity(error, window.unit)} exceeds ±{_quantity(tolerance, window.unit)}"
            )
        if rel_tolerance is not None and not abs(error) <= _number(rel_tolerance, "rel_tolerance") * abs(target):
            share = error / target if target else math.inf
            failures.append(f"steady-state error {share:.4%} of the target exceeds ±{rel_tolerance:.4%}")
    elif tolerance is not None or rel_tolerance is not None:
        raise errors.ArgumentError("a steady-state tolerance needs a target")
    return _result("final_value", window, figures, units, primary, failures)


def rise_time(recording, signal, start=None, end=None, *, initial: Limit = None, final: Limit = None,
              low: float = 0.1, high: float = 0.9, min: Limit = None, max: Limit = None) -> CheckResult:  # fmt: skip
    """Time from the signal's first reaching ``low`` (a share of the step from
    its initial to its final value) to its first reaching ``high`` after that;
    the crossings are interpolated between neighbouring samples."""
    window = _Window(recording, signal, start, end)
    initial, final = _step(window, initial, final)
    low, high = _number(low, "low level"), _number(high, "high level")
    if not 0 <= low < high <= 1:
        raise errors.ArgumentError(f"rise levels must satisfy 0 <= low < high <= 1, got {low:g} and {high:g}")
    progress = (window.y - initial) / (final - initial)
    figures = {"rise_time": math.nan, "initial_value": initial, "final_value": final}
    units = {"rise_time": "s", "initial_value": window.unit, "final_value": window.unit}
    failures = []
    try:
        t_low = window.crossing(progress >= low, initial + low * (final - initial))
        t_high = None
        if t_low is not None:
            after = window.t >= t_low
            t_high = window.crossing(after & (progress >= high), initial + high * (final - initial))
        if t_high is None:
            failures.append(f"{signal} never reaches {high:.0%} of the step to {_quantity(final, window.unit)}")
        else:
            figures["rise_time"] = t_high - t_low
            _limits(failures, "rise time", t_high - t_low, "s", min, max)
    except _InGap as gap:
        failures.append(f"the crossing lies in a gap of the recording at {gap.time:.9g} s")
    return _result("rise_time", window, figures, units, ("rise_time",), failures)


def overshoot(recording, signal, start=None, end=None, *, initial: Limit = None, final: Limit = None,
              max: Limit = None) -> CheckResult:  # fmt: skip
    """How far the signal goes past its final value, as a share of the step
    (0 when it never does), with the peak's value and board time."""
    window = _Window(recording, signal, start, end)
    initial, final = _step(window, initial, final)
    progress = (window.y - initial) / (final - initial)
    peak = int(np.argmax(progress))
    value = float(np.maximum(progress[peak] - 1.0, 0.0))
    figures = {"overshoot": value, "peak_value": float(window.y[peak]), "peak_time": float(window.t[peak]),
               "initial_value": initial, "final_value": final}  # fmt: skip
    units = {"peak_value": window.unit, "peak_time": "s", "initial_value": window.unit, "final_value": window.unit}
    failures = []
    _limits(failures, "overshoot", value, "", None, max)
    return _result("overshoot", window, figures, units, ("overshoot",), failures)


def settling_time(recording, signal, start=None, end=None, *, tolerance: Limit = None, rel_tolerance: Limit = None,
                  band: Limit = None, initial: Limit = None, final: Limit = None,
                  max: Limit = None) -> CheckResult:  # fmt: skip
    """Seconds from ``start`` until the signal enters, for good, a band around
    its final value: ``±tolerance`` (signal units), ``±rel_tolerance`` × the
    final value, or ``±band`` × the step size (default: 2 % of the step).

    The settled stretch must be unbroken: after a gap the signal counts as
    settled only from the first sample after the gap. Samples are not
    interpolated: the settling instant is the first sample known inside."""
    window = _Window(recording, signal, start, end)
    value = window.final(final)
    given = [x is not None for x in (tolerance, rel_tolerance, band)]
    if sum(given) > 1:
        raise errors.ArgumentError("give one of tolerance, rel_tolerance and band")
    if tolerance is not None:
        width = _number(tolerance, "tolerance")
    elif rel_tolerance is not None:
        width = _number(rel_tolerance, "rel_tolerance") * abs(value)
    else:
        initial, value = _step(window, initial, value)
        width = (0.02 if band is None else _number(band, "band")) * abs(value - initial)
    if not width > 0:
        raise errors.ArgumentError(f"the settling band must be wider than 0, got ±{width:g}")
    outside = np.abs(window.y - value) > width
    figures = {"settling_time": math.inf, "settled_at": math.inf, "final_value": value, "band": width}
    units = {"settling_time": "s", "settled_at": "s", "final_value": window.unit, "band": window.unit}
    failures = []
    # The last sample outside the band, or before a gap: the signal is known
    # to stay inside only from the sample after it.
    unknown = np.concatenate([np.flatnonzero(outside), np.flatnonzero(~window.joined)])
    last = int(unknown.max()) if len(unknown) else -1
    if outside[-1]:
        failures.append(
            f"{signal} is still outside ±{_quantity(width, window.unit)} of {_quantity(value, window.unit)} "
            "at the window's end"
        )
    else:
        settled_at = float(window.t[last + 1])
        figures["settled_at"] = settled_at
        figures["settling_time"] = settled_at - window.start
        _limits(failures, "settling time", settled_at - window.start, "s", None, max)
    return _result("settling_time", window, figures, units, ("settling_time",), failures)


def ripple(recording, signal, start=None, end=None, *, max: Limit = None, min_frequency: Limit = None,
           max_frequency: Limit = None) -> CheckResult:  # fmt: skip
    """Peak-to-peak ripple (``ripple``), its ``mean`` and its frequency
    (``ripple_frequency``, from rising crossings of the mean with a hysteresis
    of a tenth of the amplitude, counted only between neighbouring samples;
    NaN when fewer than two crossings follow each other without a gap)."""
    window = _Window(recording, signal, start, end)
    y, t = window.y, window.t
    mean = float(np.mean(y))
    peak_to_peak = float(np.max(y) - np.min(y))
    frequency = _frequency(t, y - mean, window.joined, 0.05 * peak_to_peak)
    figures = {"ripple": peak_to_peak, "ripple_frequency": frequency, "mean": mean}
    units = {"ripple": window.unit, "ripple_frequency": "Hz", "mean": window.unit}
    failures = []
    _limits(failures, "ripple", peak_to_peak, window.unit, None, max)
    if min_frequency is not None or max_frequency is not None:
        if math.isnan(frequency):
            failures.append(f"{signal} shows no repeating oscillation to take a frequency from")
        else:
            _limits(failures, "ripple frequency", frequency, "Hz", min_frequency, max_frequency)
    return _result("ripple", window, figures, units, ("ripple", "ripple_frequency"), failures)


def _frequency(t, u, joined, hysteresis):
    """Rising crossings of zero by ``u`` that came from below ``-hysteresis``
    and reach ``+hysteresis``; the frequency from the crossings of each run of
    neighbouring samples."""
    if hysteresis <= 0 or len(u) < 3:
        return math.nan
    state = np.where(u > hysteresis, 1, np.where(u < -hysteresis, -1, 0))
    armed = np.flatnonzero(state)
    # The first sample above after one below: a rising event.
    rises = armed[1:][(state[armed[1:]] == 1) & (state[armed[:-1]] == -1)]
    if len(rises) < 2:
        return math.nan
    # Each event's zero crossing: the last step from below zero to at or above it before the event.
    steps = np.flatnonzero((u[:-1] < 0) & (u[1:] >= 0))
    k = steps[np.searchsorted(steps, rises, side="left") - 1]  # the step k -> k + 1
    usable = joined[k]
    times = t[k] + (t[k + 1] - t[k]) * (-u[k] / (u[k + 1] - u[k]))
    # A run of samples: no gap between consecutive crossings.
    segment = np.cumsum(np.concatenate([[0], ~joined]))[k]
    same = (segment[1:] == segment[:-1]) & usable[1:] & usable[:-1]
    if not np.any(same):
        return math.nan
    periods = np.diff(times)[same]
    return float(len(periods) / np.sum(periods))


def first_order_fit(recording, signal, start=None, end=None, *, time_constant: Limit = None,
                    rel_tolerance: Limit = None, max_fit_error: Limit = None) -> CheckResult:  # fmt: skip
    """Fits ``a + b·exp(-(t - start)/τ)`` to the window by least squares:
    ``time_constant`` τ, ``initial_value`` a + b, ``final_value`` a, and
    ``fit_error``, the RMS residual as a share of the step |b|. Fails when τ
    differs from ``time_constant`` by more than ``rel_tolerance`` (default
    10 %) or the fit error exceeds ``max_fit_error``."""
    window = _Window(recording, signal, start, end)
    t = window.t - window.start
    y = window.y
    if len(t) < 4 or t[-1] <= 0:
        raise errors.ArgumentError(f"a first-order fit needs at least four samples of {signal} after the start")
    tau, a, b, sse = _fit_exponential(t, y)
    step = abs(b)
    fit_error = math.sqrt(sse / len(t)) / step if step > 0 else math.inf
    figures = {"time_constant": tau, "fit_error": fit_error, "initial_value": a + b, "final_value": a}
    units = {"time_constant": "s", "initial_value": window.unit, "final_value": window.unit}
    failures = []
    if time_constant is not None:
        expected = _number(time_constant, "time_constant")
        share = 0.1 if rel_tolerance is None else _number(rel_tolerance, "rel_tolerance")
        if not abs(tau - expected) <= share * abs(expected):
            failures.append(f"time constant {tau:.6g} s differs from {expected:.6g} s by more than {share:.4%}")
    _limits(failures, "fit error", fit_error, "", None, max_fit_error)
    return _result("first_order_fit", window, figures, units, ("time_constant", "fit_error"), failures)


def _fit_exponential(t, y):
    """(τ, a, b, squared error) of the least-squares ``a + b·exp(-t/τ)``:
    for each τ the best a and b are a linear fit, so only τ is searched, on a
    logarithmic grid and then by golden sections around the grid's best."""
    t = t.astype(np.float64)
    n = len(t)
    sum_y, sum_yy = y.sum(), (y * y).sum()

    def errors_of(taus):
        e = np.exp(-t[None, :] / np.asarray(taus, dtype=np.float64)[:, None])
        se, see, sey = e.sum(1), (e * e).sum(1), (e * y).sum(1)
        det = n * see - se * se
        with np.errstate(divide="ignore", invalid="ignore"):
            a = (see * sum_y - se * sey) / det
            b = (n * sey - se * sum_y) / det
        sse = sum_yy - a * sum_y - b * sey
        sse = np.where(np.isfinite(sse) & (det > 1e-12 * n * n), sse, np.inf)
        return sse, a, b

    shortest = float(np.min(np.diff(t)[np.diff(t) > 0], initial=t[-1])) / 4
    grid = np.geomspace(shortest, 20 * t[-1], 160)
    sse, _, _ = errors_of(grid)
    best = int(np.argmin(sse))
    lo, hi = np.log(grid[max(best - 1, 0)]), np.log(grid[min(best + 1, len(grid) - 1)])
    ratio = (math.sqrt(5) - 1) / 2
    for _ in range(60):
        x1, x2 = hi - ratio * (hi - lo), lo + ratio * (hi - lo)
        e1, e2 = errors_of(np.exp([x1, x2]))[0]
        if e1 <= e2:
            hi = x2
        else:
            lo = x1
    tau = float(np.exp((lo + hi) / 2))
    sse, a, b = errors_of([tau])
    return tau, float(a[0]), float(b[0]), float(max(sse[0], 0.0))


def envelope(recording, signal, start=None, end=None, *, low: Bound = -math.inf, high: Bound = math.inf,
             allow_gaps: bool = False) -> CheckResult:  # fmt: skip
    """The signal stays within ``low``..``high`` (numbers, or functions of the
    board-time array giving one limit per sample) over the window. Figures:
    ``excursion`` (how far it went outside at worst, 0 inside), ``minimum``,
    ``maximum``, ``first_violation`` (board time, NaN when none). A gap in the
    window fails the check, since the missing frames could have left the
    envelope, unless ``allow_gaps``."""
    window = _Window(recording, signal, start, end)
    lows = _bound(low, window.t, "low")
    highs = _bound(high, window.t, "high")
    distance = np.maximum(lows - window.y, window.y - highs)
    outside = distance > 0
    excursion = float(np.max(distance, initial=0.0)) if np.any(outside) else 0.0
    first = float(window.t[np.argmax(outside)]) if np.any(outside) else math.nan
    figures = {"excursion": excursion, "minimum": float(np.min(window.y)), "maximum": float(np.max(window.y)),
               "first_violation": first}  # fmt: skip
    units = {"excursion": window.unit, "minimum": window.unit, "maximum": window.unit, "first_violation": "s"}
    failures = []
    if np.any(outside):
        failures.append(
            f"{signal} leaves the envelope at {first:.9g} s, by up to {_quantity(excursion, window.unit)}"
        )
    if window.gaps and not allow_gaps:
        failures.append(f"the window holds {window.gaps} gap(s) of the recording, where {signal} is unknown")
    return _result("envelope", window, figures, units, ("excursion",), failures)


def _bound(bound, t, what):
    values = bound(t) if callable(bound) else _number(bound, f"{what} limit")
    return np.broadcast_to(np.asarray(values, dtype=np.float64), t.shape)


# The checks by name, as scenario files name them.
CHECKS = {
    check.__name__: check
    for check in (final_value, rise_time, overshoot, settling_time, ripple, first_order_fit, envelope)
}
