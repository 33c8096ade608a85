"""The demo project's committed design: what the local build service makes of
the project, a buck converter whose duty cycle and load a script can change."""

import importlib.util
import time

import pytest

import torvexpy as tv
from conftest import DEMO_PROJECT, ROOT


def _rebuild_script():
    spec = importlib.util.spec_from_file_location("rebuild_demo", ROOT / "scripts" / "rebuild-demo.py")
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def test_committed_design_is_what_the_project_builds_to():
    for name, built in _rebuild_script().build_design().items():
        committed = (DEMO_PROJECT / "build" / name).read_bytes()
        assert committed == built, f"build/{name} is stale: run scripts/rebuild-demo.py"


def test_output_is_probed_and_duty_and_load_are_writable(board):
    board.load_project(DEMO_PROJECT, wait=False)
    signals = board.signals
    for name, kind in [("vout", "Voltage"), ("sw", "Voltage"), ("F1.L1.i", "Current"), ("gate", "Integer")]:
        assert signals[name].type == kind and not signals[name].writable, name
    for name in ["PWM1.DutyCycle", "Rload.Resistance", "Iload.Current", "Vin.Voltage"]:
        assert signals[name].writable, name


def _settled(virtual, board, name, seconds):
    virtual.advance(seconds)
    return board.read_sync(name, timeout=20)


def _write_and_wait(board, name, value, deadline=20.0):
    """Writes go out on the library's writer thread: the manual clock must not
    move on before the board holds the new value."""
    board.write(name, value)
    end = time.monotonic() + deadline
    while board.read_sync(name, timeout=20) != pytest.approx(value, rel=1e-3):
        assert time.monotonic() < end, f"{name} never reached the board"


def test_converter_settles_rings_and_follows_duty_and_load(virtual, board):
    try:
        virtual.stat("solver_load")
    except tv.TorvexError:
        pytest.skip("this virtual board runs no circuit images")
    virtual.set_manual_clock()
    board.load_project(DEMO_PROJECT, timeout=60)
    board.start()
    # The LC filter rings on the way up: the output overshoots 12 V, then settles there.
    early = [_settled(virtual, board, "vout", 100e-6) for _ in range(40)]
    assert max(early) > 13.0
    assert _settled(virtual, board, "vout", 20e-3) == pytest.approx(12.0, rel=0.03)
    ripple = 0.4  # half the inductor current's peak-to-peak swing, and some
    assert _settled(virtual, board, "F1.L1.i", 0) == pytest.approx(12.0 / 5 + 0.5, abs=ripple)

    _write_and_wait(board, "Rload.Resistance", 2.5)  # load step: the output holds, the current doubles
    assert _settled(virtual, board, "F1.L1.i", 30e-3) == pytest.approx(12.0 / 2.5 + 0.5, abs=ripple + 0.2)
    _write_and_wait(board, "PWM1.DutyCycle", 0.4)  # duty step: the output follows the duty cycle
    assert _settled(virtual, board, "vout", 30e-3) == pytest.approx(0.4 * 24.7 - 0.7, rel=0.05)
