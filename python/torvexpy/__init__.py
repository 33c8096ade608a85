"""torvexpy: drive a Torvex hardware-in-the-loop board and build its designs.

    import torvexpy

    with torvexpy.open("TVSIM1") as board:            # a connected board, by serial
        board.load_project("examples/demo-project")    # boots build/Torvex.bin
        board.set_read_list(["vout", "F1.L1.i"], sampling_index=5)
        board.start()
        board.write("Rload.Resistance", 2.5)           # ohms: a load step
        recording = board.capture(["vout", "F1.L1.i"], rate=100e3, duration=0.05)  # every frame, numpy
        recording.plot("vout.png")

Errors raise :class:`TorvexError` subclasses carrying the library's message and
code. Virtual boards for work without hardware are in :mod:`torvexpy.sim`.
"""

from . import checks, errors, sim
from ._log import route_to_logging, route_to_stdout
from ._native import API_VERSION, integer as _integer, lib as _lib, library_path
from .board import (
    DEFAULT_SAMPLING_INDEX,
    MAX_READ_LIST,
    Board,
    Sample,
    State,
    list_devices,
    open,
)
from .capture import Trigger
from .build import Build, BuildState, BuildStatus, build
from .errors import (
    ArgumentError,
    BuildCancelledError,
    BuildError,
    CaptureEndedError,
    CheckFailedError,
    DeviceBusyError,
    InvalidHandleError,
    LogFormatError,
    NotFoundError,
    OperationError,
    SampleLossWarning,
    TorvexError,
    TorvexTimeoutError,
)
from .checks import CheckResult
from .recording import Recording, read_log
from .scenario import AppliedAction, Scenario, ScenarioResult, run_scenario, write
from .service import BuildService
from .signals import Signal, ValueRange, is_control_register, read_interface

__version__ = "1.0.0"

LOG_LEVELS = {"DEBUG": 0, "PEEK": 1, "INFO": 2, "WARNING": 3, "ERROR": 4, "OFF": 5}


def set_log_level(level: "int | str") -> None:
    """Sets the library's log threshold: 0..4 or "DEBUG", "PEEK", "INFO",
    "WARNING", "ERROR" (the default), "OFF".

    The log goes to Python's :mod:`logging` as the logger ``torvexpy`` (PEEK
    as DEBUG); :func:`route_to_stdout` hands it back to standard output."""
    if isinstance(level, str):
        try:
            level = LOG_LEVELS[level.upper()]
        except KeyError:
            raise ArgumentError(f"unknown log level {level!r}; use one of {', '.join(LOG_LEVELS)}") from None
    _lib.tv_set_log_level(_integer(level, -(2**31), 2**31 - 1, "log level"))


__all__ = [
    "API_VERSION", "DEFAULT_SAMPLING_INDEX", "MAX_READ_LIST", "LOG_LEVELS",
    "Board", "Sample", "Signal", "State", "ValueRange", "is_control_register", "read_interface", "list_devices", "open",
    "Build", "BuildState", "BuildStatus", "BuildService", "build",
    "Recording", "read_log", "Trigger", "set_log_level", "route_to_logging", "route_to_stdout", "library_path", "sim",
    "Scenario", "ScenarioResult", "AppliedAction", "run_scenario", "write", "checks", "CheckResult",
    "errors", "ArgumentError", "BuildCancelledError", "BuildError", "CaptureEndedError", "CheckFailedError",
    "DeviceBusyError",
    "InvalidHandleError",
    "LogFormatError", "NotFoundError", "OperationError", "SampleLossWarning", "TorvexError",
    "TorvexTimeoutError",
]  # fmt: skip
