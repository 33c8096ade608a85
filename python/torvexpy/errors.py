"""Exceptions raised by torvexpy.

Every failure of the library arrives as a :class:`TorvexError` that carries the
library's message and its result code. The subclasses also derive from the
built-in exception a Python caller would catch for the same situation, so
``except ValueError`` or ``except LookupError`` work as expected.

=====  ==========================  ==========================================
code   class                       also a
=====  ==========================  ==========================================
-1     :class:`OperationError`     :class:`RuntimeError`
-2     :class:`InvalidHandleError` :class:`ValueError` (like a closed file)
-3     :class:`ArgumentError`      :class:`ValueError`
-4     :class:`NotFoundError`      :class:`LookupError`
-5     :class:`OperationError`     :class:`RuntimeError` (not possible in the board's state)
-6     :class:`DeviceBusyError`    -
-7     :class:`CaptureEndedError`  :class:`RuntimeError` (a capture ended by stop, pause, unplug, ...)
=====  ==========================  ==========================================

Waits that run out raise :class:`TorvexTimeoutError` (a :class:`TimeoutError`);
builds that end badly raise :class:`BuildError` or :class:`BuildCancelledError`;
malformed signal logs raise :class:`LogFormatError` (a :class:`ValueError`);
waveform checks that fail raise :class:`CheckFailedError` (an :class:`AssertionError`).
"""

# The TV_E_* result codes of include/torvexpy.h.
FAILED = -1
INVALID_HANDLE = -2
INVALID_ARGUMENT = -3
NOT_FOUND = -4
WRONG_STATE = -5
DEVICE_BUSY = -6
CAPTURE_ENDED = -7


class TorvexError(Exception):
    """Base class: ``message`` is the library's text, ``code`` its result code
    (None for failures found by the Python layer without a library code)."""

    code = None

    def __init__(self, message, code=None):
        super().__init__(message)
        self.message = message
        if code is not None:
            self.code = code

    def __str__(self):
        return self.message

    def __repr__(self):
        return f"{type(self).__name__}({self.message!r}, code={self.code})"


class OperationError(TorvexError, RuntimeError):
    """The operation failed (-1)."""

    code = FAILED


class InvalidHandleError(TorvexError, ValueError):
    """The board or build was never opened or is already closed (-2)."""

    code = INVALID_HANDLE


class ArgumentError(TorvexError, ValueError):
    """A required argument is missing, empty or out of range (-3)."""

    code = INVALID_ARGUMENT


class NotFoundError(TorvexError, LookupError):
    """A named signal, device, design image or interface file does not exist (-4)."""

    code = NOT_FOUND


class DeviceBusyError(TorvexError):
    """The board is connected but cannot be opened, usually because another
    program holds it (-6)."""

    code = DEVICE_BUSY


class TorvexTimeoutError(OperationError, TimeoutError):
    """The board or the build service did not answer in time."""


class BuildError(OperationError):
    """A build ended in failure; ``status`` is its final :class:`BuildStatus`."""

    def __init__(self, message, status=None):
        super().__init__(message)
        self.status = status


class BuildCancelledError(BuildError):
    """A build was cancelled before it finished."""


class CaptureEndedError(OperationError):
    """A capture ended before it had what was asked (-7): the board was
    stopped, paused, unplugged or closed, its read list or design changed, or
    its file could not be written. ``recording`` holds the frames taken before."""

    recording = None


class CheckFailedError(TorvexError, AssertionError):
    """A waveform check or a scenario's measurement did not pass; the message
    gives the measured figures, ``result`` the whole result."""

    def __init__(self, message, result=None):
        super().__init__(message)
        self.result = result


class LogFormatError(TorvexError, ValueError):
    """A signal log file does not follow the log format."""


class SampleLossWarning(UserWarning):
    """A stream could not keep up with the board: the board counted samples
    that the stream never saw."""


_BY_CODE = {
    FAILED: OperationError,
    INVALID_HANDLE: InvalidHandleError,
    INVALID_ARGUMENT: ArgumentError,
    NOT_FOUND: NotFoundError,
    WRONG_STATE: OperationError,
    DEVICE_BUSY: DeviceBusyError,
    CAPTURE_ENDED: CaptureEndedError,
}


def error_for(code, message):
    """The exception for a library result code and message."""
    cls = _BY_CODE.get(code)
    if cls is None:
        return TorvexError(message or f"library error {code}", code)
    return cls(message or f"library error {code}", code)
