import itertools
import os
import pathlib
import shutil
import struct
import subprocess
import sys
import time
import zlib

import pytest

import torvexpy as tv

# pytester runs the pytest plugin's own sessions (test_pytest_plugin.py).
pytest_plugins = ["pytester"]

ROOT = pathlib.Path(__file__).resolve().parents[2]
DEMO_PROJECT = ROOT / "examples" / "demo-project"
# A hand-made design of the board's own programs: a sine, a lag and a copy.
PROGRAM_PROJECT = ROOT / "tests" / "data" / "program-project"
PACKAGE_DIR = ROOT / "python"

_serials = itertools.count(1)


def wait_until(predicate, timeout=20.0, what="the condition"):
    """Polls until predicate() is true; generous deadline for a loaded machine."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"{what} did not hold within {timeout} s")
        time.sleep(0.01)


def assert_png(path):
    """A valid PNG: signature, IHDR first, IEND last, every chunk's CRC right."""
    data = pathlib.Path(path).read_bytes()
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    position, kinds = 8, []
    while position < len(data):
        (length,) = struct.unpack(">I", data[position : position + 4])
        kind = data[position + 4 : position + 8]
        body = data[position + 8 : position + 8 + length]
        (crc,) = struct.unpack(">I", data[position + 8 + length : position + 12 + length])
        assert zlib.crc32(kind + body) == crc, f"bad CRC in chunk {kind!r}"
        kinds.append(kind)
        position += 12 + length
    assert kinds[0] == b"IHDR" and kinds[-1] == b"IEND" and b"IDAT" in kinds
    width, height = struct.unpack(">II", data[16:24])
    assert width > 100 and height > 100


def run_cli(*arguments, timeout=180, cwd=None):
    """Runs the torvex command as a user would: a separate interpreter."""
    env = dict(os.environ, PYTHONPATH=str(PACKAGE_DIR))
    return subprocess.run(
        [sys.executable, "-m", "torvexpy", *map(str, arguments)],
        capture_output=True, text=True, timeout=timeout, env=env, cwd=cwd,
    )  # fmt: skip


@pytest.fixture
def virtual():
    """A freshly plugged-in virtual board, unplugged afterwards."""
    with tv.sim.attach(f"TVPY{next(_serials)}") as board:
        yield board


@pytest.fixture
def board(virtual):
    with tv.open(virtual.serial) as opened:
        yield opened


@pytest.fixture
def booted(board):
    """A board running nothing yet, with the program project's design booted:
    vsource is a 10 V 50 Hz sine, vout lags the writable setpoint, iout copies vout."""
    board.load_project(PROGRAM_PROJECT, timeout=60)
    return board


@pytest.fixture(scope="session")
def service():
    with tv.BuildService(step_delay=0.25) as running:  # about 1 s a build: its progress steps show
        yield running


@pytest.fixture
def project(tmp_path):
    """A copy of the demo project without its build output."""
    copy = tmp_path / "demo-project"
    shutil.copytree(DEMO_PROJECT, copy, ignore=shutil.ignore_patterns("build", "tmp"))
    return copy
