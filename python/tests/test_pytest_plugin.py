"""The pytest plugin (torvexpy.pytest), run on sessions of its own (pytester)."""

import collections
import re
import shutil
from xml.etree import ElementTree

import pytest
# Imported here so pytester's in-process sessions, which forget the modules
# they import, do not load matplotlib anew for every plot.
from matplotlib.backends import backend_agg  # noqa: F401

import torvexpy as tv
from conftest import DEMO_PROJECT, PACKAGE_DIR, assert_png

PLUGIN = ("-p", "torvexpy.pytest")
USAGE_ERROR = pytest.ExitCode.USAGE_ERROR

PASS_AND_FAIL = """
import pytest
from torvexpy import Scenario, write

@pytest.mark.parametrize("load", [2.5, 10.0])
def test_each_board_is_fresh(torvex_board, load):
    assert torvex_board.read_sync("Rload.Resistance") == pytest.approx(5.0, rel=1e-3)
    torvex_board.write("Rload.Resistance", load)

def test_vout_too_high(torvex_board, torvex_capture):
    torvex_board.start()
    torvex_capture(["vout", "F1.L1.i"], rate=20e3, duration=0.01)
    scenario = (Scenario(duration=0.01, rate=20e3).capture("vout").at(0.005, write("Rload.Resistance", 4.0))
                .measure("envelope", "vout", low=100))
    torvex_capture.run(scenario, name="after").check()
"""


def attachments(output):
    """(name, what, path) of each file the failure report names."""
    return re.findall(r"^(\S+) (signal log|plot): (/\S+)$", output, re.MULTILINE)


@pytest.mark.parametrize("where", ["basetemp", "option"])
def test_a_failed_test_keeps_its_captures(pytester, tmp_path, where):
    pytester.makepyfile(test_bench=PASS_AND_FAIL)
    chosen = tmp_path / "attached"
    options = ["--torvex-artifacts", str(chosen)] if where == "option" else []
    junit = tmp_path / "report.xml"
    result = pytester.runpytest(*PLUGIN, *options, f"--junitxml={junit}")
    result.assert_outcomes(passed=2, failed=1)
    output = result.stdout.str()
    assert "torvex attachments" in output
    assert "vout leaves the envelope at " in output  # the check's figures
    files = attachments(output)
    assert {(name, what) for name, what, _ in files} == {
        ("capture-1", "signal log"), ("capture-1", "plot"), ("after", "signal log"), ("after", "plot"),
    }  # fmt: skip
    basetemp = pytester.path.parent / "basetemp"  # what pytester passes as --basetemp
    base = chosen if where == "option" else basetemp / "torvex-failures"
    # One folder, the failed test's; passing tests leave nothing.
    assert [folder.name for folder in base.iterdir()] == ["test_bench.py_test_vout_too_high"]
    properties = {(p.get("name"), p.get("value")) for p in ElementTree.parse(junit).iter("property")}
    assert properties == {(f"torvex {name} {what}", path) for name, what, path in files}
    signals = {"capture-1": ["vout", "F1.L1.i"], "after": ["vout", "Rload.Resistance"]}
    for name, what, path in files:
        assert path.startswith(str(base / "test_bench.py_test_vout_too_high"))
        if what == "plot":
            assert_png(path)
        else:
            log = tv.read_log(path)
            assert list(log.names) == signals[name] and len(log) > 10


def test_xdist_workers_each_have_their_own_board(pytester, monkeypatch, tmp_path):
    seen = tmp_path / "seen"
    seen.mkdir()
    pytester.makepyfile(test_workers=f"""
        import os, pathlib, pytest

        @pytest.mark.parametrize("n", range(4))
        def test_board(torvex_board, n):
            worker = os.environ["PYTEST_XDIST_WORKER"]
            torvex_board.start()
            assert torvex_board.read_sync("vout", timeout=10) > 0
            pathlib.Path({str(seen)!r}, f"{{n}}").write_text(worker + " " + torvex_board.serial)
    """)  # fmt: skip
    monkeypatch.setenv("PYTHONPATH", str(PACKAGE_DIR))  # the subprocess runs from pytester's folder
    result = pytester.runpytest_subprocess(*PLUGIN, "-n", "2", timeout=240)
    result.assert_outcomes(passed=4)
    serials = collections.defaultdict(set)
    for path in seen.iterdir():
        worker, serial = path.read_text().split()
        serials[worker].add(serial)
    assert sorted(serials) == ["gw0", "gw1"]
    assert all(len(used) == 1 for used in serials.values())
    assert len(set.union(*serials.values())) == 2


STAND_IN = "TVSTANDIN1"
ON_THE_NAMED_BOARD = f"""
import torvexpy as tv

def test_runs_on_the_named_board(torvex_board, torvex_project):
    assert torvex_board.serial == {STAND_IN!r}
    assert torvex_board.state == tv.State.STOPPED
    assert "vout" in torvex_board.signals
"""


@pytest.mark.parametrize(
    "board, more, error",
    [
        (STAND_IN, [], None),
        ("TVNOSUCH", [], "--torvex-board=TVNOSUCH: no board with this serial is connected (connected: "),
        (STAND_IN, ["-n", "2"], f"--torvex-board={STAND_IN}: one board cannot serve several xdist workers"),
        (STAND_IN, ["--torvex-project", "{unbuilt}"], "has no build/Torvex.bin; build the project for the board"),
        ("virtual", ["--torvex-project", "{missing}"], "--torvex-project: no project directory at "),
    ],
)  # fmt: skip
def test_a_serial_picks_that_board(pytester, tmp_path, board, more, error):
    unbuilt = tmp_path / "unbuilt"
    shutil.copytree(DEMO_PROJECT, unbuilt, ignore=shutil.ignore_patterns("build"))
    more = [word.format(unbuilt=unbuilt, missing=tmp_path / "missing") for word in more]
    pytester.makepyfile(test_named=ON_THE_NAMED_BOARD)
    # A virtual board with a known serial stands in for a real one.
    with tv.sim.attach(STAND_IN):
        result = pytester.runpytest(*PLUGIN, f"--torvex-board={board}", *more)
        still_there = STAND_IN in tv.list_devices()
    if error is None:
        result.assert_outcomes(passed=1)
        assert still_there  # the plugin unplugs only the boards it plugged in
    else:
        assert result.ret == USAGE_ERROR
        assert error in result.stderr.str()
