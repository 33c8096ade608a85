"""Boards: open one, boot a design, run it, write and read its signals."""

from __future__ import annotations

import enum
import math
import os
import threading
import time as _time
import numpy as np
from ctypes import byref, c_double, c_int, c_uint64
from dataclasses import dataclass
from typing import Callable, Iterable, Optional, Union

from . import errors
from ._handle import HandleOwner
from ._native import decode, encode, integer, lib, lines, real, text
from .capture import (
    BLOCK_FRAMES,
    CAPTURING,
    COMPLETE,
    DEFAULT_RING_FRAMES,
    STATE_NAMES,
    Capture,
    Trigger,
    _Blocks,
    parse_duration,
    sampling_index_for,
)
from .recording import Recording
from .signals import Signal, make_signal

# A path as the library takes it, and a callback told the fraction done (0 .. 1).
PathLike = Union[str, bytes, os.PathLike]
Progress = Callable[[float], object]

MAX_READ_LIST = lib.tv_max_read_list()
MAX_SAMPLING_INDEX = 15
MAX_EXECUTION_INDEX = 7
# One frame every 2**11 simulation steps: about 50 frames a second at the
# virtual board's 10 us step, when no rate is asked.
DEFAULT_SAMPLING_INDEX = 11
_WORD_MAX = 0xFFFFFFFF
_NO_ANSWER = "the device did not answer a read of "


class State(enum.IntEnum):
    """What ``Board.state`` reports: the TV_STATE_* values of include/torvexpy.h."""

    IDLE = 0  # no design booting
    BOOTING = 1
    STOPPED = 2  # design loaded, not running
    PAUSED = 3
    RUNNING = 4


@dataclass(frozen=True)
class Sample:
    """The newest sample of the read list: ``values`` in read-list order,
    ``time`` in seconds of board time, ``count`` samples since the list was set."""

    names: tuple
    values: tuple
    time: float
    count: int

    def __getitem__(self, name):
        for position in range(len(self.names) - 1, -1, -1):
            if self.names[position] == name:
                return self.values[position]
        raise KeyError(name)

    def as_dict(self) -> dict[str, float]:
        return dict(zip(self.names, self.values))


def list_devices() -> list[str]:
    """Serial numbers of the connected boards."""
    return lines(text(lib.tv_list_devices))


def open(serial: Optional[str] = None) -> Board:  # noqa: A001 - the package's entry point, as in torvexpy.open(...)
    """Opens a board by serial number; without one, the only connected board."""
    if serial is None:
        serials = list_devices()
        if not serials:
            raise errors.NotFoundError("no board is connected")
        if len(serials) > 1:
            raise errors.ArgumentError(f"{len(serials)} boards are connected ({', '.join(serials)}); name one")
        serial = serials[0]
    return Board(serial)


def seconds(value, what):
    number = real(value, what)
    if not math.isfinite(number) or number < 0:
        raise errors.ArgumentError(f"{what} must be a number of seconds >= 0, got {value!r}")
    return number


def _packed(names):
    packed = []
    for name in names:
        name = encode(name, "signal name")
        if b"\n" in name:  # the read list comes back as lines
            raise errors.ArgumentError(f"a read list cannot hold a name with a line feed: {decode(name)!r}")
        packed.append(name + b"\0")
    return b"".join(packed)


class Board(HandleOwner):
    """An open board. Use it as a context manager or call :meth:`close`.

    Calls may come from several threads at once (a stream on one, writes on
    another); :meth:`close` waits for calls still running."""

    def __init__(self, serial):
        handle = lib.tv_open(encode(serial, "serial number"))
        super().__init__(handle, lib.tv_close)
        self.serial = serial
        self._sampling_index = None
        self._execution_index = None
        # Makes a read-list change and a read of names plus values atomic, so
        # a sample is never labelled with another list's names; the
        # generation tells a stream that the list changed under it.
        self._read_list_lock = threading.Lock()
        self._read_list_generation = 0
        # The signal table of the design this object loaded, for checking
        # writes; None until asked for after a load.
        self._signal_table = None
        self._step = None  # the board's measured step, forgotten when a design is loaded

    def __repr__(self):
        if self.closed:
            return f"<Board {self.serial!r} closed>"
        try:
            return f"<Board {self.serial!r} {self.state.name.lower()}>"
        except errors.TorvexError:
            return f"<Board {self.serial!r}>"

    # ---- design -------------------------------------------------------------------

    def load_project(self, project_dir: PathLike, *, wait: bool = True, timeout: float = 60.0,
                     progress: Optional[Progress] = None) -> None:
        """Boots ``project_dir/build/Torvex.bin`` with its ``interface.yml``.
        With ``wait`` (the default) returns once the design has booted;
        ``progress(fraction)`` follows the image transfer."""
        self._step = None
        with self._use() as handle:
            self._signal_table = None
            lib.tv_load_project(handle, encode(project_dir, "project directory"))
        if wait:
            self.wait_booted(timeout=timeout, progress=progress)

    def load_binary(self, binary_path: PathLike, interface_path: PathLike, *, wait: bool = True,
                    timeout: float = 60.0, progress: Optional[Progress] = None) -> None:
        """Boots a design image and binds the signals of its interface file."""
        self._step = None
        with self._use() as handle:
            self._signal_table = None
            lib.tv_load_binary(handle, encode(binary_path, "binary path"), encode(interface_path, "interface path"))
        if wait:
            self.wait_booted(timeout=timeout, progress=progress)

    def wait_booted(self, timeout: float = 60.0, progress: Optional[Progress] = None) -> State:
        """Waits until the loaded design has booted; returns the state then."""
        deadline = _time.monotonic() + seconds(timeout, "timeout")
        while True:
            state, fraction, _ = self._get_state()
            if progress is not None:
                progress(1.0 if state >= State.STOPPED else fraction)
            if state >= State.STOPPED:
                return state
            if state == State.IDLE:
                raise errors.OperationError("no design is booting: load one first, or its boot failed")
            if _time.monotonic() > deadline:
                raise errors.TorvexTimeoutError(f"the design did not boot within {timeout:g} s")
            _time.sleep(0.01)

    @property
    def signals(self) -> dict[str, Signal]:
        """The loaded design's signals by name, in name order."""
        with self._use() as handle:
            return self._fetch_signals(handle)

    def _fetch_signals(self, handle):
        table = lines(text(lib.tv_list_signals, handle))
        signals = {}
        for line in table:
            fields = line.rsplit(",", 4)
            if len(fields) != 5:  # the table is one line per signal
                raise errors.OperationError(
                    f"the signal table cannot be read: a name or type of the design holds a line feed ({line!r})"
                )
            name, kind, address, writable, public = fields
            signals[name] = make_signal(name, kind, int(address), writable == "1", public == "1")
        self._signal_table = signals
        return signals

    # ---- run control ------------------------------------------------------------

    def start(self) -> None:
        """Starts the loaded design and the stream of the read list."""
        self._call(lib.tv_start)

    def stop(self) -> None:
        """Halts the design and resets the board's time."""
        self._call(lib.tv_stop)

    def pause(self) -> None:
        """Halts the design, keeping its time."""
        self._call(lib.tv_pause)

    def resume(self) -> None:
        """Runs a paused or stopped design again, without restarting the stream or the time."""
        self._call(lib.tv_resume)

    def _call(self, function, *arguments):
        with self._use() as handle:
            return function(handle, *arguments)

    def _get_state(self):
        state, progress, elapsed = c_int(), c_double(), c_double()
        self._call(lib.tv_get_state, byref(state), byref(progress), byref(elapsed))
        return State(state.value), progress.value, elapsed.value

    @property
    def state(self) -> State:
        """What the board is doing: see :class:`State`."""
        return self._get_state()[0]

    @property
    def boot_progress(self) -> float:
        """Fraction of the design image sent to the board."""
        return self._get_state()[1]

    @property
    def elapsed(self) -> float:
        """Seconds the simulation has run since start, pauses left out."""
        return self._get_state()[2]

    @property
    def execution_index(self) -> Optional[int]:
        """The execution index last set through this object (None before)."""
        return self._execution_index

    @execution_index.setter
    def execution_index(self, index: int) -> None:
        index = integer(index, 0, MAX_EXECUTION_INDEX, "execution index")
        self._call(lib.tv_set_execution_index, index)
        self._execution_index = index

    # ---- signals ------------------------------------------------------------------

    def write(self, name: str, value: float) -> None:
        """Writes a physical value (volts, amperes, ohms, ...) to a signal.

        Raises :class:`ArgumentError` for a read-only signal and for a value
        outside the signal's range (``board.signals[name].range``); the board
        then receives nothing."""
        number = real(value, "value")
        encoded = encode(name, "signal name")
        with self._use() as handle:
            if handle is not None:  # a closed board is for the library to refuse
                table = self._signal_table if self._signal_table is not None else self._fetch_signals(handle)
                if isinstance(name, str) and name in table:
                    table[name].check_write(number)
            lib.tv_write_signal(handle, encoded, number)

    def write_raw(self, name: str, word: int) -> None:
        """Writes a raw 32-bit register word to a signal as it is: the escape
        hatch past the unit conversion, the range and the read-only check."""
        self._call(lib.tv_write_raw_signal, encode(name, "signal name"), integer(word, 0, _WORD_MAX, "raw word"))

    def write_completed(self) -> bool:
        """True when no synchronous read is still waiting for the board."""
        completed = c_int()
        self._call(lib.tv_write_completed, byref(completed))
        return bool(completed.value)

    def read(self, name: str) -> float:
        """The newest streamed value of a signal in the read list."""
        value = c_double()
        self._call(lib.tv_read_signal, encode(name, "signal name"), byref(value))
        return value.value

    def read_sync(self, name: str, timeout: float = 1.0) -> float:
        """Asks the board for one signal's value and waits up to ``timeout`` s."""
        value = c_double()
        try:
            self._call(lib.tv_read_signal_sync, encode(name, "signal name"), seconds(timeout, "timeout"), byref(value))
        except errors.OperationError as e:
            if e.message.startswith(_NO_ANSWER):
                raise errors.TorvexTimeoutError(e.message, e.code) from None
            raise
        return value.value

    # ---- read list and samples ----------------------------------------------------

    @property
    def read_list(self) -> list[str]:
        """The streamed signals. Assigning a list of names sets it with the
        current sampling index (see :meth:`set_read_list`)."""
        with self._use() as handle:
            return lines(text(lib.tv_get_read_list, handle))

    @read_list.setter
    def read_list(self, names: Iterable[str]) -> None:
        self.set_read_list(names)

    @property
    def sampling_index(self) -> Optional[int]:
        """The sampling index last set through this object (None before)."""
        return self._sampling_index

    def set_read_list(self, names: Union[str, Iterable[str]], sampling_index: Optional[int] = None) -> None:
        """Streams these signals (at most :data:`MAX_READ_LIST`), one frame
        every ``2 ** sampling_index`` simulation steps (0..15; default: the
        index set last, else :data:`DEFAULT_SAMPLING_INDEX`)."""
        if isinstance(names, (str, bytes)):
            names = [names]
        names = list(names)
        if sampling_index is None:
            sampling_index = self._sampling_index if self._sampling_index is not None else DEFAULT_SAMPLING_INDEX
        index = integer(sampling_index, 0, MAX_SAMPLING_INDEX, "sampling index")
        if len(names) > MAX_READ_LIST:
            raise errors.ArgumentError(f"read list holds at most {MAX_READ_LIST} signals")
        with self._read_list_lock:
            self._call(lib.tv_set_read_list, _packed(names), len(names), index)
            self._read_list_generation += 1
        self._sampling_index = index

    def sample(self) -> Sample:
        """The newest sample of the whole read list."""
        with self._read_list_lock:
            names = self.read_list
            values = (c_double * max(len(names), 1))()
            sample_time, count = c_double(), c_uint64()
            listed = self._call(lib.tv_read_sample, values, len(names), byref(sample_time), byref(count))
        if listed != len(names):
            raise errors.OperationError("the read list was changed outside this Board object")
        return Sample(tuple(names), tuple(values[:listed]), sample_time.value, count.value)

    def stream(self, duration: Optional[float] = None, count: Optional[int] = None, *, timeout: float = 5.0,
               progress: Optional[Progress] = None) -> Recording:
        """Collects every frame of the read list, as set, from now on.

        Stops after ``duration`` seconds (host time) or ``count`` frames,
        whichever comes first. With ``count``, raises :class:`TorvexTimeoutError`
        when no frame arrives for ``timeout`` seconds. ``progress(fraction)`` is
        called about ten times a second. A capture underneath takes every frame:
        ``Recording.missed`` counts only frames the board sent that never arrived.
        The board must be running."""
        if duration is None and count is None:
            raise errors.ArgumentError("stream needs a duration, a sample count or both")
        duration = None if duration is None else seconds(duration, "duration")
        count = None if count is None else integer(count, 1, 2**62, "count")
        timeout = seconds(timeout, "timeout")
        names = self.read_list
        if not names:
            raise errors.OperationError("the read list is empty: set it before streaming")
        index = self._sampling_index if self._sampling_index is not None else DEFAULT_SAMPLING_INDEX
        with Capture(self, names, index, DEFAULT_RING_FRAMES, frames=count or 0) as capture:
            blocks = _Blocks(capture.width)
            start = last_new = last_report = _time.monotonic()
            received = 0
            while True:
                try:
                    times, counts, values = capture.read_block(timeout=0.05)
                except errors.CaptureEndedError:
                    if self.closed:  # by another thread: as for any other call on a closed board
                        raise errors.InvalidHandleError("invalid device handle", errors.INVALID_HANDLE) from None
                    raise
                now = _time.monotonic()
                if len(times):
                    blocks.add(times, counts, values)
                    received += len(times)
                    last_new = now
                elif capture.state != CAPTURING:
                    break
                if duration is not None and now - start >= duration:
                    break
                if count is not None and now - last_new > timeout:
                    raise errors.TorvexTimeoutError(
                        f"no new sample for {timeout:g} s ({received} of {count} received); is the board running?"
                    )
                if progress is not None and now - last_report >= 0.1:
                    progress(_fraction(now - start, duration, received, count))
                    last_report = now
            if progress is not None:
                progress(1.0)
            return capture.finish(blocks, None)

    def _units_of(self, names):
        """The unit of each named signal of the loaded design ("" where it has none)."""
        with self._use() as handle:
            table = self._signal_table if self._signal_table is not None else self._fetch_signals(handle)
        return {name: table[name].unit for name in names if name in table}

    # ---- captures -----------------------------------------------------------------

    def step(self, signal=None):
        """The board's simulation step in seconds, measured from the board times
        of consecutive frames at sampling index 0 (the board must run; the
        read list is set to ``signal``, by default the first of the current list)."""
        if self._step is None:
            names = [signal] if signal is not None else self.read_list[:1]
            if not names:
                raise errors.OperationError("name a signal to measure the board's step with")
            with Capture(self, names, 0, 64, frames=4) as capture:
                times = []
                deadline = _time.monotonic() + 20.0
                while len(times) < 4 and _time.monotonic() < deadline and capture.state == CAPTURING:
                    times.extend(capture.read_block(8, timeout=0.1)[0].tolist())
            if len(times) < 2:
                raise errors.TorvexTimeoutError("no frames to measure the board's step with; is the board running?")
            self._step = float(np.min(np.diff(times)))
        return self._step

    def _capture_settings(self, names, rate, sampling_index):
        """(names, sampling index, frame period or None)."""
        if isinstance(names, (str, bytes)):
            names = [names]
        names = list(names) if names is not None else self.read_list
        if not names:
            raise errors.OperationError("the read list is empty: name the signals to capture")
        if rate is not None and sampling_index is not None:
            raise errors.ArgumentError("give a rate or a sampling index, not both")
        if rate is not None:
            step = self.step(names[0])
            index = sampling_index_for(rate, step)
            return names, index, step * 2**index
        if sampling_index is None:
            sampling_index = self._sampling_index if self._sampling_index is not None else DEFAULT_SAMPLING_INDEX
        index = integer(sampling_index, 0, MAX_SAMPLING_INDEX, "sampling index")
        return names, index, None

    def _frames_for(self, names, index, period, duration, count, what="duration"):
        if count is not None:
            return integer(count, 1, 2**62, "count")
        if duration is None:
            return None
        duration = parse_duration(duration, what)
        period = period or self.step(names[0]) * 2**index
        return max(int(round(duration / period)), 1)

    def capture(self, signals=None, *, rate=None, sampling_index=None, duration=None, count=None, trigger=None,
                pre=0.0, ring=None, timeout=10.0, stop_on_interrupt=False):  # fmt: skip
        """Captures every frame of ``signals`` (default: the current read list)
        and returns a :class:`Recording` (NumPy arrays: ``time``, ``counts``,
        ``values``; ``gaps``, ``trigger_times``, ``rate``, ``missed``,
        ``overflowed``).

        ``rate`` (frames per second) picks the sampling index from the board's
        measured step, the lowest rate at or above the one asked
        (``Recording.rate`` says which); or give ``sampling_index``.
        ``duration`` (board seconds, or a text like ``"20ms"``) or ``count``
        (frames) says how much. ``trigger``, a :class:`Trigger` or a text like
        ``"vout rising 5.0"``, keeps ``pre`` seconds before the trigger frame
        and ``duration``/``count`` from it. Raises :class:`TorvexTimeoutError`
        when no frame arrives for ``timeout`` seconds, :class:`CaptureEndedError`
        (with ``.recording``) when the board stops, pauses or goes away first.
        With ``stop_on_interrupt``, Ctrl-C ends the capture and returns what it
        took (``Recording.interrupted``)."""
        names, index, period = self._capture_settings(signals, rate, sampling_index)
        frames = self._frames_for(names, index, period, duration, count)
        if frames is None:
            raise errors.ArgumentError("capture needs a duration or a frame count")
        trigger = Trigger.parse(trigger) if isinstance(trigger, str) else trigger
        pre_frames = 0
        if trigger is not None:
            pre_frames = self._frames_for(names, index, period, pre, None, "pre-trigger length") if pre else 0
        ring = ring or min(max(frames + pre_frames, 1024), DEFAULT_RING_FRAMES)
        timeout = seconds(timeout, "timeout")
        settings = dict(trigger=trigger, pre=pre_frames, post=frames) if trigger is not None else dict(frames=frames)
        with Capture(self, names, index, ring, **settings) as capture:
            period = period or (self._step * 2**index if self._step else None)
            blocks = _Blocks(capture.width)
            interrupted = False
            last_new = _time.monotonic()
            try:
                while True:
                    times, counts, values = capture.read_block(timeout=0.1)
                    if len(times):
                        blocks.add(times, counts, values)
                        last_new = _time.monotonic()
                    elif capture.state == COMPLETE:
                        break
                    elif _time.monotonic() - last_new > timeout:
                        waiting = "the trigger did not fire" if trigger is not None and not blocks.times else "no frame"
                        raise errors.TorvexTimeoutError(f"{waiting} within {timeout:g} s; is the board running?")
            except KeyboardInterrupt:
                if not stop_on_interrupt:
                    raise
                interrupted = True
                capture.stop()
                self._drain(capture, blocks)
            except errors.CaptureEndedError as e:
                e.recording = capture.finish(blocks, _rate(period))
                raise
            return capture.finish(blocks, _rate(period), interrupted=interrupted)

    @staticmethod
    def _drain(capture, blocks):
        while True:
            try:
                times, counts, values = capture.read_block(timeout=0.0)
            except errors.CaptureEndedError:
                return
            if not len(times):
                return
            blocks.add(times, counts, values)

    def blocks(self, signals=None, *, rate=None, sampling_index=None, block=BLOCK_FRAMES, count=None, ring=None,
               timeout=10.0):  # fmt: skip
        """Yields every frame as it arrives, in :class:`Recording` blocks of at
        most ``block`` frames, until ``count`` frames (default: until the
        loop stops, or the board stops). Losses show in each block's ``missed``
        and ``overflowed``."""
        names, index, _ = self._capture_settings(signals, rate, sampling_index)
        block = integer(block, 1, 2**24, "block size")
        frames = integer(count, 1, 2**62, "count") if count is not None else 0
        timeout = seconds(timeout, "timeout")
        with Capture(self, names, index, ring or DEFAULT_RING_FRAMES, frames=frames) as capture:
            last_new = _time.monotonic()
            while True:
                before_overflow, before_missed = capture.overflowed, capture.missed
                try:
                    times, counts, values = capture.read_block(block, timeout=0.1)
                except errors.CaptureEndedError:
                    return
                if len(times):
                    last_new = _time.monotonic()
                    yield Recording(
                        capture.names, times, values, counts, overflowed=capture.overflowed - before_overflow,
                        missed=capture.missed - before_missed, sampling_index=index,
                    )  # fmt: skip
                elif capture.state == COMPLETE:
                    return
                elif _time.monotonic() - last_new > timeout:
                    raise errors.TorvexTimeoutError(f"no frame within {timeout:g} s; is the board running?")

    def record(self, path, signals=None, *, rate=None, sampling_index=None, duration=None, count=None, trigger=None,
               pre=0.0, ring=None, progress=None):  # fmt: skip
        """Records every frame to a ``.tslog`` file on a library thread (hours
        at full rate in bounded memory): columns ``frame_count`` and the
        signals. Without ``duration``/``count`` it runs until Ctrl-C or the
        board stops. A path that cannot be written fails at once and leaves no
        file. Ctrl-C ends the recording with every frame taken written, then
        raises KeyboardInterrupt. Returns the capture's totals
        (``frames``, ``written``, ``missed``, ``overflowed``, ``gaps``, ``state``)."""
        names, index, period = self._capture_settings(signals, rate, sampling_index)
        frames = self._frames_for(names, index, period, duration, count) or 0
        trigger = Trigger.parse(trigger) if isinstance(trigger, str) else trigger
        if trigger is not None:
            pre_frames = self._frames_for(names, index, period, pre, None, "pre-trigger length") if pre else 0
            settings = dict(trigger=trigger, pre=pre_frames, post=frames or 2**31 - 1)
        else:
            settings = dict(frames=frames)
        with Capture(self, names, index, ring or DEFAULT_RING_FRAMES, path=path, **settings) as capture:
            try:
                while not capture.wait(0.1):
                    if progress is not None and frames:
                        progress(min(capture.stats().written / frames, 1.0))
            except KeyboardInterrupt:
                capture.stop()
                raise
            stats = capture.stats()
            if stats.state == 8:
                capture.stop()  # raises the write failure
            totals = {name: getattr(stats, name) for name, _ in stats._fields_}
            totals["state"] = STATE_NAMES.get(stats.state, stats.state)
            return totals


def _rate(period):
    return 1.0 / period if period else None


def _fraction(elapsed, duration, received, count):
    parts = []
    if duration:
        parts.append(elapsed / duration)
    if count:
        parts.append(received / count)
    return min(max(parts, default=0.0), 1.0)
