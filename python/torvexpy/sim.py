"""Virtual boards: plug them in, shape their faults, look at their registers.

A virtual board answers like a real one behind the library (boot, register
writes, read-backs, streamed frames) and lets tests and scripts run with no
hardware::

    with torvexpy.sim.attach("TVSIM1") as virtual, torvexpy.open("TVSIM1") as board:
        virtual.set_faults(drop_rate=1e-4, seed=7)
        ...

Available when the library was built with the virtual bridge in place of the
vendor driver (see :func:`available`).
"""

import ctypes
from ctypes import byref, c_double, c_uint8, c_uint32

from . import errors
from ._native import decode, encode, integer, real, sim_lib

FAULTS = ("corrupt_rate", "drop_rate", "garbage_rate", "short_write_every", "timeout_every", "seed", "tap")
STATS = (
    "boot_count", "boot_failures", "image_size", "messages", "bad_messages", "ignored_messages",
    "reads_answered", "reads_dropped", "frames_sent", "frames_dropped", "running", "streaming",
    "boot_line", "boot_mode", "open", "steps", "skipped_steps", "queued_bytes", "design_lines",
    "tap_dropped", "corrupted_bytes", "dropped_words", "garbage_words", "short_writes",
    "timed_out_writes", "timed_out_reads",
    "solver_load", "topology_cache_misses", "diode_iteration_limit", "rejected_writes", "solver_fault",
)  # fmt: skip
_REGISTER_MAX = 0xFFFF
_TAP_MAX = 64 << 20  # the board never holds more tapped bytes
_WORD_MAX = 0xFFFFFFFF


def available():
    """True when the library runs on the virtual bridge."""
    return sim_lib is not None


def _lib():
    if sim_lib is None:
        raise errors.OperationError("virtual boards are not available: the library uses a real USB driver")
    return sim_lib


def attach(serial):
    """Plugs in a virtual board; returns a :class:`VirtualBoard`, which unplugs
    it when its ``with`` block ends (not when it is garbage-collected)."""
    board = VirtualBoard(serial)
    _lib().tvsim_attach(board._serial)
    return board


def detach(serial):
    """Unplugs a virtual board; boards still open on it then fail."""
    serial = encode(serial, "serial number")
    _lib().tvsim_detach(serial)


def reset():
    """Unplugs every virtual board."""
    _lib().tvsim_reset()


class VirtualBoard:
    """A plugged-in virtual board, addressed by its serial number."""

    def __init__(self, serial):
        self.serial = serial
        self._serial = encode(serial, "serial number")

    def __repr__(self):
        return f"<VirtualBoard {self.serial!r}>"

    def __enter__(self):
        return self

    def __exit__(self, *exc_info):
        self.detach()

    def detach(self):
        """Unplugs the board; unplugging twice is harmless."""
        try:
            _lib().tvsim_detach(self._serial)
        except errors.NotFoundError:
            pass

    def refuse_open(self, status):
        """Makes opening the board fail with this driver status (0 accepts again)."""
        _lib().tvsim_refuse_open(self._serial, integer(status, 0, _WORD_MAX, "driver status"))

    def set_step(self, seconds):
        """Simulated time per step (10 ns .. 1 s)."""
        _lib().tvsim_set_step(self._serial, real(seconds, "step"))

    def set_fault(self, name, value):
        """Sets one fault knob; see :data:`FAULTS` and the control header."""
        _lib().tvsim_set_fault(self._serial, encode(name, "fault name"), real(value, "fault value"))

    def set_faults(self, **knobs):
        for name, value in knobs.items():
            self.set_fault(name, value)

    def register(self, address):
        """The board's register at ``address`` (0 .. 0xFFFF)."""
        value = c_uint32()
        _lib().tvsim_get_register(self._serial, integer(address, 0, _REGISTER_MAX, "address"), byref(value))
        return value.value

    def set_register(self, address, value):
        """Drives a register as a host write would."""
        _lib().tvsim_set_register(
            self._serial, integer(address, 0, _REGISTER_MAX, "address"), integer(value, 0, _WORD_MAX, "value")
        )

    def stat(self, name):
        """One statistic; see :data:`STATS`."""
        value = c_double()
        _lib().tvsim_get_stat(self._serial, encode(name, "statistic name"), byref(value))
        return value.value

    def stats(self):
        return {name: self.stat(name) for name in STATS}

    def inject(self, data):
        """Appends raw bytes to what the board sends to the host."""
        data = bytes(data)
        buffer = (c_uint8 * max(len(data), 1)).from_buffer_copy(data or b"\0")
        _lib().tvsim_inject(self._serial, buffer, len(data))

    def tap(self, capacity=1 << 20):
        """Takes up to ``capacity`` bytes the host has sent since the last tap
        (recording starts with ``set_fault("tap", 1)``)."""
        capacity = min(integer(capacity, 0, 0x7FFFFFFF, "capacity"), _TAP_MAX)
        buffer = (c_uint8 * max(capacity, 1))()
        count = _lib().tvsim_tap(self._serial, buffer, capacity)
        return bytes(buffer[:count])

    def set_manual_clock(self, manual=True):
        """Stops the board's clock; it then moves only by :meth:`advance`."""
        _lib().tvsim_set_manual_clock(self._serial, 1 if manual else 0)

    def advance(self, seconds):
        """Moves a manual clock on and runs every step that falls due."""
        _lib().tvsim_advance_clock(self._serial, real(seconds, "seconds"))

    @property
    def boot_error(self):
        """Why the last boot failed ("" after a good boot or before any)."""
        length = _lib().tvsim_boot_error(self._serial, None, 0)
        buffer = ctypes.create_string_buffer(length + 1)
        _lib().tvsim_boot_error(self._serial, buffer, len(buffer))
        return decode(buffer.value)
