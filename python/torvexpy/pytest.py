"""A pytest plugin: test benches that run on a Torvex board.

Loaded by the package's ``pytest11`` entry point once torvexpy is installed,
or with ``pytest -p torvexpy.pytest``. Options:

``--torvex-board=virtual|SERIAL``
    ``virtual`` (the default): every test gets a fresh virtual board, so tests
    stay independent; the project is built once per session by a local build
    service and each board boots that image. Under pytest-xdist each worker
    has its own serial (``TVPT-gw0``, ``TVPT-gw1``, ...). A serial number
    opens that board for each test and boots the project's own ``build/``.
``--torvex-project=PATH``
    The project to boot (default: the demo project shipped with the package).
``--torvex-artifacts=DIR``
    Where a failed test's plots and signal logs go, one folder per test
    (default: ``torvex-failures`` in pytest's base temporary directory).

Fixtures: ``torvex_board`` (a booted, stopped :class:`torvexpy.Board`),
``torvex_capture`` (captures and scenarios on that board, their recordings
kept for the failure report),
``torvex_build_service`` (a local :class:`torvexpy.BuildService`),
``torvex_project`` (the booted project's directory) and ``torvex_serial``.
"""

from __future__ import annotations

import hashlib
import os
import pathlib
import re
import shutil
from typing import Optional

import pytest

import torvexpy as tv

VIRTUAL = "virtual"
DEMO_PROJECT = pathlib.Path(__file__).resolve().parent / "demo-project"
# Serials of this plugin's virtual boards: the prefix and the worker's id
# (the board's serial holds at most 15 characters).
SERIAL_PREFIX = "TVPT-"
SERIAL_ROOM = 15
ARTIFACTS_FOLDER = "torvex-failures"
SECTION = "torvex attachments"

_recordings_key = pytest.StashKey[list]()


def pytest_addoption(parser):
    group = parser.getgroup("torvex", "Torvex boards (torvexpy)")
    group.addoption(
        "--torvex-board", default=VIRTUAL, metavar="virtual|SERIAL",
        help="run on a fresh virtual board per test (default) or on the connected board with this serial number",
    )  # fmt: skip
    group.addoption(
        "--torvex-project", default=None, metavar="PATH",
        help="the project the board boots (default: torvexpy's demo project)",
    )  # fmt: skip
    group.addoption(
        "--torvex-artifacts", default=None, metavar="DIR",
        help="where the plots and signal logs of failed tests go, a folder per test "
        f"(default: {ARTIFACTS_FOLDER} in pytest's base temporary directory)",
    )  # fmt: skip


def pytest_sessionstart(session):
    """Settings that cannot work end the run here, with one message, before
    any test: a project that is not there, a board that is not connected, one
    real board shared by several xdist workers."""
    config = session.config
    project = _project_path(config)
    if not project.is_dir():
        raise pytest.UsageError(f"--torvex-project: no project directory at {project}")
    board = _board_option(config)
    if board == VIRTUAL:
        return
    if _xdist_workers(config) > 1:
        raise pytest.UsageError(
            f"--torvex-board={board}: one board cannot serve several xdist workers; run without -n "
            "or on virtual boards"
        )
    if not (project / "build" / "Torvex.bin").is_file():
        raise pytest.UsageError(
            f"--torvex-board={board}: {project} has no build/Torvex.bin; build the project for the board first"
        )
    if hasattr(config, "workerinput"):
        return  # the controller has checked the board
    connected = tv.list_devices()
    if board not in connected:
        listed = ", ".join(connected) if connected else "none"
        raise pytest.UsageError(f"--torvex-board={board}: no board with this serial is connected (connected: {listed})")


def _board_option(config):
    value = config.getoption("torvex_board").strip()
    if not value:
        raise pytest.UsageError("--torvex-board wants 'virtual' or a board's serial number")
    return VIRTUAL if value.lower() == VIRTUAL else value


def _project_path(config):
    option = config.getoption("torvex_project")
    return pathlib.Path(option).expanduser().resolve() if option else DEMO_PROJECT


def _xdist_workers(config):
    count = getattr(config.option, "numprocesses", None) or 0
    return count if isinstance(count, int) else 2  # "auto" and "logical" mean several


def _worker_id(config):
    return getattr(config, "workerinput", {}).get("workerid", "main")


@pytest.fixture(scope="session")
def torvex_serial(pytestconfig) -> str:
    """The serial number of the board the tests run on: this worker's own
    virtual serial, or the one given with ``--torvex-board``."""
    board = _board_option(pytestconfig)
    if board != VIRTUAL:
        return board
    return (SERIAL_PREFIX + _worker_id(pytestconfig))[:SERIAL_ROOM]


@pytest.fixture(scope="session")
def torvex_build_service():
    """A local build service (``torvex-buildd`` on loopback), for the session."""
    with tv.BuildService(step_delay=0) as service:
        yield service


@pytest.fixture(scope="session")
def torvex_project(request, pytestconfig, tmp_path_factory) -> pathlib.Path:
    """The project directory the boards boot. On virtual boards a copy of the
    project, built once for the session by the local build service; on a
    real board the project itself, with the build made for that board."""
    project = _project_path(pytestconfig)
    if _board_option(pytestconfig) != VIRTUAL:
        return project
    service = request.getfixturevalue("torvex_build_service")
    copy = tmp_path_factory.mktemp("torvex-project") / project.name
    shutil.copytree(project, copy, ignore=shutil.ignore_patterns("build", "tmp"))
    tv.build(copy, service.token, url=service.url, timeout=300)
    return copy


@pytest.fixture
def torvex_board(pytestconfig, torvex_serial, torvex_project):
    """A board with the project booted, stopped: a fresh virtual board for
    each test, or the board named by ``--torvex-board`` (stopped after the
    test). The board's time starts at 0 when the test starts it."""
    virtual = tv.sim.attach(torvex_serial) if _board_option(pytestconfig) == VIRTUAL else None
    try:
        with tv.open(torvex_serial) as board:
            board.load_project(torvex_project)
            try:
                yield board
            finally:
                board.stop()
    finally:
        if virtual is not None:
            virtual.detach()


class Captures:
    """Captures on the test's board; each recording is kept, and on a
    failed test its plot and ``.tslog`` are saved and named in the report.

    ``torvex_capture(signals, duration=..., rate=...)`` takes the arguments
    of :meth:`torvexpy.Board.capture` and returns the :class:`Recording`;
    :meth:`run` runs a :class:`torvexpy.Scenario`; :meth:`keep` adds a
    recording made another way."""

    def __init__(self, board, kept, clock="auto"):
        self.board = board
        self._kept = kept
        self._clock = clock

    def __call__(self, signals=None, *, name: Optional[str] = None, **options) -> tv.Recording:
        try:
            recording = self.board.capture(signals, **options)
        except tv.CaptureEndedError as error:
            if getattr(error, "recording", None) is not None:
                self.keep(error.recording, name)
            raise
        return self.keep(recording, name)

    def run(self, scenario, *, name: Optional[str] = None, **options) -> tv.ScenarioResult:
        """Runs a :class:`torvexpy.Scenario` (or the scenario file at a path)
        on the test's board, keeps its recording and returns the
        :class:`torvexpy.ScenarioResult`. The plugin's virtual boards run it
        under their manual clock (every action exactly at its step, faster
        than real time) unless ``clock`` says otherwise."""
        options.setdefault("clock", self._clock)
        result = tv.run_scenario(self.board, scenario, **options)
        self.keep(result.recording, name)
        return result

    def keep(self, recording: tv.Recording, name: Optional[str] = None) -> tv.Recording:
        """Attaches ``recording`` to the test's failure report under ``name``
        (default: capture-1, capture-2, ...); returns it."""
        self._kept.append((name or f"capture-{len(self._kept) + 1}", recording))
        return recording

    @property
    def recordings(self) -> list:
        return [recording for _, recording in self._kept]


@pytest.fixture
def torvex_capture(request, torvex_board) -> Captures:
    """Captures on ``torvex_board``, attached to the report when the test fails."""
    clock = "manual" if _board_option(request.config) == VIRTUAL else "auto"
    return Captures(torvex_board, request.node.stash.setdefault(_recordings_key, []), clock)


@pytest.hookimpl(hookwrapper=True)
def pytest_runtest_makereport(item, call):
    outcome = yield
    report = outcome.get_result()
    if report.when != "call" or not report.failed:
        return
    kept = item.stash.get(_recordings_key, None)
    if not kept:
        return
    folder = _artifacts_folder(item)
    lines = [f"saved in {folder}"]
    for name, recording in kept:
        lines.extend(_attach(folder, name, recording, item.nodeid, (report.user_properties, item.user_properties)))
    text = "\n".join(lines)
    if hasattr(report.longrepr, "addsection"):
        report.longrepr.addsection(SECTION, text)
    else:
        report.sections.append((SECTION, text))


def _artifacts_folder(item):
    option = item.config.getoption("torvex_artifacts")
    if option:
        base = pathlib.Path(option).expanduser().resolve()
    else:
        base = item.config._tmp_path_factory.getbasetemp() / ARTIFACTS_FOLDER
    folder = base / _file_name(item.nodeid)
    shutil.rmtree(folder, ignore_errors=True)  # what an earlier run left there
    folder.mkdir(parents=True)
    return folder


def _file_name(text, room=120):
    name = re.sub(r"[^A-Za-z0-9_.=-]+", "_", text).strip("_.") or "test"
    if len(name) <= room:
        return name
    # Long parametrised ids share their beginnings: the digest keeps them apart.
    return f"{name[:room - 9]}-{hashlib.sha1(text.encode()).hexdigest()[:8]}"


def _attach(folder, name, recording, title, properties):
    """Saves one recording's signal log and plot; returns the report lines.
    Each file also goes into ``properties``: the call's report and the
    test's own list, which a JUnit XML report takes from the teardown's."""
    lines = []
    stem = folder / _file_name(name)
    saved = [("signal log", stem.with_suffix(".tslog"), recording.save)]
    saved.append(("plot", stem.with_suffix(".png"), lambda path: recording.plot(path, title=f"{title}: {name}")))
    for what, path, write in saved:
        try:
            write(path)
        except Exception as error:  # noqa: BLE001 - the test's own failure is what the report is for
            lines.append(f"{name} {what}: not saved ({type(error).__name__}: {error})")
            continue
        lines.append(f"{name} {what}: {path}")
        for listed in properties:
            listed.append((f"torvex {name} {what}", os.fspath(path)))
    return lines
