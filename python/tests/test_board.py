import gc
import threading

import numpy as np
import pytest

import torvexpy as tv
from conftest import PROGRAM_PROJECT, wait_until

VSOURCE_ADDRESS = 0x100
SETPOINT_ADDRESS = 0x101


def test_open_load_and_signal_table(board, virtual):
    assert board.serial == virtual.serial and board.state == tv.State.IDLE and board.signals == {}
    progress = []
    board.load_project(PROGRAM_PROJECT, progress=progress.append)
    assert board.state == tv.State.STOPPED and progress[-1] == 1.0
    assert virtual.stat("boot_count") == 1
    signals = board.signals
    assert signals["vsource"][:6] == ("vsource", "Voltage", VSOURCE_ADDRESS, False, True, "V")
    assert signals["setpoint"].writable and signals["duty"].type == "DutyCycle"
    assert signals["GLB_CTRL"][:6] == ("GLB_CTRL", "Integer", 1, True, False, "")
    assert list(signals) == sorted(signals)


def test_load_binary_with_explicit_paths(board):
    build = PROGRAM_PROJECT / "build"
    board.load_binary(build / "Torvex.bin", build / "interface.yml")
    assert "vout" in board.signals


def test_run_control_states_and_elapsed(booted):
    booted.start()
    assert booted.state == tv.State.RUNNING
    wait_until(lambda: booted.elapsed > 0.05, what="simulation time to run")
    booted.pause()
    assert booted.state == tv.State.PAUSED
    frozen = booted.elapsed
    assert booted.elapsed == frozen
    booted.resume()
    assert booted.state == tv.State.RUNNING
    booted.stop()
    assert booted.state == tv.State.STOPPED and booted.elapsed == 0.0


def test_writes_reach_the_board(booted, virtual):
    booted.write("setpoint", 0.5)
    assert booted.read_sync("setpoint", timeout=5) == pytest.approx(0.5, abs=1e-4)
    assert virtual.register(SETPOINT_ADDRESS) == 0x8000
    booted.write_raw("setpoint", 0xFFFF0002)
    wait_until(lambda: virtual.register(SETPOINT_ADDRESS) == 0xFFFF0002, what="the raw word to arrive")
    assert booted.write_completed()
    booted.execution_index = 3
    assert booted.execution_index == 3
    wait_until(lambda: virtual.register(0x2) == 0x307, what="TIMING_CTRL to be set")


def test_read_list_and_samples(booted):
    assert booted.read_list == [] and booted.sampling_index is None
    booted.read_list = "vsource"
    assert booted.read_list == ["vsource"] and booted.sampling_index == tv.DEFAULT_SAMPLING_INDEX
    booted.set_read_list(["vsource", "setpoint", "vout"], sampling_index=9)
    assert booted.sampling_index == 9
    first = booted.sample()
    assert first.names == ("vsource", "setpoint", "vout") and first.values == (0.0, 0.0, 0.0) and first.count == 0
    booted.write("setpoint", 2.0)
    booted.start()
    wait_until(lambda: booted.sample().count >= 5, what="samples to stream")
    wait_until(lambda: booted.read("setpoint") == pytest.approx(2.0, abs=1e-4), what="the setpoint to stream")
    sample = booted.sample()
    assert sample.time > 0 and abs(sample["vsource"]) <= 10.0 + 1e-3
    assert sample.as_dict()["setpoint"] == sample["setpoint"]


def test_stream_keeps_every_sample_once_and_matches_the_board(booted, virtual):
    # One frame per 164 ms: the poll keeps up even when a loaded machine stalls it for a while.
    booted.set_read_list(["vsource", "vout"], sampling_index=14)
    booted.start()
    recording = booted.stream(count=12, timeout=30)
    booted.stop()
    assert len(recording) == 12 and recording.missed == 0
    assert np.array_equal(np.diff(recording.counts.astype(np.int64)), np.ones(11))
    assert np.all(np.diff(recording.time) > 0)
    assert recording.mean_sample_interval == pytest.approx(16384 * 10e-6, rel=1e-3)
    assert np.max(np.abs(recording["vsource"])) <= 10.0 + 1e-3
    # Every frame the board sent reached the sample counter the stream follows.
    wait_until(lambda: booted.sample().count == virtual.stat("frames_sent"), what="the last frames to arrive")
    assert recording.counts[-1] <= virtual.stat("frames_sent")


def test_stream_at_full_rate_keeps_every_frame(booted):
    booted.set_read_list(["vsource"], sampling_index=0)  # a frame every 10 us: far faster than any poll
    booted.start()
    recording = booted.stream(duration=0.3)
    counts = recording.counts.astype(np.int64)
    assert len(recording) > 1000 and recording.missed == recording.overflowed == 0
    assert np.array_equal(np.diff(counts), np.ones(len(counts) - 1))


def test_stream_needs_a_list_and_a_running_board(booted):
    with pytest.raises(tv.ArgumentError):
        booted.stream()
    with pytest.raises(tv.OperationError, match="read list is empty"):
        booted.stream(count=1)
    booted.set_read_list(["vout"])
    with pytest.raises(tv.OperationError, match="not running"):
        booted.stream(count=3, timeout=0.2)


def test_close_waits_for_a_running_call(booted, virtual):
    virtual.set_fault("drop_rate", 1.0)  # the board's answers are lost
    outcome = []

    def blocked_read():
        try:
            booted.read_sync("vout", timeout=1.0)
        except tv.TorvexError as e:
            outcome.append(e)

    reader = threading.Thread(target=blocked_read)
    reader.start()
    wait_until(lambda: virtual.stat("reads_answered") >= 1, what="the read to start")
    booted.close()
    booted.close()
    reader.join()
    assert isinstance(outcome[0], tv.TorvexTimeoutError)
    with pytest.raises(tv.InvalidHandleError):
        booted.state


def test_handles_are_released_by_garbage_collection(virtual):
    board = tv.open(virtual.serial)
    assert "idle" in repr(board)
    with pytest.raises(tv.DeviceBusyError, match=f"device {virtual.serial} is already open in this process"):
        tv.open(virtual.serial)  # one handle per bridge
    del board
    gc.collect()
    with tv.open(virtual.serial) as again:
        assert again.state == tv.State.IDLE
    assert "closed" in repr(again)


def test_open_without_serial_picks_the_only_board():
    tv.sim.reset()
    with pytest.raises(tv.NotFoundError, match="no board"):
        tv.open()
    with tv.sim.attach("TVONLY1"), tv.sim.attach("TVONLY2") as second:
        with pytest.raises(tv.ArgumentError, match="2 boards"):
            tv.open()
        second.detach()
        assert tv.list_devices() == ["TVONLY1"]
        with tv.open() as board:
            assert board.serial == "TVONLY1"


def test_virtual_board_controls(virtual):
    virtual.set_manual_clock()
    virtual.set_faults(seed=3, tap=1)
    virtual.set_step(1e-5)
    virtual.set_register(0x200, 77)
    assert virtual.register(0x200) == 77
    assert virtual.boot_error == "" and virtual.tap() == b""
    virtual.inject(b"\x00" * 8)
    assert virtual.stat("queued_bytes") == 8
    assert set(virtual.stats()) == set(tv.sim.STATS)
    virtual.advance(0.001)
    with pytest.raises(tv.NotFoundError):
        virtual.set_fault("gremlins", 1)
