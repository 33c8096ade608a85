"""Ownership of one library handle, shared by boards and builds."""

import contextlib
import threading


class HandleOwner:
    """Owns a library handle: ``close()`` is idempotent, waits for calls still
    running on other threads (the library must not free a handle under a
    running call), and runs on ``with`` exit and on garbage collection.

    After close the handle is None, which the library rejects as an invalid
    handle, so a closed object raises :class:`InvalidHandleError`.

    A subclass whose handle takes one call at a time sets ``_serialised``:
    its calls from several threads then wait for each other."""

    _serialised = False

    def __init__(self, handle, close_function):
        self._handle = handle
        self._close_function = close_function
        self._calls = 0
        self._idle = threading.Condition()
        self._turn = threading.Lock() if self._serialised else contextlib.nullcontext()

    @contextlib.contextmanager
    def _use(self, serialised=True):
        # The turn comes first: a call still waiting for it when close() runs
        # then finds the handle gone instead of holding close() up. A call the
        # library takes alongside a running one (a cancel) skips the turn.
        with self._turn if serialised else contextlib.nullcontext():
            with self._idle:
                handle = self._handle
                self._calls += 1
            try:
                yield handle
            finally:
                with self._idle:
                    self._calls -= 1
                    if self._calls == 0:
                        self._idle.notify_all()

    @property
    def closed(self):
        return self._handle is None

    def close(self):
        with self._idle:
            handle, self._handle = self._handle, None
            if handle is None:
                return
            self._idle.wait_for(lambda: self._calls == 0)
        self._close_function(handle)

    def __enter__(self):
        return self

    def __exit__(self, *exc_info):
        self.close()

    def __del__(self):
        # Also reached for a half-built object or at interpreter exit, when
        # attributes or the library may already be gone.
        try:
            self.close()
        except Exception:
            pass
