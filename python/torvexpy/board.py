"""Boards: open one, boot a design, run it, write and read its signals."""

from __future__ import annotations

import array
import enum
import math
import os
import threading
import time as _time
import warnings
from ctypes import byref, c_double, c_int, c_uint64
from dataclasses import dataclass
from typing import Callable, Iterable, Optional, Union

from . import errors
from ._handle import HandleOwner
from ._native import decode, encode, integer, lib, lines, real, text
from .recording import Recording
from .signals import Signal, make_signal

# A path as the library takes it, and a callback told the fraction done (0 .. 1).
PathLike = Union[str, bytes, os.PathLike]
Progress = Callable[[float], object]

MAX_READ_LIST = lib.tv_max_read_list()
MAX_SAMPLING_INDEX = 15
MAX_EXECUTION_INDEX = 7
# One frame every 2**11 simulation steps: about 50 frames a second at the
# virtual board's 10 us step, slow enough for a polling stream to see each one
# on a busy machine.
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
        with self._use() as handle:
            self._signal_table = None
            lib.tv_load_project(handle, encode(project_dir, "project directory"))
        if wait:
            self.wait_booted(timeout=timeout, progress=progress)

    def load_binary(self, binary_path: PathLike, interface_path: PathLike, *, wait: bool = True,
                    timeout: float = 60.0, progress: Optional[Progress] = None) -> None:
        """Boots a design image and binds the signals of its interface file."""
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
        """Collects the read list's samples as they arrive, each exactly once.

        Stops after ``duration`` seconds or ``count`` new samples, whichever
        comes first. With ``count``, raises :class:`TorvexTimeoutError` when no
        new sample arrives for ``timeout`` seconds. ``progress(fraction)`` is
        called about ten times a second.

        The board keeps only its newest sample, so a sample it replaced before
        this loop saw it is lost: ``Recording.missed`` counts such samples and
        a :class:`SampleLossWarning` is issued."""
        if duration is None and count is None:
            raise errors.ArgumentError("stream needs a duration, a sample count or both")
        duration = None if duration is None else seconds(duration, "duration")
        count = None if count is None else integer(count, 1, 2**62, "count")
        timeout = seconds(timeout, "timeout")
        with self._read_list_lock:
            names = self.read_list
            generation = self._read_list_generation
        if not names:
            raise errors.OperationError("the read list is empty: set it before streaming")
        with self._use() as handle:
            table = self._signal_table if self._signal_table is not None else self._fetch_signals(handle)
        units = {name: table[name].unit for name in names if name in table}
        recording = _SamplePoller(self, names, generation).run(duration, count, timeout, progress)
        recording.units = units
        if recording.missed:
            warnings.warn(
                f"{recording.missed} of {recording.missed + len(recording)} samples were replaced before they "
                f"could be read; use a higher sampling index",
                errors.SampleLossWarning,
                stacklevel=2,
            )
        return recording


class _SamplePoller:
    """Polls the board's newest sample and keeps every one its counter marks as new."""

    def __init__(self, board, names, generation):
        self._board = board
        self._names = names
        self._generation = generation
        self._width = len(names)
        self._values = (c_double * self._width)()
        self._time = c_double()
        self._count = c_uint64()

    def _read(self):
        board = self._board
        with board._read_list_lock:
            if board._read_list_generation != self._generation:
                raise errors.OperationError("the read list was set again while streaming")
            listed = board._call(lib.tv_read_sample, self._values, self._width, byref(self._time), byref(self._count))
        if listed != self._width:
            raise errors.OperationError("the read list was changed outside this Board object")
        return self._count.value

    def run(self, duration, count, timeout, progress):
        times, rows, counts = array.array("d"), array.array("d"), array.array("Q")
        last = self._read()
        missed = 0
        start = last_new = last_report = _time.monotonic()
        pause = 0.0005
        while True:
            current = self._read()
            now = _time.monotonic()
            fresh = current != last
            if fresh:
                if current < last:  # only a new read list resets the count
                    raise errors.OperationError("the read list was changed outside this Board object")
                missed += current - last - 1
                times.append(self._time.value)
                rows.extend(self._values)
                counts.append(current)
                last, last_new = current, now
                if len(counts) > 1:
                    # An eighth of the board's sample interval, within 0.1 .. 1 ms.
                    interval = (times[-1] - times[0]) / max(counts[-1] - counts[0], 1)
                    pause = min(max(interval / 8, 0.0001), 0.001)
            if count is not None and len(counts) >= count:
                break
            if duration is not None and now - start >= duration:
                break
            if count is not None and now - last_new > timeout:
                raise errors.TorvexTimeoutError(
                    f"no new sample for {timeout:g} s ({len(counts)} of {count} received); is the board running?"
                )
            if progress is not None and now - last_report >= 0.1:
                progress(_fraction(now - start, duration, len(counts), count))
                last_report = now
            if not fresh:  # after a new one, look again at once: more may be due
                _time.sleep(pause)
        if progress is not None:
            progress(1.0)
        return Recording(self._names, times, rows, counts, missed)


def _fraction(elapsed, duration, received, count):
    parts = []
    if duration:
        parts.append(elapsed / duration)
    if count:
        parts.append(received / count)
    return min(max(parts, default=0.0), 1.0)
