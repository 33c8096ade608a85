"""The native libraries: where they are found, and every prototype, declared once.

``libtorvexpy.so`` is searched, in this order, in the directories named by the
environment variable ``TORVEXPY_LIBRARY_PATH`` (``os.pathsep``-separated), next
to this package, in the source tree's build directory (``build/api``), in the
``lib`` directory of this Python's prefix (a virtual environment the library
was installed into) and of ``/usr/local``, and finally by the system's dynamic
loader (``ldconfig`` paths, ``LD_LIBRARY_PATH``).

``libtorvexsim.so``, the virtual bridge and board, is used only when it is the
very library ``libtorvexpy.so`` is linked against: the two must share one set
of virtual boards.
"""

import ctypes
import os
import pathlib
import sys
from ctypes import POINTER, c_char, c_char_p, c_double, c_int, c_size_t, c_uint, c_uint8, c_uint32, c_uint64, c_void_p

from . import errors

API_VERSION = 1
LIBRARY_NAME = "libtorvexpy.so"
# The name libtorvexpy.so is linked against (its SONAME).
SIM_LIBRARY_NAME = f"libtorvexsim.so.{API_VERSION}"
PATH_VARIABLE = "TORVEXPY_LIBRARY_PATH"

_PACKAGE_DIR = pathlib.Path(__file__).resolve().parent
SOURCE_ROOT = _PACKAGE_DIR.parent.parent


def _candidates():
    for entry in os.environ.get(PATH_VARIABLE, "").split(os.pathsep):
        if entry:
            yield pathlib.Path(entry) / LIBRARY_NAME
    yield _PACKAGE_DIR / LIBRARY_NAME
    yield SOURCE_ROOT / "build" / "api" / LIBRARY_NAME
    for prefix in dict.fromkeys((sys.prefix, "/usr/local")):
        yield pathlib.Path(prefix) / "lib" / LIBRARY_NAME


class LibraryNotFoundError(ImportError):
    """libtorvexpy.so is not installed where this package looks for it."""


def _one_line_hook(previous):
    # An uncaught LibraryNotFoundError (the torvex command, a script's
    # import) is a set-up matter: its message says what to do, a traceback
    # would only hide it.
    def hook(kind, value, traceback):
        if issubclass(kind, LibraryNotFoundError):
            print(f"torvexpy: {value}", file=sys.stderr)
        else:
            previous(kind, value, traceback)

    return hook


def _load():
    tried = []
    for path in _candidates():
        if path.is_file():
            try:
                return ctypes.CDLL(str(path)), path
            except OSError as e:
                raise ImportError(f"{path} cannot be loaded: {e}") from None
        tried.append(str(path))
    try:
        return ctypes.CDLL(LIBRARY_NAME), pathlib.Path(LIBRARY_NAME)
    except OSError:
        sys.excepthook = _one_line_hook(sys.excepthook)
        raise LibraryNotFoundError(
            f"{LIBRARY_NAME} not found: install the torvexpy C library (cmake --install build) "
            f"or set {PATH_VARIABLE} to the directory that holds it"
        ) from None


lib, library_path = _load()

# Output pointers and buffers.
_text_out = POINTER(c_char)
_int_out = POINTER(c_int)
_double_out = POINTER(c_double)

_PROTOTYPES = {
    # name: (restype, argtypes, kind) with kind "status", "handle" or None (cannot fail)
    "tv_api_version": (c_int, [], None),
    "tv_last_error": (c_int, [_text_out, c_int], None),
    "tv_last_error_code": (c_int, [], None),
    "tv_set_log_level": (None, [c_int], None),
    "tv_max_read_list": (c_int, [], None),
    "tv_list_devices": (c_int, [_text_out, c_int], "status"),
    "tv_open": (c_void_p, [c_char_p], "handle"),
    "tv_device_id": (c_int, [c_void_p, _text_out, c_int], "status"),
    "tv_close": (c_int, [c_void_p], "status"),
    "tv_load_binary": (c_int, [c_void_p, c_char_p, c_char_p], "status"),
    "tv_load_project": (c_int, [c_void_p, c_char_p], "status"),
    "tv_list_signals": (c_int, [c_void_p, _text_out, c_int], "status"),
    "tv_start": (c_int, [c_void_p], "status"),
    "tv_stop": (c_int, [c_void_p], "status"),
    "tv_pause": (c_int, [c_void_p], "status"),
    "tv_resume": (c_int, [c_void_p], "status"),
    "tv_set_execution_index": (c_int, [c_void_p, c_int], "status"),
    "tv_get_state": (c_int, [c_void_p, _int_out, _double_out, _double_out], "status"),
    "tv_write_signal": (c_int, [c_void_p, c_char_p, c_double], "status"),
    "tv_write_raw_signal": (c_int, [c_void_p, c_char_p, c_uint], "status"),
    "tv_write_completed": (c_int, [c_void_p, _int_out], "status"),
    "tv_read_signal": (c_int, [c_void_p, c_char_p, _double_out], "status"),
    "tv_read_signal_sync": (c_int, [c_void_p, c_char_p, c_double, _double_out], "status"),
    "tv_set_read_list": (c_int, [c_void_p, c_char_p, c_int, c_uint], "status"),
    "tv_get_read_list": (c_int, [c_void_p, _text_out, c_int], "status"),
    "tv_read_sample": (c_int, [c_void_p, _double_out, c_int, _double_out, POINTER(c_uint64)], "status"),
    "tv_build_open": (c_void_p, [c_char_p, c_char_p, c_char_p, c_char_p], "handle"),
    "tv_build_start": (c_int, [c_void_p], "status"),
    "tv_build_update": (c_int, [c_void_p, _int_out, _double_out, _text_out, c_int], "status"),
    "tv_build_status": (c_int, [c_void_p, _int_out, _double_out, _text_out, c_int], "status"),
    "tv_build_cancel": (c_int, [c_void_p], "status"),
    "tv_build_close": (c_int, [c_void_p], "status"),
}


class Trigger(ctypes.Structure):
    """``tvx_trigger`` of torvexpy_capture.h."""

    _fields_ = [
        ("kind", c_int), ("signal", c_char_p), ("level", c_double), ("high", c_double),
        ("hysteresis", c_double), ("pre", c_int), ("post", c_int), ("rearm", c_int),
    ]  # fmt: skip


class CaptureOptions(ctypes.Structure):
    """``tvx_capture_options`` of torvexpy_capture.h."""

    _fields_ = [
        ("ring_frames", c_int), ("frames", c_uint64), ("trigger", POINTER(Trigger)), ("tslog_path", c_char_p),
    ]  # fmt: skip


class CaptureStats(ctypes.Structure):
    """``tvx_stats`` of torvexpy_capture.h."""

    _fields_ = [
        ("frames", c_uint64), ("written", c_uint64), ("overflowed", c_uint64), ("missed", c_uint64),
        ("gaps", c_uint64), ("triggers", c_uint64), ("state", c_int),
    ]  # fmt: skip


_u64_out = POINTER(c_uint64)
_PROTOTYPES.update({
    "tvx_capture_open": (c_void_p, [c_void_p, c_char_p, c_int, c_uint, POINTER(CaptureOptions)], "handle"),
    "tvx_capture_read": (
        c_int, [c_void_p, _double_out, _u64_out, _double_out, c_int, c_double, _int_out, _u64_out, _u64_out], "status"
    ),
    "tvx_capture_gaps": (c_int, [c_void_p, _double_out, _u64_out, _u64_out, c_int], "status"),
    "tvx_capture_triggers": (c_int, [c_void_p, _double_out, _u64_out, c_int], "status"),
    "tvx_capture_stats": (c_int, [c_void_p, POINTER(CaptureStats)], "status"),
    "tvx_capture_signals": (c_int, [c_void_p, _text_out, c_int], "status"),
    "tvx_capture_wait": (c_int, [c_void_p, c_double, _int_out], "status"),
    "tvx_capture_stop": (c_int, [c_void_p], "status"),
    "tvx_capture_close": (c_int, [c_void_p], "status"),
})  # fmt: skip


def last_error():
    """The calling thread's last failure as an exception (not raised)."""
    code = lib.tv_last_error_code()
    needed = lib.tv_last_error(None, 0)
    buffer = ctypes.create_string_buffer(max(needed, 1))
    lib.tv_last_error(buffer, len(buffer))
    return errors.error_for(code, decode(buffer.value))


# The check runs on the caller's thread straight after the call, so the
# thread-local last error it reads is this call's.
def _check_status(result, function, arguments):
    if result < 0:
        raise last_error()
    return result


def _check_handle(result, function, arguments):
    if not result:
        raise last_error()
    return result


def _declare(library, prototypes, checks):
    for name, (restype, argtypes, kind) in prototypes.items():
        function = getattr(library, name)
        function.restype = restype
        function.argtypes = argtypes
        if kind is not None:
            function.errcheck = checks[kind]


_declare(lib, _PROTOTYPES, {"status": _check_status, "handle": _check_handle})

# The tvx_ extensions of signals and the log.
LOG_CALLBACK = ctypes.CFUNCTYPE(None, c_int, c_char_p, c_void_p)
_EXTENSION_PROTOTYPES = {
    "tvx_signal_type": (c_int, [c_char_p, _text_out, c_int, _double_out, _double_out, _int_out], "status"),
    "tvx_set_log_callback": (None, [LOG_CALLBACK, c_void_p], None),
}
_declare(lib, _EXTENSION_PROTOTYPES, {"status": _check_status})

if lib.tv_api_version() != API_VERSION:
    raise ImportError(
        f"{library_path} implements interface version {lib.tv_api_version()}, this package needs {API_VERSION}"
    )


# ---- conversions shared by the wrappers ---------------------------------------------

def encode(text, what="text"):
    """A name or path as the bytes the library takes; refuses what C would cut short."""
    if isinstance(text, os.PathLike):
        text = os.fspath(text)
    if isinstance(text, str):
        try:
            text = text.encode("utf-8", "surrogateescape")
        except UnicodeEncodeError as e:  # a lone surrogate that no byte stands for
            raise errors.ArgumentError(f"{what} cannot be encoded as bytes: {e.reason} at position {e.start}") from None
    elif not isinstance(text, bytes):
        raise TypeError(f"{what} must be str, bytes or a path, not {type(text).__name__}")
    if b"\0" in text:
        raise errors.ArgumentError(f"{what} contains a NUL character")
    return text


def decode(raw):
    return raw.decode("utf-8", "surrogateescape")


def integer(value, low, high, what):
    """An int within [low, high]; ctypes would silently wrap anything else."""
    try:
        number = value.__index__()
    except AttributeError:
        raise TypeError(f"{what} must be an integer, not {type(value).__name__}") from None
    if not low <= number <= high:
        raise errors.ArgumentError(f"{what} must be {low}..{high}")
    return number


def real(value, what):
    """A float from a number; ctypes and float() would also take a string."""
    if isinstance(value, (str, bytes, bytearray)):
        raise TypeError(f"{what} must be a number, not {type(value).__name__}")
    try:
        return float(value)
    except TypeError:
        raise TypeError(f"{what} must be a number, not {type(value).__name__}") from None
    except OverflowError:
        raise errors.ArgumentError(f"{what} is too large for a double") from None


def text(function, *arguments):
    """Calls a needed-length function: asks for the length, allocates, asks again."""
    needed = function(*arguments, None, 0)
    while True:
        buffer = ctypes.create_string_buffer(needed)
        again = function(*arguments, buffer, needed)
        if again <= needed:  # the text may have grown in between (a board plugged in)
            return decode(buffer.value)
        needed = again


def lines(list_text):
    """The items of a list text (every item followed by a line feed)."""
    return list_text.split("\n")[:-1] if list_text else []


# ---- the virtual board library ---------------------------------------------------------

SIM_ERRORS = {
    -1: (errors.ArgumentError, "bad argument"),
    -2: (errors.NotFoundError, "no virtual board with that serial is plugged in"),
    -3: (errors.ArgumentError, "a virtual board with that serial is already plugged in"),
    -4: (errors.NotFoundError, "unknown name"),
    -5: (errors.OperationError, "not possible in the board's current state"),
    -6: (errors.OperationError, "the board's output queue has no room"),
    -7: (errors.OperationError, "the virtual board failed"),
}

_serial = c_char_p
_SIM_PROTOTYPES = {
    "tvsim_attach": (c_int, [_serial], "sim"),
    "tvsim_detach": (c_int, [_serial], "sim"),
    "tvsim_reset": (c_int, [], "sim"),
    "tvsim_refuse_open": (c_int, [_serial, c_uint32], "sim"),
    "tvsim_set_step": (c_int, [_serial, c_double], "sim"),
    "tvsim_set_fault": (c_int, [_serial, c_char_p, c_double], "sim"),
    "tvsim_get_register": (c_int, [_serial, c_uint32, POINTER(c_uint32)], "sim"),
    "tvsim_set_register": (c_int, [_serial, c_uint32, c_uint32], "sim"),
    "tvsim_get_stat": (c_int, [_serial, c_char_p, _double_out], "sim"),
    "tvsim_inject": (c_int, [_serial, POINTER(c_uint8), c_size_t], "sim"),
    "tvsim_tap": (c_int, [_serial, POINTER(c_uint8), c_size_t], "sim"),
    "tvsim_set_manual_clock": (c_int, [_serial, c_int], "sim"),
    "tvsim_advance_clock": (c_int, [_serial, c_double], "sim"),
    "tvsim_boot_error": (c_int, [_serial, _text_out, c_size_t], "sim"),
}


def _check_sim(result, function, arguments):
    if result < 0:
        cls, reason = SIM_ERRORS.get(result, (errors.OperationError, f"error {result}"))
        subject = f" ({decode(arguments[0])})" if arguments and isinstance(arguments[0], bytes) else ""
        raise cls(f"{function.__name__}{subject}: {reason}")
    return result


def _load_sim():
    # RTLD_NOLOAD: only the copy libtorvexpy.so already uses, never a second one.
    try:
        library = ctypes.CDLL(SIM_LIBRARY_NAME, mode=os.RTLD_NOLOAD | os.RTLD_NOW)
    except OSError:
        return None
    _declare(library, _SIM_PROTOTYPES, {"sim": _check_sim})
    return library


sim_lib = _load_sim()
