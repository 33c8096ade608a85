"""The library's log, routed into Python's :mod:`logging` as the logger
``torvexpy``, so a notebook or an application shows it where it shows its own."""

from __future__ import annotations

import atexit
import logging

from ._native import LOG_CALLBACK, lib

logger = logging.getLogger("torvexpy")

# The library's levels DEBUG, PEEK, INFO, WARNING, ERROR.
_LEVELS = (logging.DEBUG, logging.DEBUG, logging.INFO, logging.WARNING, logging.ERROR)


def _forward(level: int, message: bytes, context: object) -> None:
    try:
        python_level = _LEVELS[level] if 0 <= level < len(_LEVELS) else logging.ERROR
        logger.log(python_level, "%s", message.decode("utf-8", "replace"))
    except Exception:  # noqa: BLE001 - an exception must not unwind into the library's thread
        pass


# Kept for the life of the process: the library may call it from any thread.
_callback = LOG_CALLBACK(_forward)


def route_to_logging() -> None:
    """Sends the library's log to the ``torvexpy`` logger (done on import)."""
    lib.tvx_set_log_callback(_callback, None)


def route_to_stdout() -> None:
    """Lets the library write its log to standard output again, as C callers get it."""
    lib.tvx_set_log_callback(LOG_CALLBACK(), None)  # a NULL callback


route_to_logging()
# Worker threads may still log while the interpreter shuts down: hand the log
# back to the library before Python can no longer take the call.
atexit.register(route_to_stdout)
