"""A design's signals: their units, the values a write may carry, and the
interface file that declares them."""

from __future__ import annotations

import functools
import math
import os
import pathlib
import re
from ctypes import byref, c_double, c_int
from typing import NamedTuple

from . import errors
from ._native import lib, text

# "u" marks a ratio: nothing to print beside the number.
NO_UNIT = ("", "u")


def _number(value: float) -> str:
    # As the library writes numbers in its messages.
    return format(value, ".10g")


class ValueRange(NamedTuple):
    """The values a write to a signal may carry: finite numbers from ``min`` to
    ``max``, whole numbers only when ``whole``."""

    min: float = -math.inf
    max: float = math.inf
    whole: bool = False

    def __contains__(self, value: object) -> bool:
        if not isinstance(value, (int, float)):
            return False
        number = float(value)
        return math.isfinite(number) and self.min <= number <= self.max and (not self.whole or number.is_integer())

    def __str__(self) -> str:
        return ("whole numbers " if self.whole else "") + f"{_number(self.min)} .. {_number(self.max)}"


class Signal(NamedTuple):
    """One entry of a design's signal table, with the unit and range of its type."""

    name: str
    type: str
    address: int
    writable: bool
    public: bool
    unit: str = ""
    range: ValueRange = ValueRange()

    def check_write(self, value: float) -> None:
        """Raises :class:`ArgumentError`, with the library's text, for a value
        the library would refuse."""
        if not self.writable:
            raise errors.ArgumentError(f"signal is read-only: {self.name}", errors.INVALID_ARGUMENT)
        if value not in self.range:
            unit = "" if self.unit in NO_UNIT else f" {self.unit}"
            raise errors.ArgumentError(
                f"value out of range: {self.name} = {_number(value)}, allowed {self.range}{unit}",
                errors.INVALID_ARGUMENT,
            )

    @property
    def label(self) -> str:
        """The name with its unit, for an axis or a column: ``"vout [V]"``."""
        return self.name if self.unit in NO_UNIT else f"{self.name} [{self.unit}]"


@functools.lru_cache(maxsize=None)
def signal_type(type_name: str) -> tuple[str, ValueRange]:
    """The unit and write range of a signal type, from the library's table."""
    name = type_name.encode("utf-8", "surrogateescape")
    low, high, whole = c_double(), c_double(), c_int()
    unit = text(lambda dst, size: lib.tvx_signal_type(name, dst, size, byref(low), byref(high), byref(whole)))
    return unit, ValueRange(low.value, high.value, bool(whole.value))


def make_signal(name: str, type_name: str, address: int, writable: bool, public: bool) -> Signal:
    unit, value_range = signal_type(type_name)
    return Signal(name, type_name, address, writable, public, unit, value_range)


def natural_key(name: str) -> list:
    """Sorts ``A2`` before ``A10``: digit runs compare as numbers."""
    return [(0, int(part), "") if part.isdigit() else (1, 0, part) for part in re.split(r"(\d+)", name) if part]


# The board's own registers, which every interface file lists beside the design's signals.
_CONTROL_REGISTER = re.compile(r"(GLB_CTRL|TIMING_CTRL|READ_BACK_CFG|TIME_LO|READ_BACK_ADDRESS_\d+)")


def is_control_register(name: str) -> bool:
    """True for the board's control registers (``GLB_CTRL``, ``READ_BACK_ADDRESS_3``, ...)."""
    return _CONTROL_REGISTER.fullmatch(name) is not None


def read_interface(path: str | os.PathLike) -> dict[str, Signal]:
    """The signals an interface file (a project's ``build/interface.yml``)
    declares, by name, the design's signals first in natural order, then the
    board's control registers. No board is needed."""
    import yaml  # only here: the rest of the package does without it

    path = pathlib.Path(path)
    try:
        document = yaml.safe_load(path.read_text(encoding="utf-8"))
    except FileNotFoundError:
        raise errors.NotFoundError(f"interface not found: {path} (build the project first)") from None
    except (yaml.YAMLError, UnicodeDecodeError) as e:
        raise errors.OperationError(f"could not parse {path}: {e}") from None
    entries = document.get("translators") if isinstance(document, dict) else None
    if not isinstance(entries, list):
        raise errors.OperationError(f"{path} is not an interface file: it has no \"translators\" list")
    signals = []
    for position, entry in enumerate(entries, 1):
        try:
            flags = entry["w"], entry["public"]
            if not all(isinstance(flag, bool) for flag in flags):
                raise ValueError("w and public must be true or false")
            signals.append(make_signal(str(entry["name"]), str(entry["type"]), int(entry["address"]), *flags))
        except (KeyError, TypeError, ValueError) as e:
            raise errors.OperationError(f"{path}: translator {position} is incomplete or malformed ({e!r})") from None
    signals.sort(key=lambda s: (is_control_register(s.name), natural_key(s.name)))
    return {s.name: s for s in signals}
