import csv
import io
import math
import struct

import numpy as np
import pytest

import torvexpy as tv
from conftest import DEMO_PROJECT


def tslog(names, records, tail=b""):
    """Bytes of a signal log written by the format's rules: uint64 count, NUL-ended
    names, then (time, value per signal) records of little-endian float64."""
    out = struct.pack("<Q", len(names)) + b"".join(name + b"\0" for name in names)
    for record in records:
        out += struct.pack(f"<{len(record)}d", *record)
    return out + tail


def write(tmp_path, data, name="x.tslog"):
    path = tmp_path / name
    path.write_bytes(data)
    return path


def test_values_read_back_exactly(tmp_path):
    names = [b"vout", b"i\xc3\xa9L", b"raw\xff"]  # non-ASCII and non-UTF-8 bytes kept as given
    rng = np.random.default_rng(7)
    table = np.column_stack([np.arange(500) * 1e-5, rng.normal(size=(500, 3)) * 1e3])
    table[3, 1], table[4, 2] = math.inf, -0.0
    log = tv.read_log(write(tmp_path, tslog(names, table.tolist())))
    assert log.names == ("vout", "iéL", "raw\udcff")
    assert np.array_equal(log.time, table[:, 0])
    assert np.array_equal(log.values, table[:, 1:])
    assert np.signbit(log["raw\udcff"][4])
    assert log.duration == pytest.approx(499e-5) and log.mean_sample_interval == pytest.approx(1e-5)


def test_demo_project_log():
    log = tv.read_log(DEMO_PROJECT / "log" / "startup.tslog")
    assert log.names == ("vout", "iL", "duty")
    assert len(log) == 2000 and log.values.shape == (2000, 3)
    assert log.duration == pytest.approx(0.01999) and log.mean_sample_interval == pytest.approx(1e-5)
    assert np.all(np.diff(log.time) > 0)


@pytest.mark.parametrize(
    "data, names, rows",
    [
        (struct.pack("<Q", 0), (), 0),  # no signals
        (tslog([b"a", b"b"], []), ("a", "b"), 0),  # names, no record
        (tslog([b"a"], [(0.0, 1.0), (1.0, 2.0)], tail=b"\x01\x02\x03"), ("a",), 2),  # stray bytes
        (struct.pack("<Q", 2) + b"a\0b", ("a", "b"), 0),  # last name ended by the end of the file
        (tslog([b"x"] * 64, [[0.0] * 65]), ("x",) * 64, 1),  # the largest signal count
    ],
)
def test_accepted_shapes(tmp_path, data, names, rows):
    log = tv.read_log(write(tmp_path, data))
    assert log.names == names and len(log) == rows and log.values.shape == (rows, len(names))


def test_cut_record_is_left_out_with_a_warning(tmp_path):
    data = tslog([b"a", b"b"], [(0.0, 1.0, 2.0), (1.0, 3.0, 4.0)]) + struct.pack("<2d", 2.0, 5.0)
    with pytest.warns(RuntimeWarning, match="cut short"):
        log = tv.read_log(write(tmp_path, data))
    assert log.time.tolist() == [0.0, 1.0] and log["b"].tolist() == [2.0, 4.0]


@pytest.mark.parametrize(
    "data, reason",
    [
        (b"\x01\x00\x00", "too short"),
        (struct.pack("<Q", 65) + b"a\0" * 65, "at most 64"),
        (struct.pack("<Q", 3) + b"a\0b\0", "2 of 3"),
        (b"time,vout\n0.0,1.5\n", "signals, at most 64"),  # a CSV export
        (b"\x89PNG\r\n\x1a\n" + bytes(32), "signals, at most 64"),
        (struct.pack("<Q", 2) + b"a\0\x01\x02\x03\0", "names are not text"),
    ],
)
def test_other_files_are_not_signal_logs(tmp_path, data, reason):
    with pytest.raises(tv.LogFormatError, match=reason) as caught:
        tv.read_log(write(tmp_path, data))
    assert isinstance(caught.value, ValueError) and ": not a signal log (" in str(caught.value)


def test_csv_round_trips_every_value(tmp_path):
    table = [(0.1, 1 / 3, -2e-300), (0.2, math.pi, 1e300)]
    log = tv.read_log(write(tmp_path, tslog([b"a,b", b"c"], table)))
    text = io.StringIO()
    log.to_csv(text)
    rows = list(csv.reader(io.StringIO(text.getvalue())))
    assert rows[0] == ["time", "a,b", "c"]
    assert [tuple(map(float, row)) for row in rows[1:]] == table
