"""Captures through the package: every frame into NumPy arrays, triggers,
.tslog files, and the recording's exports."""

import io
import math
import threading

import numpy as np
import pytest

import torvexpy as tv

from conftest import wait_until

STEP = 10e-6  # the virtual board's step
PERIOD = 0.02  # the demo's 50 Hz source


def mean_period(recording, name="vsource"):
    """Mean time between rising zero crossings, interpolated between frames."""
    t, v = recording.time, recording[name]
    rising = np.flatnonzero((v[:-1] < 0) & (v[1:] >= 0))
    crossings = t[rising] + (t[rising + 1] - t[rising]) * (-v[rising] / (v[rising + 1] - v[rising]))
    return (crossings[-1] - crossings[0]) / (len(crossings) - 1)


def consecutive(counts):
    return np.array_equal(np.diff(counts.astype(np.int64)), np.ones(len(counts) - 1))


@pytest.fixture
def running(booted):
    booted.start()
    return booted


def test_a_rate_picks_the_sampling_index_and_every_frame_arrives(running):
    recording = running.capture(["vsource", "vout"], rate=100e3, duration=0.2)
    assert recording.sampling_index == 0 and recording.rate == pytest.approx(1 / STEP)
    assert len(recording) == 20000 and consecutive(recording.counts)
    assert recording.missed == recording.overflowed == 0 and recording.gaps == []
    assert mean_period(recording) == pytest.approx(PERIOD, rel=1e-3)
    # A slower rate: the lowest the board offers at or above it.
    assert running.capture("vsource", rate=30e3, count=10).rate == pytest.approx(1 / (2 * STEP))


def test_a_trigger_keeps_the_frames_before_it(running):
    recording = running.capture("vsource", sampling_index=0, count=200, trigger="vsource rising 5.0 1.0", pre="1ms")
    assert len(recording) == 300 and consecutive(recording.counts)
    v = recording["vsource"]
    assert v[100] >= 5.0 and v[99] < 5.0
    assert recording.trigger_times == [recording.time[100]]


def test_blocks_follow_each_other_without_a_frame_lost(running):
    blocks = list(running.blocks("vsource", sampling_index=0, block=1000, count=25000))
    counts = np.concatenate([block.counts for block in blocks])
    assert len(counts) == 25000 and consecutive(counts)
    assert all(len(block) <= 1000 and block.missed == block.overflowed == 0 for block in blocks)


def test_record_writes_a_log_that_reads_back_with_its_counts(running, tmp_path):
    path = tmp_path / "run.tslog"
    totals = running.record(path, ["vsource", "vout"], sampling_index=0, count=30000)
    assert totals["written"] == 30000 and totals["state"] == "complete"
    log = tv.read_log(path)
    assert log.names == ("vsource", "vout") and len(log) == 30000 and consecutive(log.counts)
    np.testing.assert_allclose(log["vsource"], 10 * np.sin(2 * np.pi * log.time / PERIOD), atol=2e-3)
    # The same file from Recording.save.
    log.save(tmp_path / "again.tslog")
    again = tv.read_log(tmp_path / "again.tslog")
    assert again.names == log.names
    assert np.array_equal(again.time, log.time) and np.array_equal(again.values, log.values)
    assert np.array_equal(again.counts, log.counts)


def gappy():
    """Six frames with two missing after the third."""
    return tv.Recording(["a"], [0.0, 1.0, 2.0, 5.0, 6.0, 7.0], [[0], [1], [2], [5], [6], [7]], [0, 1, 2, 5, 6, 7])


def test_exports_show_the_gaps():
    recording = gappy()
    out = io.StringIO()
    recording.to_csv(out)
    assert out.getvalue().splitlines()[:2] == ["time,count,a", "0.0,0,0.0"]
    # The line is broken between the third and the fourth frame.
    line = recording.plot().axes[0].lines[0]
    assert np.isnan(line.get_ydata()[3]) and np.count_nonzero(np.isnan(line.get_ydata())) == 1
    frame = recording.to_pandas()
    assert list(frame.columns) == ["count", "a"] and frame.index.name == "time"


def test_a_log_with_a_gap_reports_it(tmp_path):
    gappy().save(tmp_path / "gap.tslog")
    log = tv.read_log(tmp_path / "gap.tslog")
    assert log.gaps == [(5.0, 5, 2)] and log.missed == 2


def test_a_capture_ended_by_a_stop_keeps_what_it_took(running):
    stopper = threading.Timer(0.3, running.stop)
    stopper.start()
    with pytest.raises(tv.CaptureEndedError, match="stopped") as ended:
        running.capture("vsource", sampling_index=0, duration=60.0)
    stopper.join()
    assert len(ended.value.recording) > 0 and consecutive(ended.value.recording.counts)


@pytest.mark.parametrize(
    "call, error, text",
    [
        (lambda b: b.capture("vsource", rate=-1, count=1), tv.ArgumentError, "rate"),
        (lambda b: b.capture("vsource", count=1, trigger="vsource sideways 1"), tv.ArgumentError, "KIND"),
        (lambda b: b.capture("vsource", count=1, trigger=tv.Trigger("vout", "rising", 1.0)), tv.NotFoundError,
         "not captured"),
        (lambda b: b.capture("vsource", count=1, trigger=tv.Trigger("vsource", "above", math.nan)), tv.ArgumentError,
         "finite"),
        (lambda b: b.capture("vsource", sampling_index=0, count=1, trigger="vsource above 1", pre="1 ms", ring=10),
         tv.ArgumentError, "pre-trigger"),
        (lambda b: b.record("/nonexistent-dir/x.tslog", "vsource", count=1), tv.OperationError, "No such file"),
        (lambda b: b.capture("vsource", sampling_index=0, duration="ten"), tv.ArgumentError, "duration"),
    ],
    ids=["negative rate", "unknown kind", "uncaptured trigger", "NaN level", "pre beyond ring", "missing directory",
         "bad duration"],
)  # fmt: skip
def test_bad_captures_are_refused(running, call, error, text):
    with pytest.raises(error, match=text):
        call(running)
    assert len(running.capture("vsource", sampling_index=0, count=10)) == 10  # the board still captures


def test_a_capture_needs_a_running_board(booted):
    with pytest.raises(tv.OperationError, match="not running"):
        booted.capture("vsource", sampling_index=0, count=1)
    wait_until(lambda: booted.state == tv.State.STOPPED)
