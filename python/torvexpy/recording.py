"""Timed samples of several signals, from a stream or a signal log file."""

from __future__ import annotations

import csv
import io
import os
import struct
import warnings
from typing import Iterable, Mapping, Optional, TextIO, Union

import numpy as np

from . import errors

MAX_LOG_SIGNALS = 64
# The column a capture's log keeps the board's frame counts in.
COUNT_COLUMN = "frame_count"


class Recording:
    """Samples of ``names`` at ``time``: ``values[i, j]`` is signal ``names[j]``
    at ``time[i]`` (seconds of board time for captures).

    A capture also fills ``counts``, the board's frame count of each row:
    consecutive except where frames were lost. ``missed`` counts frames the
    board sent that never arrived, ``overflowed`` frames the capture's ring had
    no room for; ``gaps`` lists (time, count, missing) of each run the board
    lost, ``trigger_times`` the board times of the triggers, ``rate`` the frame
    rate in Hz and ``sampling_index`` the index it came from (None when unknown);
    ``units`` maps each signal's name to its unit ("" where it has none)."""

    def __init__(self, names, time, values, counts=None, missed=0, *, overflowed=0, gaps=(), trigger_times=(),
                 rate=None, sampling_index=None, interrupted=False, units=None):  # fmt: skip
        self.names = tuple(names)
        self.units = dict(units or {})
        self.time = np.asarray(time, dtype=np.float64)
        self.values = np.asarray(values, dtype=np.float64).reshape(len(self.time), len(self.names))
        self.counts = None if counts is None else np.asarray(counts, dtype=np.uint64)
        self.missed = missed
        self.overflowed = overflowed
        self.gaps = list(gaps)
        self.trigger_times = list(trigger_times)
        self.rate = rate
        self.sampling_index = sampling_index
        self.interrupted = interrupted

    def __len__(self) -> int:
        return len(self.time)

    def __getitem__(self, name: str) -> np.ndarray:
        """The values of one signal (a name listed twice gives its last column)."""
        for column in range(len(self.names) - 1, -1, -1):
            if self.names[column] == name:
                return self.values[:, column]
        raise KeyError(name)

    def __contains__(self, name: object) -> bool:
        return name in self.names

    @property
    def duration(self) -> float:
        """Time from the first to the last sample, 0 with fewer than two."""
        return float(self.time[-1] - self.time[0]) if len(self.time) > 1 else 0.0

    @property
    def mean_sample_interval(self) -> float:
        return self.duration / (len(self.time) - 1) if len(self.time) > 1 else 0.0

    def breaks(self):
        """Row indices after which frames are missing (the counts jump)."""
        if self.counts is None or len(self.counts) < 2:
            return np.empty(0, dtype=np.int64)
        return np.flatnonzero(np.diff(self.counts.astype(np.int64)) != 1)

    def to_csv(self, file: Union[str, bytes, os.PathLike, TextIO]) -> None:
        """Writes a header (time, count when the board's counts are known, and
        the names) and one row per sample; ``file`` is a path or an open text
        file. Values round-trip exactly; a jump in the count is a gap."""
        if isinstance(file, (str, bytes, os.PathLike)):
            with open(file, "w", newline="", encoding="utf-8", errors="surrogateescape") as out:
                self._write_csv(out)
        else:
            self._write_csv(file)

    def _write_csv(self, out):
        writer = csv.writer(out, lineterminator="\n")
        if self.counts is None:
            writer.writerow(("time",) + self.names)
            for time, row in zip(self.time.tolist(), self.values.tolist()):
                writer.writerow([time] + row)
            return
        writer.writerow(("time", "count") + self.names)
        for time, count, row in zip(self.time.tolist(), self.counts.tolist(), self.values.tolist()):
            writer.writerow([time, count] + row)

    def plot(self, path=None, title=None):
        """Draws every signal over time, its line broken where frames are
        missing. Into an image file (type by suffix) when ``path`` is given;
        returns the matplotlib ``Figure`` (shown inline in Jupyter)."""
        from .plot import plot_recording

        return plot_recording(self, path, title)

    def to_pandas(self):
        """A ``pandas.DataFrame`` indexed by time, a column per signal (and
        ``count``); needs pandas (Debian ``python3-pandas``)."""
        try:
            import pandas as pd
        except ImportError:
            raise ImportError("Recording.to_pandas needs pandas (Debian: apt-get install python3-pandas)") from None
        columns = {}
        if self.counts is not None:
            columns["count"] = self.counts
        for column, name in enumerate(self.names):
            columns[name] = self.values[:, column]
        return pd.DataFrame(columns, index=pd.Index(self.time, name="time"))

    def save(self, path):
        """Writes a ``.tslog`` signal log that :func:`read_log` reads back
        equal; the counts go in a ``frame_count`` column."""
        if len(self.names) + (self.counts is not None) > MAX_LOG_SIGNALS:
            raise errors.ArgumentError(f"a signal log holds at most {MAX_LOG_SIGNALS} signals")
        names = ((COUNT_COLUMN,) if self.counts is not None else ()) + self.names
        header = struct.pack("<Q", len(names)) + b"".join(
            name.encode("utf-8", "surrogateescape") + b"\0" for name in names
        )
        columns = [self.time[:, None]]
        if self.counts is not None:
            columns.append(self.counts.astype(np.float64)[:, None])
        columns.append(self.values)
        with open(path, "wb") as file:
            file.write(header)
            np.hstack(columns).astype("<f8").tofile(file)

    def __repr__(self):
        shown = ", ".join(self.names[:4]) + (", ..." if len(self.names) > 4 else "")
        lost = f", {self.missed} missed" if self.missed else ""
        lost += f", {self.overflowed} overflowed" if self.overflowed else ""
        rate = f" at {self.rate:g} Hz" if self.rate else ""
        return f"<Recording {len(self)} samples of [{shown}] over {self.duration:g} s{rate}{lost}>"


def read_log(path: Union[str, bytes, os.PathLike]) -> Recording:
    """Reads a binary signal log (``.tslog``) into a :class:`Recording`.

    The file holds the signal count (uint64), the NUL-terminated names, then
    records of a time and one value per signal (float64, little-endian).
    Raises :class:`LogFormatError` when the count or the names are unreadable.
    A last record cut short is left out, with a warning; 1 to 7 stray bytes
    at the end are ignored. Any other file (a CSV export, a picture) raises
    :class:`LogFormatError` saying "not a signal log"."""
    with open(path, "rb") as file:
        head = file.read(8)
        if len(head) < 8:
            raise _not_a_log(path, "too short for the signal count")
        (count,) = struct.unpack("<Q", head)
        if count > MAX_LOG_SIGNALS:
            raise _not_a_log(path, f"its header gives {count} signals, at most {MAX_LOG_SIGNALS} are allowed")
        names = _read_names(file, count, path)
        offset = file.tell()
        size = os.fstat(file.fileno()).st_size
        words = (size - offset) // 8
        data = np.fromfile(file, dtype="<f8", count=words) if count and words else np.empty(0)
    record = count + 1
    complete = len(data) // record
    if len(data) % record:
        warnings.warn(
            f"{os.fspath(path)}: the last record is cut short; it is left out", RuntimeWarning, stacklevel=2
        )
    table = data[: complete * record].reshape(complete, record)
    if names and names[0] == COUNT_COLUMN:  # a capture's log: its counts give the gaps
        counts = table[:, 1].astype(np.uint64)
        steps = np.diff(counts.astype(np.int64))
        gaps = [(float(table[i + 1, 0]), int(counts[i + 1]), int(steps[i] - 1)) for i in np.flatnonzero(steps > 1)]
        return Recording(names[1:], table[:, 0], table[:, 2:], counts, int(sum(g[2] for g in gaps)), gaps=gaps)
    return Recording(names, table[:, 0], table[:, 1:])


def _read_names(file, count, path):
    names = []
    pending = b""
    while len(names) < count:
        end = pending.find(b"\0")
        if end >= 0:
            names.append(pending[:end])
            pending = pending[end + 1 :]
            continue
        chunk = file.read(4096)
        if not chunk:
            if pending and len(names) == count - 1:  # the last name may end at the end of the file
                names.append(pending)
                pending = b""
                break
            raise _not_a_log(path, f"{len(names)} of {count} signal names found")
        pending += chunk
    file.seek(-len(pending), io.SEEK_CUR)
    # Names are text: control characters mark a file of some other kind.
    if any(byte < 0x20 or byte == 0x7F for name in names for byte in name):
        raise _not_a_log(path, "its signal names are not text")
    return [name.decode("utf-8", "surrogateescape") for name in names]


def _not_a_log(path, reason):
    return errors.LogFormatError(f"{os.fspath(path)}: not a signal log ({reason})")
