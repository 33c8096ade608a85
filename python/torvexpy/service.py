"""A local build service: the reference ``torvex-buildd`` run on loopback."""

import os
import pathlib
import queue
import secrets
import shutil
import subprocess
import tempfile
import threading

from . import errors
from ._native import SOURCE_ROOT, library_path

EXECUTABLE = "torvex-buildd"


def find_buildd():
    """The ``torvex-buildd`` program: beside the loaded library's build tree
    or install prefix, in this source tree's build directory, or on ``PATH``."""
    candidates = [
        pathlib.Path(library_path).resolve().parent.parent / "tools" / "buildd" / EXECUTABLE,
        pathlib.Path(library_path).resolve().parent.parent / "bin" / EXECUTABLE,
        SOURCE_ROOT / "build" / "tools" / "buildd" / EXECUTABLE,
    ]
    for candidate in candidates:
        if candidate.is_file() and os.access(candidate, os.X_OK):
            return candidate
    found = shutil.which(EXECUTABLE)
    if found:
        return pathlib.Path(found)
    raise errors.NotFoundError(f"{EXECUTABLE} not found (build the project, or put it on PATH)")


class BuildService:
    """Runs ``torvex-buildd`` on 127.0.0.1 with a free port and a throw-away
    access token, until :meth:`close` or the end of its ``with`` block.

    ``url`` and ``token`` are what :class:`torvexpy.Build` needs;
    ``step_delay`` is how long each progress step of a build takes."""

    def __init__(self, executable=None, *, step_delay=0.2, start_timeout=20.0):
        self.token = secrets.token_hex(16)
        self._directory = tempfile.TemporaryDirectory(prefix="torvex-buildd-")
        tokens = pathlib.Path(self._directory.name) / "tokens"
        descriptor = os.open(tokens, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
        with os.fdopen(descriptor, "w") as file:
            file.write(self.token + "\n")
        command = [
            os.fspath(executable or find_buildd()),
            "--listen", "127.0.0.1:0",
            "--tokens", os.fspath(tokens),
            "--work", os.path.join(self._directory.name, "work"),
            "--step-delay", repr(float(step_delay)),
        ]  # fmt: skip
        self._process = subprocess.Popen(command, stdout=subprocess.PIPE, stdin=subprocess.DEVNULL, text=True)
        lines = queue.Queue()
        threading.Thread(target=_forward, args=(self._process.stdout, lines), daemon=True).start()
        try:
            self.url = lines.get(timeout=start_timeout)
        except queue.Empty:
            self.close()
            raise errors.TorvexTimeoutError(f"{EXECUTABLE} did not report its address within {start_timeout:g} s")
        if not self.url:
            code = self._process.wait()
            self.close()
            raise errors.OperationError(f"{EXECUTABLE} ended before serving (exit status {code})")

    def __repr__(self):
        state = "stopped" if self._process.poll() is not None else "serving"
        return f"<BuildService {getattr(self, 'url', '?')} {state}>"

    def close(self):
        if self._process.poll() is None:
            self._process.terminate()
            try:
                self._process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self._process.kill()
                self._process.wait()
        self._directory.cleanup()

    def __enter__(self):
        return self

    def __exit__(self, *exc_info):
        self.close()


def _forward(stream, lines):
    # The first line is the address; the rest is drained so the service
    # never blocks on a full pipe. An empty line tells that it ended.
    first = True
    for line in stream:
        if first:
            lines.put(line.strip())
            first = False
    if first:
        lines.put("")
