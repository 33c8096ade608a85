"""Captures: every frame of a read list, into NumPy blocks or a ``.tslog`` file.

The library keeps the frames in a ring the board's parse thread fills and this
module drains in blocks straight into NumPy arrays, so no Python code runs per
frame. Losses are counted, never hidden: ``overflowed`` (the ring was full)
and ``missed`` (frames the board numbered that never arrived, each run of them
a gap in ``counts``)."""

import ctypes
import math
import re
from ctypes import byref, c_double, c_int, c_uint64
from dataclasses import dataclass

import numpy as np

from . import errors
from ._handle import HandleOwner
from ._native import CaptureOptions, CaptureStats, encode, integer, lib, lines, real, text
from ._native import Trigger as _CTrigger
from .recording import Recording

MAX_SAMPLING_INDEX = 15
DEFAULT_RING_FRAMES = 1 << 18
BLOCK_FRAMES = 1 << 14

# TVX_STATE_* of torvexpy_capture.h.
CAPTURING, COMPLETE = 0, 1
STATE_NAMES = {
    0: "capturing", 1: "complete", 2: "read list changed", 3: "board stopped", 4: "board paused",
    5: "unplugged", 6: "device closed", 7: "design loaded", 8: "write failed",
}  # fmt: skip

_KINDS = {"rising": 1, "falling": 2, "above": 3, "below": 4, "inside": 5, "outside": 6}
_UNITS = {"s": 1.0, "ms": 1e-3, "us": 1e-6, "µs": 1e-6, "ns": 1e-9}


@dataclass(frozen=True)
class Trigger:
    """Starts keeping frames when ``signal`` meets a condition: ``kind`` one of
    rising, falling (through ``level``, re-armed beyond ``hysteresis``),
    above, below (``level``), inside, outside (the window ``level``..``high``)."""

    signal: str
    kind: str
    level: float
    high: float = math.nan
    hysteresis: float = 0.0

    @classmethod
    def parse(cls, text_):
        """From ``"vout rising 5.0"``, ``"vout rising 5.0 0.1"`` (hysteresis) or
        ``"vout inside 2 3"``."""
        words = text_.split()
        if len(words) < 3 or words[1] not in _KINDS:
            raise errors.ArgumentError(
                f"a trigger reads 'SIGNAL KIND LEVEL [HIGH|HYSTERESIS]' with KIND one of {', '.join(_KINDS)}; "
                f"got {text_!r}"
            )
        try:
            numbers = [float(word) for word in words[2:]]
        except ValueError:
            raise errors.ArgumentError(f"trigger levels must be numbers: {text_!r}") from None
        if len(numbers) > 2:
            raise errors.ArgumentError(f"a trigger takes at most two numbers: {text_!r}")
        if words[1] in ("inside", "outside"):
            if len(numbers) != 2:
                raise errors.ArgumentError(f"a window trigger needs two levels: {text_!r}")
            return cls(words[0], words[1], numbers[0], high=numbers[1])
        return cls(words[0], words[1], numbers[0], hysteresis=numbers[1] if len(numbers) == 2 else 0.0)

    def _native(self, pre, post, rearm):
        if self.kind not in _KINDS:
            raise errors.ArgumentError(f"unknown trigger kind {self.kind!r}; use one of {', '.join(_KINDS)}")
        return _CTrigger(
            _KINDS[self.kind], encode(self.signal, "trigger signal"), real(self.level, "trigger level"),
            real(self.high, "trigger high level"), real(self.hysteresis, "trigger hysteresis"), pre, post, int(rearm),
        )  # fmt: skip


def parse_duration(value, what="duration"):
    """Seconds from a number or a text such as ``"10ms"``, ``"2 s"``, ``"500us"``."""
    if isinstance(value, str):
        match = re.fullmatch(r"\s*([0-9.eE+-]+)\s*(s|ms|us|µs|ns)?\s*", value)
        if not match:
            raise errors.ArgumentError(f"{what} must be seconds or a number with s, ms, us or ns: {value!r}")
        try:
            number = float(match.group(1)) * _UNITS[match.group(2) or "s"]
        except ValueError:
            raise errors.ArgumentError(f"{what} is not a number: {value!r}") from None
    else:
        number = real(value, what)
    if not math.isfinite(number) or number < 0:
        raise errors.ArgumentError(f"{what} must be a number of seconds >= 0, got {value!r}")
    return number


def sampling_index_for(rate, step):
    """The sampling index whose frame rate is the lowest at or above ``rate``
    (frames per second) for a board stepping every ``step`` seconds; the
    fastest (0) when even that is slower."""
    rate = real(rate, "rate")
    if not math.isfinite(rate) or rate <= 0:
        raise errors.ArgumentError(f"rate must be a number of frames per second > 0, got {rate!r}")
    index = math.floor(math.log2(1.0 / (rate * step)) + 1e-9)
    return min(max(index, 0), MAX_SAMPLING_INDEX)


class _Blocks:
    """Growing NumPy columns, filled a block at a time."""

    def __init__(self, width):
        self.width = width
        self.times, self.counts, self.values = [], [], []

    def add(self, times, counts, values):
        self.times.append(times)
        self.counts.append(counts)
        self.values.append(values)

    def recording(self, names, **extra):
        if self.times:
            times = np.concatenate(self.times)
            counts = np.concatenate(self.counts)
            values = np.concatenate(self.values)
        else:
            times, counts, values = np.empty(0), np.empty(0, np.uint64), np.empty((0, self.width))
        return Recording(names, times, values, counts, **extra)


class Capture(HandleOwner):
    """One running capture (see :meth:`Board.capture`, :meth:`Board.blocks`)."""

    _serialised = True

    def __init__(self, board, names, sampling_index, ring_frames, frames=0, trigger=None, pre=0, post=1,
                 rearm=False, path=None):  # fmt: skip
        names = [names] if isinstance(names, (str, bytes)) else list(names or [])
        index = integer(sampling_index, 0, MAX_SAMPLING_INDEX, "sampling index")
        self._c_trigger = trigger._native(pre, post, rearm) if trigger is not None else None
        options = CaptureOptions(
            integer(ring_frames, 1, 2**31 - 1, "ring size"), integer(frames, 0, 2**63, "frame count"),
            ctypes.pointer(self._c_trigger) if self._c_trigger is not None else None,
            encode(path, "path") if path is not None else None,
        )  # fmt: skip
        from .board import _packed  # the read list's packing

        with board._use() as handle:
            with board._read_list_lock:
                capture = lib.tvx_capture_open(handle, _packed(names), len(names), index, byref(options))
                board._read_list_generation += 1
        board._sampling_index = index
        super().__init__(capture, lib.tvx_capture_close)
        self.sampling_index = index
        with self._use() as h:
            self.names = tuple(lines(text(lib.tvx_capture_signals, h)))
        self.width = len(self.names)
        self.units = board._units_of(self.names)
        self.overflowed = 0
        self.missed = 0
        self.state = CAPTURING
        self._gaps, self._triggers = [], []

    def read_block(self, max_frames=BLOCK_FRAMES, timeout=0.1):
        """The next frames (times, counts, values as NumPy arrays, possibly
        empty); raises :class:`CaptureEndedError` once an ended capture is drained."""
        times = np.empty(max_frames)
        counts = np.empty(max_frames, np.uint64)
        values = np.empty((max_frames, self.width))
        state, overflowed, missed = c_int(), c_uint64(), c_uint64()
        with self._use() as h:
            try:
                n = lib.tvx_capture_read(
                    h, times.ctypes.data_as(ctypes.POINTER(c_double)), counts.ctypes.data_as(ctypes.POINTER(c_uint64)),
                    values.ctypes.data_as(ctypes.POINTER(c_double)), max_frames, timeout, byref(state),
                    byref(overflowed), byref(missed),
                )  # fmt: skip
            finally:
                self.state = state.value
                self.overflowed += overflowed.value
                self.missed += missed.value
                self._collect(h)
        return times[:n], counts[:n], values[:n]

    def _collect(self, h):
        size = 4096
        t, c, m = (c_double * size)(), (c_uint64 * size)(), (c_uint64 * size)()
        while (n := lib.tvx_capture_gaps(h, t, c, m, size)) > 0:
            self._gaps.extend(zip(t[:n], c[:n], m[:n]))
        while (n := lib.tvx_capture_triggers(h, t, c, size)) > 0:
            self._triggers.extend(t[:n])

    @property
    def gaps(self):
        """(board time, count of the first frame after, frames missing) of each gap so far."""
        return list(self._gaps)

    @property
    def trigger_times(self):
        return list(self._triggers)

    def stats(self):
        stats = CaptureStats()
        with self._use() as h:
            lib.tvx_capture_stats(h, byref(stats))
        return stats

    def wait(self, timeout):
        state = c_int()
        with self._use() as h:
            done = lib.tvx_capture_wait(h, timeout, byref(state))
        self.state = state.value
        return bool(done)

    def stop(self):
        with self._use() as h:
            lib.tvx_capture_stop(h)

    def finish(self, blocks, rate, **extra):
        """A Recording of the collected blocks with this capture's losses."""
        return blocks.recording(
            self.names, overflowed=self.overflowed, missed=self.missed, gaps=self.gaps,
            trigger_times=self.trigger_times, rate=rate, sampling_index=self.sampling_index, units=self.units,
            **extra,
        )  # fmt: skip

    def __repr__(self):
        return f"<Capture [{', '.join(self.names)}] {STATE_NAMES.get(self.state, self.state)}>"
