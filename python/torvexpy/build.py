"""Builds: turn a project's schematics into a design image on a build service."""

from __future__ import annotations

import ctypes
import enum
import threading
import time as _time
from ctypes import byref, c_double, c_int
from typing import Callable, NamedTuple, Optional, Union

from . import errors
from ._handle import HandleOwner
from ._native import decode, encode, lib, text
from .board import PathLike, seconds

StatusCallback = Callable[["BuildStatus"], object]


class BuildState(enum.IntEnum):
    """The TV_BUILD_* status codes of include/torvexpy.h."""

    CREATED = 0
    WAITING = 1
    BUILDING = 2
    DONE = 3
    CANCELLED = 5
    FAILED = 6


FINAL_STATES = frozenset((BuildState.DONE, BuildState.CANCELLED, BuildState.FAILED))


class BuildStatus(NamedTuple):
    """``state``, the service's ``progress`` (0 .. 100) and its ``message``."""

    state: Union[BuildState, int]
    progress: float
    message: str

    @property
    def finished(self) -> bool:
        """True for DONE, CANCELLED and FAILED: polling has ended."""
        return self.state in FINAL_STATES


def _state(code):
    try:
        return BuildState(code)
    except ValueError:  # a code this package does not know yet
        return code


class Build(HandleOwner):
    """A build job for one project directory.

    ``url`` is the build service's base URL (None: the library's default
    service), ``suffix`` the request-type suffix. The token is passed to the
    library only; it is never shown in ``repr`` or messages.

    A job may be used from several threads (a cancel while another thread
    waits); its calls reach the library one at a time, except a cancel, which
    ends a start or poll that is waiting on the service."""

    _serialised = True
    _MESSAGE_ROOM = 512

    def __init__(self, project_dir: PathLike, token: str, *, url: Optional[str] = None,
                 suffix: Optional[str] = None):
        handle = lib.tv_build_open(
            encode(project_dir, "project directory"),
            encode(token, "token"),
            None if suffix is None else encode(suffix, "suffix"),
            None if url is None else encode(url, "url"),
        )
        super().__init__(handle, lib.tv_build_close)
        self.project_dir = project_dir
        self.url = url

    def __repr__(self):
        if self.closed:
            return f"<Build {str(self.project_dir)!r} closed>"
        status = self.status
        return f"<Build {str(self.project_dir)!r} {_name(status.state)} {status.progress:g}%>"

    def start(self, timeout: Optional[float] = None) -> None:
        """Checks the token, builds and uploads the netlist. Failures show in
        the status (FAILED), as they would later in the build. After
        ``timeout`` seconds the start is cancelled and
        :class:`TorvexTimeoutError` raised."""
        overdue = threading.Event()

        def cancel_overdue():
            overdue.set()
            try:
                self.cancel()
            except errors.TorvexError:  # closed meanwhile: nothing left to cancel
                pass

        timer = None if timeout is None else threading.Timer(seconds(timeout, "timeout"), cancel_overdue)
        if timer is not None:
            timer.daemon = True
            timer.start()
        try:
            with self._use() as handle:
                lib.tv_build_start(handle)
        finally:
            if timer is not None:
                timer.cancel()
        if overdue.is_set():
            raise errors.TorvexTimeoutError(f"the build did not start within {timeout:g} s; it was cancelled")

    def update(self) -> BuildStatus:
        """Advances the build one step (takes the last poll's answer, asks
        again) and returns the status."""
        state, progress = c_int(), c_double()
        message = ctypes.create_string_buffer(self._MESSAGE_ROOM)
        with self._use() as handle:
            needed = lib.tv_build_update(handle, byref(state), byref(progress), message, len(message))
            if needed > len(message):  # asking again must not advance the build twice
                return self._status(handle)
        return BuildStatus(_state(state.value), progress.value, decode(message.value))

    @property
    def status(self) -> BuildStatus:
        """The current status, without advancing the build."""
        with self._use() as handle:
            return self._status(handle)

    def _status(self, handle):
        state, progress = c_int(), c_double()
        message = text(lib.tv_build_status, handle, byref(state), byref(progress))
        return BuildStatus(_state(state.value), progress.value, message)

    def cancel(self) -> None:
        """Asks the service to cancel; the status becomes CANCELLED. From
        another thread it also ends a start or poll that is waiting."""
        with self._use(serialised=False) as handle:
            lib.tv_build_cancel(handle)

    def wait(self, progress: Optional[StatusCallback] = None, timeout: Optional[float] = None,
             interval: float = 0.25) -> BuildStatus:
        """Updates the build until it ends and returns the final status.

        ``progress(status)`` is called whenever the status changes. Raises
        :class:`BuildError` when the build failed, :class:`BuildCancelledError`
        when it was cancelled, :class:`TorvexTimeoutError` after ``timeout``
        seconds (the build keeps running; cancel it if it should not)."""
        interval = seconds(interval, "interval")
        deadline = None if timeout is None else _time.monotonic() + seconds(timeout, "timeout")
        status = self.status
        if status.state == BuildState.CREATED:
            raise errors.OperationError("the build has not been started: call start() first")
        reported = None
        while not status.finished:
            status = self.update()
            if progress is not None and status != reported:
                progress(status)
                reported = status
            if status.finished:
                break
            if deadline is not None and _time.monotonic() > deadline:
                raise errors.TorvexTimeoutError(
                    f"the build did not finish within {timeout:g} s (last status: {_name(status.state)}, "
                    f"{status.progress:g}%)"
                )
            _time.sleep(interval)
        return _checked(status)

    def run(self, progress: Optional[StatusCallback] = None, timeout: Optional[float] = None,
            interval: float = 0.25) -> BuildStatus:
        """Starts the build and waits for it (see :meth:`wait`); ``timeout``
        bounds both."""
        deadline = None if timeout is None else _time.monotonic() + seconds(timeout, "timeout")
        self.start(timeout=timeout)
        remaining = None if deadline is None else max(0.0, deadline - _time.monotonic())
        return self.wait(progress=progress, timeout=remaining, interval=interval)


def _name(state):
    return state.name.lower() if isinstance(state, BuildState) else f"state {state}"


def _checked(status):
    if status.state == BuildState.CANCELLED:
        raise errors.BuildCancelledError(status.message or "the build was cancelled", status)
    if status.state != BuildState.DONE:
        raise errors.BuildError(status.message or "the build failed", status)
    return status


def build(project_dir: PathLike, token: str, *, url: Optional[str] = None, suffix: Optional[str] = None,
          progress: Optional[StatusCallback] = None, timeout: Optional[float] = None) -> BuildStatus:
    """Builds a project and returns the final status; the design image and
    its interface file land in ``project_dir/build``."""
    with Build(project_dir, token, url=url, suffix=suffix) as job:
        return job.run(progress=progress, timeout=timeout)
