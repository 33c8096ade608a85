import threading

import pytest

import torvexpy as tv
from conftest import DEMO_PROJECT, PROGRAM_PROJECT

HIERARCHY = [
    (tv.OperationError, -1, RuntimeError),
    (tv.InvalidHandleError, -2, ValueError),
    (tv.ArgumentError, -3, ValueError),
    (tv.NotFoundError, -4, LookupError),
    (tv.DeviceBusyError, -6, tv.TorvexError),
    (tv.TorvexTimeoutError, -1, TimeoutError),
    (tv.BuildError, -1, RuntimeError),
    (tv.BuildCancelledError, -1, tv.BuildError),
    (tv.LogFormatError, None, ValueError),
]


@pytest.mark.parametrize("cls, code, builtin", HIERARCHY)
def test_hierarchy_fits_the_builtin_exceptions(cls, code, builtin):
    error = cls("text")
    assert isinstance(error, tv.TorvexError) and isinstance(error, builtin)
    assert error.code == code and error.message == str(error) == "text"
    assert repr(error) == f"{cls.__name__}('text', code={code})"


@pytest.mark.parametrize(
    "code, cls",
    [(-1, tv.OperationError), (-2, tv.InvalidHandleError), (-3, tv.ArgumentError), (-4, tv.NotFoundError),
     (-5, tv.OperationError), (-6, tv.DeviceBusyError), (-7, tv.CaptureEndedError), (-9, tv.TorvexError)],
)  # fmt: skip
def test_codes_map_to_classes(code, cls):
    error = tv.errors.error_for(code, "m")
    assert type(error) is cls and error.code == code


def test_library_failures_carry_message_and_code(board, virtual, tmp_path):
    def expect(cls, code, text, call):
        with pytest.raises(cls) as caught:
            call()
        assert (type(caught.value), caught.value.code, caught.value.message) == (cls, code, text)

    missing = str(tmp_path / "nowhere")
    expect(tv.NotFoundError, -4, f"no connected device with serial {virtual.serial}X", lambda: tv.open(virtual.serial + "X"))
    expect(tv.ArgumentError, -3, "serial number is empty", lambda: tv.open(""))
    expect(tv.NotFoundError, -4, f"binary not found: {missing}/build/Torvex.bin", lambda: board.load_project(missing))
    bad = tmp_path / "interface.yml"
    bad.write_text("translators: [")
    expect(tv.OperationError, -1, f"could not parse {bad}", lambda: board.load_binary(PROGRAM_PROJECT / "build" / "Torvex.bin", bad))
    board.load_project(PROGRAM_PROJECT)
    expect(tv.NotFoundError, -4, "unknown signal: nosuch", lambda: board.write("nosuch", 1.0))
    expect(tv.NotFoundError, -4, "signal is not in the read list: vout", lambda: board.read("vout"))
    expect(tv.ArgumentError, -3, "execution index must be 0..7", lambda: setattr(board, "execution_index", 8))
    expect(tv.ArgumentError, -3, "read list holds at most 14 signals", lambda: board.set_read_list(["vout"] * 15))
    expect(tv.ArgumentError, -3, "project_dir and token are required", lambda: tv.Build(DEMO_PROJECT, ""))
    expect(tv.OperationError, -1, f"project not found: {missing}", lambda: tv.Build(missing, "token"))
    board.close()
    expect(tv.InvalidHandleError, -2, "invalid device handle", lambda: board.write("vout", 1.0))


def test_busy_board(virtual):
    virtual.refuse_open(5)
    with pytest.raises(tv.DeviceBusyError, match=r"FT_STATUS 5\)") as caught:
        tv.open(virtual.serial)
    assert caught.value.code == -6
    virtual.refuse_open(0)
    tv.open(virtual.serial).close()


def test_read_without_answer_times_out(booted, virtual):
    virtual.set_fault("drop_rate", 1.0)
    with pytest.raises(tv.TorvexTimeoutError, match="the device did not answer a read of vout") as caught:
        booted.read_sync("vout", timeout=0.1)
    assert caught.value.code == -1 and isinstance(caught.value, TimeoutError)
    with pytest.raises(tv.ArgumentError):
        booted.read_sync("vout", timeout=float("nan"))


def test_errors_stay_on_the_thread_that_caused_them(virtual):
    results = {}
    barrier = threading.Barrier(8)

    def fail(index):
        barrier.wait()
        for _ in range(50):
            try:
                tv.open(f"NOPE{index}")
            except tv.NotFoundError as e:
                results.setdefault(index, set()).add(e.message)

    threads = [threading.Thread(target=fail, args=(i,)) for i in range(8)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert results == {i: {f"no connected device with serial NOPE{i}"} for i in range(8)}


def test_virtual_board_errors(virtual):
    with pytest.raises(tv.ArgumentError, match="already plugged in"):
        tv.sim.attach(virtual.serial)
    with pytest.raises(tv.NotFoundError, match="unknown name"):
        virtual.stat("nonsense")
    with pytest.raises(tv.OperationError, match="current state"):
        virtual.advance(0.1)  # the clock is not manual
    with pytest.raises(tv.NotFoundError, match="no virtual board"):
        tv.sim.detach("NOTPLUGGED")
