"""The vendor's driver library found by its usual name, as on a user's machine."""

import os
import shutil
import subprocess
import sys

import pytest

from conftest import PACKAGE_DIR, ROOT

STAND_IN = ROOT / "build" / "tests" / "api" / "libstandin_driver.so"

# Boards of the stand-in vendor library and of the virtual bridge, listed and
# opened side by side in a process that only has the stand-in on its library path.
SCRIPT = """
import ctypes, torvexpy as tv
vendor = ctypes.CDLL("libftd3xx.so")
assert vendor.tvsim_attach(b"REAL1") == 0
with tv.sim.attach("VIRT1"):
    print(",".join(tv.list_devices()))
    with tv.open("REAL1") as board:
        print(board.serial)
"""


@pytest.mark.skipif(not STAND_IN.is_file(), reason="the stand-in driver library is not built")
def test_vendor_library_is_found_on_the_library_path(tmp_path):
    shutil.copy(STAND_IN, tmp_path / "libftd3xx.so")
    env = dict(os.environ, PYTHONPATH=str(PACKAGE_DIR), LD_LIBRARY_PATH=str(tmp_path))
    done = subprocess.run([sys.executable, "-c", SCRIPT], capture_output=True, text=True, env=env, timeout=60)
    assert done.returncode == 0, done.stderr
    assert done.stdout.splitlines() == ["REAL1,VIRT1", "REAL1"]
