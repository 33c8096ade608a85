import math

import pytest

import torvexpy as tv
from torvexpy._native import lib
from conftest import DEMO_PROJECT

# Every parameter kind with a refusal of its own, at addresses the demo design leaves alone.
KINDS = {
    "v": ("Voltage", 0x200, True),
    "r": ("Resistance", 0x210, True),
    "n": ("Integer", 0x220, True),
    "d": ("DutyCycle", 0x230, True),
    "b": ("BoolParameter", 0x240, True),
    "c": ("Capacitance", 0x250, True),
    "out": ("Voltage", 0x260, False),
}
REFUSED = [
    ("v", 40000.0), ("v", math.nan), ("v", -math.inf),
    ("r", 1e5), ("r", math.inf),
    ("n", -1), ("n", 2.5), ("n", math.nan),
    ("d", 1.5), ("d", -0.1),
    ("b", 0.5), ("b", math.inf),
    ("c", 0.0), ("c", math.inf),
    ("out", 1.0),
]  # fmt: skip


@pytest.fixture
def kinds(board, tmp_path):
    """The demo image with an interface that declares one signal of each kind."""
    entries = "".join(
        f"  - name: {name}\n    type: {kind}\n    address: {address}\n    default_value: 0\n"
        f"    w: {str(writable).lower()}\n    public: true\n"
        for name, (kind, address, writable) in KINDS.items()
    )
    interface = tmp_path / "interface.yml"
    interface.write_text("translators:\n" + entries)
    board.load_binary(DEMO_PROJECT / "build" / "Torvex.bin", interface)
    return board


def test_signals_carry_unit_and_range(kinds):
    signals = kinds.signals
    assert (signals["v"].unit, signals["r"].unit, signals["n"].unit, signals["c"].unit) == ("V", "Ohm", "", "F")
    assert signals["d"].range == tv.ValueRange(0.0, 1.0, False)
    assert signals["b"].range == tv.ValueRange(0.0, 1.0, True)
    assert 0.5 in signals["v"].range and math.nan not in signals["v"].range and 3 not in signals["b"].range
    assert signals["v"].label == "v [V]" and signals["d"].label == "d"


def test_refused_writes_say_what_the_library_says_and_send_nothing(kinds, virtual):
    virtual.set_fault("tap", 1)
    for name, value in REFUSED:
        with pytest.raises(tv.ArgumentError) as checked:
            kinds.write(name, value)
        with pytest.raises(tv.ArgumentError) as library:  # the C check, past the Python one
            kinds._call(lib.tv_write_signal, name.encode(), value)
        assert str(checked.value) == str(library.value), (name, value)
        assert checked.value.code == library.value.code == -3
    assert str(checked.value) == "signal is read-only: out"
    kinds.read_sync("v", timeout=20)
    assert len(virtual.tap()) == 8  # the synchronous read's request alone


def test_accepted_and_raw_writes_reach_the_board(kinds, virtual):
    kinds.write("d", 1.0)
    kinds.write("b", True)
    kinds.write_raw("out", 9)  # the escape hatch passes the read-only check
    assert kinds.read_sync("d", timeout=20) == pytest.approx(1.0, abs=1e-4)
    assert virtual.register(0x240) == 1 and virtual.register(0x260) == 9
