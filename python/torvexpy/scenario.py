"""Scenarios: stimuli planned in board time, a capture, and measurements.

A scenario restarts the design, writes signals at planned board times while
it captures, then measures the recording with the checks of
:mod:`torvexpy.checks`::

    from torvexpy import Scenario, write

    scenario = (
        Scenario(duration=0.05)
        .capture("vout", "F1.L1.i")
        .at(0.01, write("Rload.Resistance", 2.5), name="load_step")
        .at(0.02, write("PWM1.DutyCycle", 0.4), name="duty_step")
        .measure("settling_time", "vout", start="load_step", end="duty_step", rel_tolerance=0.02, max=0.005)
    )
    result = scenario.run(board)
    result.recording                    # the Recording (board time); written signals are captured too
    result.time_of("load_step")         # board time from which the new load was in force
    result.figures                      # {"settling_time_vout": ..., ...}
    result.check()                      # raises CheckFailedError when a measurement failed

Time: the run writes the ``initial`` values, puts the design back at rest
and starts it. Action and measurement times count from the scenario's time
0; ``result.start_time`` is its board time. An action at ``t`` puts its value
in force from then on: the sample stamped with that instant still shows the
old state, the next one the first step under the new value. Written values
stay on the board after the run: give ``initial`` values to start each run
from the same state.

- On a virtual board under its manual clock (:meth:`VirtualBoard.set_manual_clock`,
  or ``run(board, clock="manual")``) time 0 is the design's start and the run
  moves the clock itself: to each action's step, where it writes and waits
  until the board holds the value, then on. Every action lands exactly at
  its step (times between steps go to the step before), runs are repeatable
  to the bit, and they go as fast as the solver steps, not in real time.
- On a board running in real time, time 0 is the first sample captured
  after the start (the capture begins a few milliseconds in). Each write is
  sent when the board's time (the newest captured sample's, moved on by the
  host's clock at the pace the board keeps) reaches the action's; it lands as
  late as the link makes it. The instant it took effect is read from the
  captured samples of the written signal (the last one still holding the old
  value): ``AppliedAction.time`` is a true board instant, to within
  ``resolution`` (one sample period), and measurements that start at an
  action's name start there. A write that shows nowhere in the recording
  (it landed after the end, or the board refused it) fails the run.

Scenario files (YAML, :meth:`Scenario.from_file`) hold the same::

    duration: 50ms              # seconds, or a number with s, ms, us or ns
    sampling_index: 0           # or rate: 100e3 (frames per second); default: every step
    capture: [vout, F1.L1.i]
    initial:                    # written before the start
      Rload.Resistance: 5
    actions:
      - at: 10ms
        name: load_step         # optional; measurements refer to it
        write: {Rload.Resistance: 2.5}   # one or more signals, written in this order
      - at: 20ms
        write: {PWM1.DutyCycle: 0.4}
    measurements:
      - check: settling_time    # a function of torvexpy.checks
        signal: vout
        start: load_step        # a time, or an action's name: the instant it took effect
        end: 20ms
        rel_tolerance: 0.02     # the check's own parameters
        max: 0.005
        name: load              # optional: the figures' suffix (default: the signal)

The result's ``figures`` flattens the main figures of each measurement as
``FIGURE_SUFFIX``: ``settling_time_vout``, ``overshoot_vout``,
``ripple_F1.L1.i``, ``ripple_frequency_F1.L1.i``, ``time_constant_vout`` ...
(see :data:`MAIN_FIGURES`); two measurements giving the same key are refused.
"""

from __future__ import annotations

import inspect
import math
import os
import time as _time
from dataclasses import dataclass, field
from typing import Any, Mapping, Optional, Union

import numpy as np

from . import checks, errors, sim
from .board import MAX_READ_LIST, Board, State
from ._native import integer, real
from .capture import MAX_SAMPLING_INDEX, Capture, _Blocks, parse_duration, sampling_index_for
from .checks import CheckResult
from .recording import Recording

Time = Union[float, str]

# The figures of each check that go into a scenario's flat ``figures``.
MAIN_FIGURES = {
    "final_value": ("final_value", "steady_state_error"),
    "rise_time": ("rise_time",),
    "overshoot": ("overshoot",),
    "settling_time": ("settling_time",),
    "ripple": ("ripple", "ripple_frequency"),
    "first_order_fit": ("time_constant", "fit_error"),
    "envelope": ("excursion",),
}
# Board time, in the virtual board's TIME_LO register: 10 ns ticks, modulo 2**32.
_TIME_REGISTER = 0x0004
_TICK = 10e-9
# Frames the capture's ring holds; a manual clock is moved on at most half of it at a time.
_RING_FRAMES = 1 << 18
# How far a value read back may lie from the value written: two steps of a
# 16-bit fraction, the finest encoding of physical values in register words.
_WORD_QUANTUM = 2.0**-15
# Host seconds of frames from a board in real time before its pace is trusted.
_PACE_AFTER = 0.005
# Steps a manual clock is moved on at a time, between looks at the frames.
_SLICE_STEPS = 4096
# Longest scenario capture, in frames (memory: 8 bytes a value).
MAX_FRAMES = 1 << 26


@dataclass(frozen=True)
class Write:
    """An action: write ``value`` (physical units) to ``signal``."""

    signal: str
    value: float

    def __str__(self):
        return f"{self.signal} = {self.value:g}"


def write(signal: str, value: float) -> Write:
    """The action of writing ``value`` to ``signal``, for :meth:`Scenario.at`."""
    if not isinstance(signal, str) or not signal:
        raise errors.ArgumentError(f"a write names a signal, got {signal!r}")
    if isinstance(value, bool) or not isinstance(value, (int, float)) or not math.isfinite(value):
        raise errors.ArgumentError(f"the value written to {signal} must be a finite number, got {value!r}")
    return Write(signal, float(value))


@dataclass(frozen=True)
class Action:
    """A planned action: ``write`` at ``time``, seconds from the scenario's start."""

    time: float
    write: Write
    name: Optional[str] = None


@dataclass(frozen=True)
class Measurement:
    """A named check the run makes on its recording: ``check`` (a name of
    :data:`torvexpy.checks.CHECKS`) of ``signal`` with the check's ``params``;
    ``start``/``end`` may name an action, meaning the instant it took effect."""

    check: str
    signal: str
    params: Mapping[str, Any] = field(default_factory=dict)
    name: Optional[str] = None

    @property
    def suffix(self) -> str:
        return self.name or self.signal

    @property
    def figures(self):
        """The main figures it gives (a steady-state error only against a target)."""
        figures = MAIN_FIGURES[self.check]
        if self.check == "final_value" and self.params.get("target") is None:
            figures = figures[:1]
        return figures

    def keys(self):
        return [f"{figure}_{self.suffix}" for figure in self.figures]


@dataclass(frozen=True)
class AppliedAction:
    """What became of an action: ``time`` is the board time from which its
    value was in force (the sample stamped ``time`` still shows the state
    before), ``planned`` the board time asked for, ``resolution`` how precisely
    ``time`` is known (0: exact, under a manual clock). ``detected`` is False
    when a real-time board's samples could not show it (the signal already
    held the value); ``time`` is then the board time at which it was sent."""

    name: Optional[str]
    signal: str
    value: float
    planned: float
    time: float
    resolution: float = 0.0
    detected: bool = True

    @property
    def delay(self) -> float:
        return self.time - self.planned


class ScenarioResult:
    """A run's ``recording``, its ``actions`` (:class:`AppliedAction`, in
    time order), the ``measurements`` (:class:`CheckResult`, in the scenario's
    order) and their main ``figures`` as one flat dict. True when every
    measurement passed; :meth:`check` raises :class:`CheckFailedError` naming
    every failure with its figures. ``start_time`` is the board time of the
    scenario's time 0 (0 under a manual clock), ``manual_clock`` tells how it ran."""

    def __init__(self, scenario, recording, actions, start_time, manual_clock):
        self.scenario = scenario
        self.recording = recording
        self.actions = actions
        self.start_time = start_time
        self.manual_clock = manual_clock
        self.measurements: list[CheckResult] = []
        self.figures: dict[str, float] = {}
        for measurement in scenario.measurements:
            result = self._measure(measurement)
            self.measurements.append(result)
            for figure, key in zip(measurement.figures, measurement.keys()):
                self.figures[key] = result.figures.get(figure, math.nan)

    def _measure(self, measurement):
        params = dict(measurement.params)
        for edge in ("start", "end"):
            if isinstance(params.get(edge), str):
                params[edge] = self.time_of(params[edge])
            elif params.get(edge) is not None:
                params[edge] = self.start_time + params[edge]
        return checks.CHECKS[measurement.check](self.recording, measurement.signal, **params)

    def action(self, name: str) -> AppliedAction:
        for applied in self.actions:
            if applied.name == name:
                return applied
        raise errors.NotFoundError(f"no action named {name!r} in this scenario")

    def time_of(self, name: str) -> float:
        """The board time from which the named action's value was in force."""
        return self.action(name).time

    @property
    def failures(self) -> list[CheckResult]:
        return [result for result in self.measurements if not result.passed]

    @property
    def passed(self) -> bool:
        return not self.failures

    def __bool__(self) -> bool:
        return self.passed

    def check(self) -> "ScenarioResult":
        failed = self.failures
        if failed:
            raise errors.CheckFailedError("; ".join(result.message() for result in failed), self)
        return self

    def __repr__(self):
        verdict = "passed" if self.passed else f"{len(self.failures)} failed"
        return (
            f"<ScenarioResult {len(self.actions)} actions, {len(self.measurements)} measurements {verdict}: "
            f"{self.figures}>"
        )


class Scenario:
    """Actions in board time over ``duration`` seconds, the signals to capture
    at ``rate`` (frames per second) or ``sampling_index`` (default: every
    step), and measurements. Methods return the scenario, so calls chain."""

    def __init__(self, duration: Time, *, rate: Optional[float] = None, sampling_index: Optional[int] = None):
        self.duration = parse_duration(duration, "scenario duration")
        if not self.duration > 0:
            raise errors.ArgumentError("a scenario lasts longer than 0 s")
        if rate is not None and sampling_index is not None:
            raise errors.ArgumentError("give a rate or a sampling index, not both")
        if rate is not None:
            rate = real(rate, "rate")
            if not rate > 0 or math.isinf(rate):
                raise errors.ArgumentError(f"rate must be a number of frames per second > 0, got {rate!r}")
        if sampling_index is not None:
            sampling_index = integer(sampling_index, 0, MAX_SAMPLING_INDEX, "sampling index")
        self.rate = rate
        self.sampling_index = sampling_index
        self.signals: list[str] = []
        self.actions: list[Action] = []
        self.initial: dict[str, float] = {}
        self.measurements: list[Measurement] = []

    # ---- building ---------------------------------------------------------------

    def capture(self, *signals: str) -> "Scenario":
        """Adds signals to capture (the written signals are captured too)."""
        for signal in signals:
            names = [signal] if isinstance(signal, str) else list(signal)
            for name in names:
                if not isinstance(name, str) or not name:
                    raise errors.ArgumentError(f"a captured signal is a name, got {name!r}")
                if name not in self.signals:
                    self.signals.append(name)
        return self

    def start_with(self, signal: str, value: float) -> "Scenario":
        """Writes ``value`` to ``signal`` before the design starts."""
        action = write(signal, value)
        self.initial[action.signal] = action.value
        return self

    def at(self, time: Time, *actions: Write, name: Optional[str] = None) -> "Scenario":
        """Plans ``actions`` (see :func:`write`) at ``time`` (seconds from the start,
        or a text such as ``"10ms"``), in the order given; ``name`` lets
        measurements refer to the instant they took effect."""
        when = _time_of(time, "action time")
        if when >= self.duration:
            raise errors.ArgumentError(
                f"an action at {when:g} s lies beyond the scenario's capture of {self.duration:g} s"
            )
        if not actions:
            raise errors.ArgumentError(f"nothing to do at {when:g} s: give write(...) actions")
        if name is not None and any(a.name == name for a in self.actions):
            raise errors.ArgumentError(f"two actions are named {name!r}")
        for action in actions:
            if not isinstance(action, Write):
                raise errors.ArgumentError(f"an action is made with write(signal, value), got {action!r}")
            self.actions.append(Action(when, action, name))
        self.actions.sort(key=lambda a: a.time)  # stable: same-time actions keep their order
        return self

    def measure(self, check: str, signal: str, *, name: Optional[str] = None, **params) -> "Scenario":
        """Adds a measurement: the check named ``check`` (see
        :data:`torvexpy.checks.CHECKS`) of ``signal`` with its parameters;
        ``start`` and ``end`` may name an action."""
        function = checks.CHECKS.get(check)
        if function is None:
            raise errors.ArgumentError(f"unknown check {check!r}; use one of {', '.join(checks.CHECKS)}")
        accepted = set(inspect.signature(function).parameters) - {"recording", "signal"}
        unknown = sorted(set(params) - accepted)
        if unknown:
            raise errors.ArgumentError(
                f"{check} takes no parameter {', '.join(unknown)} (it takes {', '.join(sorted(accepted))})"
            )
        for key, value in params.items():
            if key in ("start", "end") and isinstance(value, str) and any(a.name == value for a in self.actions):
                continue
            if isinstance(value, str):  # a time with its unit, as files write them
                try:
                    params[key] = parse_duration(value, key)
                except errors.ArgumentError:
                    what = "neither a time nor an action's name" if key in ("start", "end") else "not a number"
                    raise errors.ArgumentError(f"{check} of {signal}: {key} {value!r} is {what}") from None
            if key in ("start", "end") and isinstance(params[key], (int, float)) and params[key] > self.duration:
                raise errors.ArgumentError(
                    f"{check} of {signal}: {key} {params[key]:g} s lies beyond the scenario's {self.duration:g} s"
                )
        measurement = Measurement(check, signal, params, name)
        taken = {key for m in self.measurements for key in m.keys()}
        clash = sorted(taken.intersection(measurement.keys()))
        if clash:
            raise errors.ArgumentError(f"two measurements give {', '.join(clash)}: name one of them (name=...)")
        self.measurements.append(measurement)
        return self

    @property
    def written(self) -> list[str]:
        return list(dict.fromkeys(a.write.signal for a in self.actions))

    @property
    def captured(self) -> list[str]:
        """Every captured signal: those asked for, then the written ones."""
        return list(dict.fromkeys(self.signals + self.written))

    @property
    def figure_names(self) -> list[str]:
        """The keys of a result's ``figures``, before any run."""
        return [key for m in self.measurements for key in m.keys()]

    # ---- files ------------------------------------------------------------------

    @classmethod
    def from_file(cls, path: Union[str, os.PathLike]) -> "Scenario":
        """Reads a scenario file (YAML; the format is in this module's docstring)."""
        import yaml

        try:
            with open(path, encoding="utf-8") as file:
                document = yaml.safe_load(file)
        except FileNotFoundError:
            raise errors.NotFoundError(f"scenario file not found: {os.fspath(path)}") from None
        except (yaml.YAMLError, UnicodeDecodeError) as e:
            raise errors.ArgumentError(f"{os.fspath(path)}: not a YAML file ({e})") from None
        try:
            return cls.from_dict(document)
        except errors.TorvexError as e:
            raise type(e)(f"{os.fspath(path)}: {e.message}") from None

    @classmethod
    def from_dict(cls, document: Mapping) -> "Scenario":
        """A scenario from the mapping a scenario file holds."""
        if not isinstance(document, Mapping):
            raise errors.ArgumentError("a scenario is a mapping with duration, capture, actions and measurements")
        keys = {"duration", "rate", "sampling_index", "capture", "initial", "actions", "measurements"}
        _known(document, keys, "the scenario")
        if "duration" not in document:
            raise errors.ArgumentError("the scenario has no duration")
        try:
            rate, index = document.get("rate"), document.get("sampling_index")
            scenario = cls(document["duration"], rate=rate, sampling_index=index)
        except TypeError as e:  # a text where a number belongs
            raise errors.ArgumentError(str(e)) from None
        scenario.capture(*_list(document.get("capture", []), "capture"))
        for signal, value in _mapping(document.get("initial", {}), "initial").items():
            scenario.start_with(signal, value)
        for position, entry in enumerate(_list(document.get("actions", []), "actions"), 1):
            where = f"action {position}"
            entry = _mapping(entry, where)
            _known(entry, {"at", "write", "name"}, where)
            if "at" not in entry or "write" not in entry:
                raise errors.ArgumentError(f"{where} needs at: and write:")
            writes = [write(signal, value) for signal, value in _mapping(entry["write"], f"{where}'s write").items()]
            scenario.at(entry["at"], *writes, name=entry.get("name"))
        for position, entry in enumerate(_list(document.get("measurements", []), "measurements"), 1):
            where = f"measurement {position}"
            params = dict(_mapping(entry, where))
            if "check" not in params or "signal" not in params:
                raise errors.ArgumentError(f"{where} needs check: and signal:")
            check, signal, name = params.pop("check"), params.pop("signal"), params.pop("name", None)
            try:
                scenario.measure(str(check), str(signal), name=name, **params)
            except errors.ArgumentError as e:
                raise errors.ArgumentError(f"{where}: {e.message}") from None
        return scenario

    # ---- running ----------------------------------------------------------------

    def run(self, board: Board, *, clock: str = "auto", initial: Optional[Mapping[str, float]] = None,
            timeout: float = 10.0) -> ScenarioResult:  # fmt: skip
        """Runs the scenario on an open board with a design loaded and returns
        its :class:`ScenarioResult`.

        ``clock``: "auto" drives a virtual board's manual clock when it has one
        and follows the board's time otherwise; "manual" switches a virtual
        board to its manual clock first; "real-time" follows the board's time.
        ``initial`` adds values written before the start (after the
        scenario's own). Every signal is checked against the board's signal
        table before anything is written: unknown signals raise
        :class:`NotFoundError`, read-only ones and values out of range
        :class:`ArgumentError`. Raises :class:`TorvexTimeoutError` when the
        board sends no frame for ``timeout`` seconds."""
        extra = [write(signal, value) for signal, value in (initial or {}).items()]
        initial = {**self.initial, **{w.signal: w.value for w in extra}}
        self._check_signals(board, initial)
        virtual, manual = _clock_of(board, clock)
        step = _board_step(board, virtual, manual, self.captured[0])
        index = self._sampling_index(step)
        if math.floor(self.duration / (step * 2**index)) > MAX_FRAMES:
            raise errors.ArgumentError(
                f"the scenario's {self.duration:g} s at one frame every {step * 2**index:g} s exceed "
                f"{MAX_FRAMES} frames: capture at a lower rate"
            )
        _restart(board, virtual, initial)
        runner = _ManualRun if manual else _RealTimeRun
        recording, applied, start = runner(self, board, virtual, step, index, timeout).run()
        return ScenarioResult(self, recording, applied, start, manual)

    def _sampling_index(self, step):
        if self.rate is not None:
            return sampling_index_for(self.rate, step)
        return 0 if self.sampling_index is None else self.sampling_index

    def _check_signals(self, board, initial):
        if not self.signals and not self.actions:
            raise errors.ArgumentError("the scenario captures nothing: name signals with capture(...)")
        table = board.signals
        for name in list(dict.fromkeys(self.captured + list(initial) + [m.signal for m in self.measurements])):
            if name not in table:
                raise errors.NotFoundError(f"unknown signal: {name}")
        for action in self.actions:
            table[action.write.signal].check_write(action.write.value)
        for name, value in initial.items():
            table[name].check_write(value)
        for measurement in self.measurements:
            if measurement.signal not in self.captured:
                raise errors.ArgumentError(
                    f"the scenario measures {measurement.signal} but does not capture it: add it with capture(...)"
                )
        if len(self.captured) > MAX_READ_LIST:
            raise errors.ArgumentError(
                f"a scenario captures at most {MAX_READ_LIST} signals, the written ones included; "
                f"this one has {len(self.captured)}"
            )

    def __repr__(self):
        return (
            f"<Scenario {self.duration:g} s, capture [{', '.join(self.captured)}], {len(self.actions)} actions, "
            f"{len(self.measurements)} measurements>"
        )


def run_scenario(board: Board, scenario: Union[Scenario, str, os.PathLike], **options) -> ScenarioResult:
    """Runs a :class:`Scenario`, or the scenario file at a path, on ``board``."""
    if not isinstance(scenario, Scenario):
        scenario = Scenario.from_file(scenario)
    return scenario.run(board, **options)


# ---- helpers of the file format ---------------------------------------------------------


def _time_of(value, what):
    try:
        when = parse_duration(value, what)
    except errors.ArgumentError:
        raise errors.ArgumentError(f"{what} must be a time >= 0 s from the scenario's start, got {value!r}") from None
    return when


def _known(entry, keys, where):
    unknown = sorted(set(map(str, entry)) - keys)
    if unknown:
        known = ", ".join(sorted(keys))
        raise errors.ArgumentError(f"{where} has unknown keys: {', '.join(unknown)} (known: {known})")


def _list(value, where):
    if isinstance(value, str):
        return [value]
    if not isinstance(value, list):
        raise errors.ArgumentError(f"{where} must be a list, got {value!r}")
    return value


def _mapping(value, where):
    if not isinstance(value, Mapping):
        raise errors.ArgumentError(f"{where} must be a mapping, got {value!r}")
    return value


# ---- running: clock, restart, write barrier ----------------------------------------


def _clock_of(board, clock):
    """(the board's VirtualBoard or None, whether the run moves its manual clock)."""
    if clock not in ("auto", "manual", "real-time"):
        raise errors.ArgumentError(f"clock must be auto, manual or real-time, got {clock!r}")
    virtual = None
    if sim.available():
        candidate = sim.VirtualBoard(board.serial)
        try:
            candidate.stat("running")
            virtual = candidate
        except errors.NotFoundError:
            pass
    if clock == "manual":
        if virtual is None:
            raise errors.ArgumentError(f"{board.serial} is not a virtual board: it has no manual clock")
        virtual.set_manual_clock()
        return virtual, True
    manual = False
    if virtual is not None:
        try:
            virtual.advance(0)  # refused unless the clock is manual
            manual = True
        except errors.OperationError:
            pass
    if clock == "real-time" and manual:
        raise errors.ArgumentError(f"the virtual board {board.serial} runs on its manual clock: use clock='manual'")
    return virtual, manual


def _board_step(board, virtual, manual, signal):
    """The board's step: measured once per loaded design by a short run."""
    if board._step is None:
        _stop(board, virtual)
        _start(board, virtual)
        if not manual:
            board.step(signal)
        else:
            board._step = _manual_step(virtual)
        _stop(board, virtual)
    return board._step


def _manual_step(virtual):
    """Moves a freshly started manual clock on until the board made a step;
    its time register then tells the step exactly."""
    steps = virtual.stat("steps")
    advance = 1e-8
    while virtual.stat("steps") == steps:
        if advance > 2.0:
            raise errors.OperationError("the virtual board makes no steps: is its design running?")
        virtual.advance(advance)
        advance *= 2
    return virtual.register(_TIME_REGISTER) * _TICK / (virtual.stat("steps") - steps)


def _stop(board, virtual):
    if board.state in (State.RUNNING, State.PAUSED):
        board.stop()
        _await_running(virtual, False)


def _restart(board, virtual, initial):
    """Writes the initial values, then puts the design back at rest and
    starts it: the rest takes what was written (a PWM's duty included, which
    otherwise waits for the end of the period the reset began)."""
    for name, value in initial.items():
        _write(board, virtual, name, value)
    board.stop()
    _await_running(virtual, False)
    _start(board, virtual)


def _start(board, virtual):
    """Starts the design; on a virtual board, waits until it runs: a manual
    clock moved on before the start arrives would move nothing."""
    board.start()
    _await_running(virtual, True)


def _await_running(virtual, running):
    if virtual is None:
        return
    deadline = _time.monotonic() + 20.0
    while bool(virtual.stat("running")) != running:
        if _time.monotonic() > deadline:
            raise errors.TorvexTimeoutError(f"the virtual board did not {'start' if running else 'stop'} within 20 s")
        _time.sleep(0.001)


def _write(board, virtual, name, value, patience=1.0):
    """Writes and waits until the board holds the value: writes go out on the
    library's writer thread, and a manual clock must not move on before they
    land. Messages reach the board in order, so the first answer normally
    shows the write already. A value the board refuses (a virtual board counts
    them) never shows."""
    rejected = virtual.stat("rejected_writes") if virtual is not None else 0
    board.write(name, value)
    end = _time.monotonic() + patience
    while True:
        held = board.read_sync(name, timeout=20.0)
        refused = virtual is not None and virtual.stat("rejected_writes") > rejected
        if not refused and math.isclose(held, value, rel_tol=1e-3, abs_tol=_WORD_QUANTUM):
            return
        if refused or _time.monotonic() > end:
            raise errors.OperationError(
                f"the board holds {name} = {held:g} after {value:g} was written to it: it refused the value"
            )


# ---- running: the two ways time passes ----------------------------------------------


class _Run:
    """One run's capture and its collected frames; ``start`` is the board
    time of the scenario's time 0."""

    start = 0.0

    def __init__(self, scenario, board, virtual, step, index, timeout):
        self.scenario = scenario
        self.board = board
        self.virtual = virtual
        self.step = step
        self.period = step * 2**index
        self.index = index
        self.timeout = timeout
        self.names = scenario.captured
        self.capture = Capture(board, self.names, index, _RING_FRAMES)
        self.blocks = _Blocks(self.capture.width)
        self.newest = -math.inf  # board time of the newest frame collected
        self.rows = 0

    @property
    def last_frame(self):
        """The board time of the scenario's last frame: frames come every
        period from the design's start."""
        return math.floor((self.start + self.scenario.duration) / self.period + 1e-9) * self.period

    def collect(self, wait):
        """Takes the frames that have arrived, waiting up to ``wait`` s for some."""
        times, counts, values = self.capture.read_block(timeout=wait)
        if len(times):
            self.blocks.add(times, counts, values)
            self.newest = float(times[-1])
            self.newest_at = _time.monotonic()
            self.rows += len(times)
        return len(times)

    def collect_until(self, board_time):
        """Collects until a frame at or after ``board_time`` has arrived."""
        last_new = _time.monotonic()
        while not self.rows or self.newest < board_time - 0.5 * self.step:
            if self.collect(0.001):
                last_new = _time.monotonic()
            elif _time.monotonic() - last_new > self.timeout:
                raise errors.TorvexTimeoutError(
                    f"no frame from the board for {self.timeout:g} s (newest at {self.newest:g} s); is it running?"
                )

    def recording(self):
        rate = 1.0 / self.period
        recording = self.capture.finish(self.blocks, rate)
        keep = recording.time <= self.last_frame + 0.5 * self.step
        if np.all(keep):
            return recording
        return Recording(
            recording.names, recording.time[keep], recording.values[keep], recording.counts[keep],
            missed=recording.missed, overflowed=recording.overflowed,
            gaps=[g for g in recording.gaps if g[0] <= self.last_frame], rate=rate,
            sampling_index=self.index, units=recording.units,
        )  # fmt: skip

    def run(self):
        with self.capture:
            self.play()
            self.collect_until(self.last_frame)
            recording = self.recording()
        return recording, self.applied(recording), self.start


class _ManualRun(_Run):
    """Moves the virtual board's clock to each action's step, writes, waits
    until the board holds the value, moves on."""

    def play(self):
        # The capture's read list goes out on the library's writer thread,
        # like every message: a read answered means the board streams it.
        self.board.read_sync(self.names[0], timeout=20.0)
        self.landed = []
        self.clock_ns = 0
        for action in self.scenario.actions:
            self.advance_to(action.time)
            _write(self.board, self.virtual, action.write.signal, action.write.value)
            self.landed.append(self.board_time(action.time))
        self.advance_to(self.scenario.duration)

    def applied(self, recording):
        return [
            AppliedAction(a.name, a.write.signal, a.write.value, a.time, landed)
            for a, landed in zip(self.scenario.actions, self.landed)
        ]

    def advance_to(self, board_time):
        """Moves the clock on to ``board_time`` in short slices, taking the
        frames that have arrived after each, so the library parses frames
        while the board steps; never more than half a ring ahead of them."""
        target = round(board_time * 1e9)
        period_ns = max(round(self.period * 1e9), 1)
        slice_ns = period_ns * max(_SLICE_STEPS >> self.index, 1)
        while self.clock_ns < target:
            ahead = min(target - self.clock_ns, slice_ns)
            self.virtual.advance(ahead * 1e-9)
            self.clock_ns += ahead
            self.collect(0.0)
            due = self.clock_ns // period_ns
            if due - self.rows > _RING_FRAMES // 2:
                self.collect_until((due - _RING_FRAMES // 4) * self.period)

    def board_time(self, near):
        """The board's time now, from its time register (10 ns ticks, which
        wrap every 43 s), taken as the value nearest ``near``."""
        ticks = self.virtual.register(_TIME_REGISTER)
        wraps = round((near / _TICK - ticks) / 2**32)
        return (ticks + wraps * 2**32) * _TICK


class _RealTimeRun(_Run):
    """Sends each write once the board's time has reached the action, then
    reads from the captured samples when it took effect. The scenario's time
    0 is the board time of the first frame captured."""

    def play(self):
        self.collect_until(0.0)
        self.start = float(self.blocks.times[0][0])
        self.first_at = self.newest_at
        self.sent = []  # (action, rows collected before it was sent, board time then)
        for action in self.scenario.actions:
            planned = self.start + action.time
            while self.board_now() < planned:
                self.collect_until(self.newest + self.step)
            rows = self.rows
            self.board.write(action.write.signal, action.write.value)
            self.sent.append((action, rows, self.board_now()))

    def board_now(self):
        """The board's time now: the newest frame's, moved on by the host time
        since it came at the pace the board has kept (a virtual board that
        cannot keep real time is slower), and no faster than real time. Frames
        come with some latency, so this is never ahead of the board."""
        elapsed = self.newest_at - self.first_at
        pace = min(max((self.newest - self.start) / elapsed, 0.0), 1.0) if elapsed > _PACE_AFTER else 0.0
        return self.newest + pace * (_time.monotonic() - self.newest_at)

    def applied(self, recording):
        """Each action's instant from its signal's samples: the last sample
        still holding the old value, after the rows collected before it was
        sent. A write of the value the signal already held shows nowhere: its
        instant is the board time it was sent at."""
        applied = []
        searched_from = {}
        for action, rows, sent_at in self.sent:
            signal, value = action.write.signal, action.write.value
            column = recording[signal]
            planned = self.start + action.time
            begin = max(rows - 1, searched_from.get(signal, 0), 0)
            if math.isclose(column[begin], value, rel_tol=1e-3, abs_tol=_WORD_QUANTUM):
                applied.append(AppliedAction(action.name, signal, value, planned, sent_at, self.period, False))
                continue
            changes = np.flatnonzero(column[begin + 1 :] != column[begin:-1]) + begin + 1
            if not len(changes):
                raise errors.OperationError(
                    f"{signal} = {value:g}, planned at {planned:.6g} s, does not show in the recording up to "
                    f"{recording.time[-1]:.6g} s: it took effect after the scenario's end, or the board refused it"
                )
            row = int(changes[0])
            searched_from[signal] = row
            resolution = float(recording.time[row] - recording.time[row - 1])
            time = float(recording.time[row - 1])
            applied.append(AppliedAction(action.name, signal, value, planned, time, resolution))
        return applied
