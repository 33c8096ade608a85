"""Misuse through the package: closed objects, wrong handles and arguments,
awkward names and paths, calls from many threads, garbage collection and
interpreter exit. None of it may crash, hang, leak a handle or give a wrong
result."""

import gc
import importlib
import itertools
import json
import os
import pathlib
import shutil
import subprocess
import sys
import textwrap
import threading
from ctypes import byref, c_double, c_int

import pytest

import torvexpy as tv
from torvexpy import _native
from conftest import DEMO_PROJECT, PACKAGE_DIR, PROGRAM_PROJECT, wait_until

lib = _native.lib
SETPOINT_ADDRESS = 0x101
DEADLINE = 60.0  # for joins: generous on a loaded two-core machine
_serials = itertools.count(1)


def run_threads(*targets):
    """Runs each target on its own thread; fails (instead of hanging) when one
    has not ended by the deadline, and re-raises the first failure."""
    failures = []

    def guarded(target):
        try:
            target()
        except BaseException as e:  # noqa: B902 - handed to the test's thread
            failures.append(e)

    threads = [threading.Thread(target=guarded, args=(t,), daemon=True) for t in targets]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join(DEADLINE)
        assert not thread.is_alive(), "a thread did not finish: deadlock?"
    if failures:
        raise failures[0]


# ---- closed objects -------------------------------------------------------------

BOARD_CALLS = {
    "load_project": lambda b: b.load_project(PROGRAM_PROJECT),
    "load_binary": lambda b: b.load_binary(PROGRAM_PROJECT / "build" / "Torvex.bin", PROGRAM_PROJECT / "build" / "interface.yml"),
    "wait_booted": lambda b: b.wait_booted(timeout=5),
    "signals": lambda b: b.signals,
    "start": lambda b: b.start(),
    "stop": lambda b: b.stop(),
    "pause": lambda b: b.pause(),
    "resume": lambda b: b.resume(),
    "state": lambda b: b.state,
    "boot_progress": lambda b: b.boot_progress,
    "elapsed": lambda b: b.elapsed,
    "execution_index": lambda b: setattr(b, "execution_index", 1),
    "write": lambda b: b.write("setpoint", 1.0),
    "write_raw": lambda b: b.write_raw("setpoint", 1),
    "write_completed": lambda b: b.write_completed(),
    "read": lambda b: b.read("vout"),
    "read_sync": lambda b: b.read_sync("vout", timeout=5),
    "read_list": lambda b: b.read_list,
    "read_list=": lambda b: setattr(b, "read_list", ["vout"]),
    "set_read_list": lambda b: b.set_read_list(["vout"]),
    "sample": lambda b: b.sample(),
    "stream": lambda b: b.stream(duration=1, count=1, timeout=5),
    "capture": lambda b: b.capture(["vout"], count=1, timeout=5),
    "blocks": lambda b: next(b.blocks(["vout"], count=1, timeout=5)),
    "record": lambda b: b.record(os.devnull, ["vout"], count=1),
    "step": lambda b: b.step("vout"),
}
BOARD_OFFLINE = {"close", "closed", "sampling_index"}  # answer without the library

BUILD_CALLS = {
    "start": lambda j: j.start(),
    "update": lambda j: j.update(),
    "status": lambda j: j.status,
    "cancel": lambda j: j.cancel(),
    "wait": lambda j: j.wait(timeout=5),
    "run": lambda j: j.run(timeout=5),
}
BUILD_OFFLINE = {"close", "closed"}


def public_members(cls):
    return {name for name in dir(cls) if not name.startswith("_")}


def test_the_tables_cover_every_public_member():
    assert {name.rstrip("=") for name in BOARD_CALLS} | BOARD_OFFLINE == public_members(tv.Board)
    assert set(BUILD_CALLS) | BUILD_OFFLINE == public_members(tv.Build)


@pytest.fixture(scope="module")
def closed(tmp_path_factory):
    """A board (with a design booted) and a build job, both closed."""
    project = copy_project(tmp_path_factory.mktemp("closed") / "demo-project")
    with tv.sim.attach(f"TVMISC{next(_serials)}") as virtual:
        board = tv.open(virtual.serial)
        board.load_project(project)
        board.close()
        job = tv.Build(project, "token", url="http://127.0.0.1:9")
        job.close()
        yield {"board": board, "build": job}


CLOSED_CALLS = {f"board.{name}": ("board", call) for name, call in BOARD_CALLS.items()}
CLOSED_CALLS.update({f"build.{name}": ("build", call) for name, call in BUILD_CALLS.items()})
REFUSALS = {"board": "invalid device handle", "build": "invalid build handle"}


@pytest.mark.parametrize("kind, call", CLOSED_CALLS.values(), ids=CLOSED_CALLS)
def test_closed_objects_refuse_every_call(closed, kind, call):
    subject = closed[kind]
    with pytest.raises(tv.InvalidHandleError) as caught:
        call(subject)
    assert (caught.value.code, caught.value.message) == (-2, REFUSALS[kind])
    subject.close()  # again: harmless
    assert subject.closed and "closed" in repr(subject)


# ---- handles of the wrong kind through the low-level layer ------------------------

DEVICE_FUNCTIONS = {
    "tv_get_state": lambda h: lib.tv_get_state(h, None, None, None),
    "tv_device_id": lambda h: lib.tv_device_id(h, None, 0),
    "tv_write_signal": lambda h: lib.tv_write_signal(h, b"setpoint", 1.0),
    "tv_read_sample": lambda h: lib.tv_read_sample(h, (c_double * 1)(), 1, None, None),
    "tv_close": lambda h: lib.tv_close(h),
}
BUILD_FUNCTIONS = {
    "tv_build_status": lambda h: lib.tv_build_status(h, None, None, None, 0),
    "tv_build_update": lambda h: lib.tv_build_update(h, None, None, None, 0),
    "tv_build_cancel": lambda h: lib.tv_build_cancel(h),
    "tv_build_close": lambda h: lib.tv_build_close(h),
}


@pytest.fixture(scope="module")
def raw_handles(tmp_path_factory):
    """Handles straight from the library: open ones of both kinds, closed ones, NULL, and a made-up one."""
    project = copy_project(tmp_path_factory.mktemp("raw") / "demo-project")
    serials = [f"TVRAW{next(_serials)}" for _ in range(2)]
    for serial in serials:
        tv.sim.attach(serial)

    def open_build():
        return lib.tv_build_open(os.fsencode(project), b"token", None, b"http://127.0.0.1:9")

    handles = {"device": lib.tv_open(serials[0].encode()), "build": open_build()}
    handles["closed device"] = lib.tv_open(serials[1].encode())
    lib.tv_close(handles["closed device"])
    handles["closed build"] = open_build()
    lib.tv_build_close(handles["closed build"])
    handles.update({"null": None, "made up": 0x10})
    yield handles
    lib.tv_close(handles["device"])
    lib.tv_build_close(handles["build"])
    for serial in serials:
        tv.sim.detach(serial)


def expect_refused(function, handle, message):
    with pytest.raises(tv.InvalidHandleError, match=f"^{message}$"):
        function(handle)


@pytest.mark.parametrize("kind", ["build", "closed device", "null", "made up"])
@pytest.mark.parametrize("function", DEVICE_FUNCTIONS.values(), ids=DEVICE_FUNCTIONS)
def test_device_functions_refuse_other_handles(raw_handles, function, kind):
    expect_refused(function, raw_handles[kind], "invalid device handle")
    assert lib.tv_build_status(raw_handles["build"], None, None, None, 0) >= 1  # the build is untouched


@pytest.mark.parametrize("kind", ["device", "closed build", "null", "made up"])
@pytest.mark.parametrize("function", BUILD_FUNCTIONS.values(), ids=BUILD_FUNCTIONS)
def test_build_functions_refuse_other_handles(raw_handles, function, kind):
    expect_refused(function, raw_handles[kind], "invalid build handle")
    assert lib.tv_get_state(raw_handles["device"], None, None, None) == 0  # the board is untouched


# ---- arguments refused before they reach the library -------------------------------

ARGUMENTS = {
    # id: (call on a booted board, the error)
    "name None": (lambda b: b.write(None, 1.0), TypeError),
    "value None": (lambda b: b.write("setpoint", None), TypeError),
    "value str": (lambda b: b.write("setpoint", "1.5"), TypeError),  # float() would parse it
    "value beyond double": (lambda b: b.write("setpoint", 10**400), tv.ArgumentError),
    "name with NUL": (lambda b: b.write("set\0point", 1.0), tv.ArgumentError),
    "name lone surrogate": (lambda b: b.write("\ud800", 1.0), tv.ArgumentError),  # a surrogate no byte stands for
    "name bytearray": (lambda b: b.write(bytearray(b"setpoint"), 1.0), TypeError),
    "raw negative": (lambda b: b.write_raw("setpoint", -1), tv.ArgumentError),
    "raw beyond 32 bits": (lambda b: b.write_raw("setpoint", 2**32), tv.ArgumentError),
    "raw float": (lambda b: b.write_raw("setpoint", 1.0), TypeError),
    "read name int": (lambda b: b.read(7), TypeError),
    "timeout negative": (lambda b: b.read_sync("vout", timeout=-1), tv.ArgumentError),
    "timeout NaN": (lambda b: b.read_sync("vout", timeout=float("nan")), tv.ArgumentError),
    "timeout infinite": (lambda b: b.read_sync("vout", timeout=float("inf")), tv.ArgumentError),
    "timeout str": (lambda b: b.read_sync("vout", timeout="1"), TypeError),
    "timeout None": (lambda b: b.read_sync("vout", timeout=None), TypeError),
    "list None": (lambda b: b.set_read_list(None), TypeError),
    "list of None": (lambda b: b.set_read_list([None]), TypeError),
    "list too long": (lambda b: b.set_read_list(["vout"] * 15), tv.ArgumentError),
    "sampling negative": (lambda b: b.set_read_list(["vout"], sampling_index=-1), tv.ArgumentError),
    "sampling wraps": (lambda b: b.set_read_list(["vout"], sampling_index=2**32 + 1), tv.ArgumentError),  # would wrap to 1
    "sampling float": (lambda b: b.set_read_list(["vout"], sampling_index=1.0), TypeError),
    "execution negative": (lambda b: setattr(b, "execution_index", -1), tv.ArgumentError),
    "execution huge": (lambda b: setattr(b, "execution_index", 2**40), tv.ArgumentError),
    "execution None": (lambda b: setattr(b, "execution_index", None), TypeError),
    "count 0": (lambda b: b.stream(count=0), tv.ArgumentError),
    "count negative": (lambda b: b.stream(count=-5), tv.ArgumentError),
    "count huge": (lambda b: b.stream(count=2**70), tv.ArgumentError),
    "duration negative": (lambda b: b.stream(duration=-1), tv.ArgumentError),
    "duration NaN": (lambda b: b.stream(duration=float("nan")), tv.ArgumentError),
    "stream timeout negative": (lambda b: b.stream(count=1, timeout=-0.5), tv.ArgumentError),
    "project None": (lambda b: b.load_project(None), TypeError),
    "interface None": (lambda b: b.load_binary(PROGRAM_PROJECT / "build" / "Torvex.bin", None), TypeError),
    "boot timeout negative": (lambda b: b.wait_booted(timeout=-1), tv.ArgumentError),
}


@pytest.fixture(scope="module")
def shared(tmp_path_factory):
    """A booted board kept for a whole table of cases that must not touch it."""
    with tv.sim.attach(f"TVMISC{next(_serials)}") as virtual, tv.open(virtual.serial) as board:
        board.load_project(PROGRAM_PROJECT)
        yield board, virtual


@pytest.mark.parametrize("call, error", ARGUMENTS.values(), ids=ARGUMENTS)
def test_bad_arguments_are_refused_before_the_board_sees_them(shared, call, error):
    board, virtual = shared
    seen_by_board = lambda: (virtual.stat("messages"), virtual.register(SETPOINT_ADDRESS))  # noqa: E731
    before = seen_by_board()
    with pytest.raises(error):
        call(board)
    assert seen_by_board() == before and board.state == tv.State.STOPPED


OTHER_ARGUMENTS = {
    "project None": (lambda p: tv.Build(None, "token"), TypeError),
    "token None": (lambda p: tv.Build(p, None), TypeError),
    "url int": (lambda p: tv.Build(p, "token", url=5), TypeError),
    "suffix NUL": (lambda p: tv.Build(p, "token", suffix=b"\0"), tv.ArgumentError),
    "token lone surrogate": (lambda p: tv.Build(p, "tok\udcffen\ud800"), tv.ArgumentError),
    "tap negative": (lambda p: tv.sim.VirtualBoard("TVNONE").tap(-1), tv.ArgumentError),
    "step str": (lambda p: tv.sim.VirtualBoard("TVNONE").set_step("1e-5"), TypeError),
    "advance None": (lambda p: tv.sim.VirtualBoard("TVNONE").advance(None), TypeError),
}


@pytest.mark.parametrize("call, error", OTHER_ARGUMENTS.values(), ids=OTHER_ARGUMENTS)
def test_bad_arguments_of_builds_and_virtual_boards(call, error):
    with pytest.raises(error):
        call(PROGRAM_PROJECT)


def test_huge_lengths_and_time_outs_are_bounded(shared):
    board, virtual = shared
    board.write("setpoint", 1.25)
    assert board.read_sync("setpoint", timeout=1e300) == pytest.approx(1.25, abs=1e-4)  # clamped, answered
    board.set_read_list([])
    assert board.sample().values == () and board.read_list == []
    board.write("setpoint", 0.0)
    wait_until(lambda: virtual.register(SETPOINT_ADDRESS) == 0, what="the setpoint to return to 0")


# ---- names and paths that are not plain ASCII --------------------------------------

NAMES = {
    "non-ASCII": "spannung_ü",
    "CJK": "電圧",
    "undecodable str": "v\udcffout",
    "undecodable bytes": b"v\xffout",
    "very long": "v" * 200_000,
    "empty": "",
}


@pytest.mark.parametrize("name", NAMES.values(), ids=NAMES)
def test_awkward_signal_names_come_back_unchanged_in_messages(shared, name):
    board, _ = shared
    shown = _native.decode(name) if isinstance(name, bytes) else name
    for call, message in [
        (lambda: board.write(name, 1.0), "unknown signal: "),
        (lambda: board.read_sync(name, timeout=1), "unknown signal: "),
        (lambda: board.set_read_list([name, "vout"]), "unknown signal: "),
        (lambda: board.read(name), "signal is not in the read list: "),
    ]:
        with pytest.raises(tv.NotFoundError) as caught:
            call()
        assert caught.value.message == message + shown
    assert board.read_list == []


def copy_project(destination):
    """The demo's circuits (for builds) with the program project's design."""
    shutil.copytree(DEMO_PROJECT, destination, ignore=shutil.ignore_patterns("tmp", "build"))
    shutil.copytree(PROGRAM_PROJECT / "build", pathlib.Path(destination) / "build")
    return destination


@pytest.mark.parametrize(
    "directory", ["projekt-ü", "proj-\udcff", b"proj-\xfe"], ids=["non-ASCII", "undecodable str", "undecodable bytes"]
)
def test_projects_under_awkward_paths_boot_and_build(board, tmp_path, directory):
    copy_project(tmp_path / os.fsdecode(directory))

    def path(*parts):  # in the caller's form: str or bytes
        joined = os.path.join(tmp_path, os.fsdecode(directory), *parts)
        return os.fsencode(joined) if isinstance(directory, bytes) else joined

    board.load_project(path())
    assert "setpoint" in board.signals
    board.load_binary(path("build", "Torvex.bin"), pathlib.Path(os.fsdecode(path("build", "interface.yml"))))
    assert board.state == tv.State.STOPPED
    with tv.Build(path(), "token", url="http://127.0.0.1:9") as job:
        assert job.status.state == tv.BuildState.CREATED
    missing = path("gone")
    with pytest.raises(tv.NotFoundError) as caught:
        board.load_project(missing)
    assert caught.value.message == f"binary not found: {os.fsdecode(missing)}/build/Torvex.bin"


def design_with_names(directory, renamed):
    """The demo design with some signals renamed in its interface file."""
    directory.mkdir()
    shutil.copy(PROGRAM_PROJECT / "build" / "Torvex.bin", directory)
    text = (PROGRAM_PROJECT / "build" / "interface.yml").read_text()
    for old, new in renamed.items():
        text = text.replace(f"name: {old}\n", f"name: {json.dumps(new)}\n")  # JSON strings are YAML strings
    (directory / "interface.yml").write_text(text, encoding="utf-8")
    return directory / "Torvex.bin", directory / "interface.yml"


def test_designs_with_awkward_signal_names(board, tmp_path):
    comma, cjk, feed = "spannung_ü,a", "電圧", "line\nbreak"
    board.load_binary(*design_with_names(tmp_path / "plain", {"setpoint": comma, "duty": cjk}))
    signals = board.signals
    assert signals[comma][:5] == (comma, "Voltage", SETPOINT_ADDRESS, True, True)
    assert signals[cjk].type == "DutyCycle"
    board.write(comma, 2.0)
    assert board.read_sync(comma, timeout=DEADLINE) == pytest.approx(2.0, abs=1e-4)
    board.set_read_list([comma, cjk], sampling_index=11)
    assert board.read_list == [comma, cjk]
    board.start()
    recording = board.stream(count=2, timeout=DEADLINE)
    assert recording.names == (comma, cjk) and recording[comma][-1] == pytest.approx(2.0, abs=1e-4)

    # A line feed cannot be told apart from the end of a line of the signal
    # table or the read list: refused clearly instead of splitting a name.
    board.load_binary(*design_with_names(tmp_path / "feed", {"setpoint": comma, "vout": feed}))
    with pytest.raises(tv.OperationError, match="line feed"):
        board.signals
    with pytest.raises(tv.ArgumentError, match="line feed"):
        board.set_read_list([comma, feed])
    assert board.read_list == [comma, cjk]
    assert isinstance(board.read_sync(feed, timeout=DEADLINE), float)  # still readable one at a time


@pytest.mark.parametrize("path", ["/" + "a" * 5000, "/" + "/".join(["b" * 250] * 40)], ids=["long name", "long path"])
def test_overlong_paths_fail_cleanly(booted, path):
    with pytest.raises(tv.TorvexError):
        booted.load_project(path)
    with pytest.raises(tv.TorvexError):
        booted.load_binary(path, path)
    assert booted.state == tv.State.STOPPED and "vout" in booted.signals  # the design stays loaded


# ---- many threads on one board -----------------------------------------------------

def test_read_list_changes_never_mislabel_samples(booted):
    """Samples read while another thread swaps the read list carry the
    names of the list their values belong to."""
    booted.write("setpoint", 50.0)  # far outside vsource's +-10 V
    lists = [["vsource", "setpoint"], ["setpoint", "vsource"], ["setpoint"]]
    booted.set_read_list(lists[0], sampling_index=0)
    booted.start()
    seen, swapped = [], threading.Event()

    def swap():
        for names in itertools.islice(itertools.cycle(lists), 1000):
            booted.set_read_list(names, sampling_index=0)
        swapped.set()

    def look():
        while len(seen) < 400 or not swapped.is_set():
            seen.append(booted.sample())

    run_threads(swap, look)
    assert any(sample.count > 0 for sample in seen)
    for sample in seen:
        assert list(sample.names) in lists
        assert sample["setpoint"] in (0.0, 50.0), sample  # 0.0 until the first frame of a new list
        if "vsource" in sample.names:
            assert abs(sample["vsource"]) <= 10.0 + 1e-3, sample


def test_a_stream_stops_when_another_thread_changes_the_read_list(booted):
    booted.set_read_list(["vsource", "vout"], sampling_index=8)
    booted.start()
    streaming = threading.Event()
    outcome = []

    def stream():
        try:
            booted.stream(duration=DEADLINE, progress=lambda fraction: streaming.set())
        except tv.TorvexError as e:
            outcome.append(e)

    def swap():
        assert streaming.wait(DEADLINE)
        booted.set_read_list(["vout", "vsource"], sampling_index=8)  # same width, other order

    run_threads(stream, swap)
    assert isinstance(outcome[0], tv.CaptureEndedError) and "read list was changed" in outcome[0].message


def test_writes_reads_and_sampling_at_once(booted, virtual):
    booted.set_read_list(["setpoint", "vsource", "vout"], sampling_index=6)
    booted.start()
    written = [0.0] + [float(v) for v in range(1, 9)]
    readings, samples = [], []

    def write(offset):
        def body():
            for value in written[offset::2]:
                booted.write("setpoint", value)
                booted.write_raw("duty", 0x8000)
        return body

    def read_sync():
        for _ in range(30):
            readings.append(booted.read_sync("setpoint", timeout=DEADLINE))

    def poll():
        for _ in range(300):
            samples.append(booted.sample())
            booted.read("vout")
            booted.state

    run_threads(write(0), write(1), read_sync, read_sync, poll)
    close_to_written = lambda value: min(abs(value - w) for w in written) < 1e-3  # noqa: E731
    assert len(readings) == 60 and all(map(close_to_written, readings))
    assert all(close_to_written(s["setpoint"]) and abs(s["vsource"]) <= 10.0 + 1e-3 for s in samples)
    assert booted.write_completed()
    counts = [s.count for s in samples]
    assert counts == sorted(counts)  # the newest sample never goes back


@pytest.mark.filterwarnings("ignore::torvexpy.SampleLossWarning")  # short streams on a loaded machine
def test_closing_under_calls_from_other_threads(virtual):
    """A board opened on one thread, used on several, closed on another:
    every worker ends with InvalidHandleError, none crashes or hangs."""
    opened = []
    run_threads(lambda: opened.append(tv.open(virtual.serial)))
    board = opened[0]
    board.load_project(PROGRAM_PROJECT)
    board.set_read_list(["vsource"], sampling_index=10)
    board.start()
    calls = [0] * 4
    endings = []

    def worker(index, call):
        def body():
            try:
                while True:
                    call()
                    calls[index] += 1
            except tv.InvalidHandleError as e:
                endings.append(e.message)
        return body

    def closer():
        wait_until(lambda: min(calls) >= 3, timeout=DEADLINE, what="every worker to call")
        board.close()

    run_threads(
        worker(0, lambda: board.write("setpoint", 1.0)),
        worker(1, lambda: board.read_sync("setpoint", timeout=DEADLINE)),
        worker(2, lambda: board.sample()),
        worker(3, lambda: board.stream(duration=0.05)),
        closer,
    )  # fmt: skip
    assert endings == ["invalid device handle"] * 4
    assert virtual.stat("open") == 0


def test_build_calls_from_several_threads_reach_the_library_one_at_a_time(project, monkeypatch):
    """The library takes one call at a time on a build handle, except for a
    cancel, which may end a call still running."""
    inside, overlaps = [0], []
    guard = threading.Lock()

    class Counting:
        def __getattr__(self, name):
            function = getattr(lib, name)
            if name == "tv_build_cancel":
                return function

            def counted(*arguments):
                with guard:
                    inside[0] += 1
                    overlaps.append(inside[0] > 1)
                try:
                    return function(*arguments)
                finally:
                    with guard:
                        inside[0] -= 1

            return counted

    monkeypatch.setattr(importlib.import_module("torvexpy.build"), "lib", Counting())
    with tv.Build(project, "token", url="http://127.0.0.1:9") as job:

        def hammer():
            for _ in range(200):
                job.status
                job.update()

        run_threads(hammer, hammer, hammer, job.cancel)
    assert len(overlaps) > 1000 and not any(overlaps)


# ---- garbage collection and interpreter exit --------------------------------------

@pytest.mark.parametrize("cycle", [False, True], ids=["dropped", "in a reference cycle"])
def test_garbage_collection_releases_the_library_handles(virtual, project, cycle):
    board = tv.open(virtual.serial)
    job = tv.Build(project, "token", url="http://127.0.0.1:9")
    device_handle, build_handle = board._handle, job._handle
    if cycle:
        board.itself, job.itself = board, job
    del board, job
    gc.collect()
    assert virtual.stat("open") == 0
    state = c_int()
    with pytest.raises(tv.InvalidHandleError):
        lib.tv_get_state(device_handle, byref(state), None, None)
    with pytest.raises(tv.InvalidHandleError):
        lib.tv_build_status(build_handle, None, None, None, 0)
    tv.open(virtual.serial).close()


EXIT_SCRIPT = """
import sys, threading
import torvexpy as tv
mode = sys.argv[1]
virtual = tv.sim.attach("TVEXIT")
board = tv.open("TVEXIT")
board.load_project(sys.argv[2])
board.set_read_list(["vsource"], sampling_index=0)
board.start()
job = tv.Build(sys.argv[2], "token", url="http://127.0.0.1:9")
busy = threading.Event()
if mode == "cycle":
    board.itself, job.itself = board, job
elif mode == "blocked read":
    virtual.set_fault("drop_rate", 1.0)  # every read waits for its whole time-out
    def loop():
        while True:
            busy.set()
            try:
                board.read_sync("vout", timeout=0.5)
            except tv.TorvexTimeoutError:
                pass
elif mode == "stream":
    def loop():
        while True:
            busy.set()
            board.stream(duration=0.05)
if mode in ("blocked read", "stream"):
    threading.Thread(target=loop, daemon=True).start()
    busy.wait()
print("leaving", flush=True)
"""


@pytest.mark.parametrize("mode", ["open", "cycle", "blocked read", "stream"])
def test_interpreter_exit_with_boards_and_builds_still_open(tmp_path, mode):
    script = tmp_path / "leave_open.py"
    script.write_text(textwrap.dedent(EXIT_SCRIPT))
    env = dict(os.environ, PYTHONPATH=str(PACKAGE_DIR))
    result = subprocess.run(
        [sys.executable, str(script), mode, str(copy_project(tmp_path / "demo-project"))],
        capture_output=True, text=True, timeout=120, env=env,
    )  # fmt: skip
    assert (result.returncode, result.stdout, result.stderr) == (0, "leaving\n", "")
