import logging

import pytest

import torvexpy as tv
from conftest import DEMO_PROJECT


def test_library_log_reaches_the_torvexpy_logger(board, tmp_path, caplog, capfd):
    interface = tmp_path / "interface.yml"
    interface.write_text("translators: [\n")
    with caplog.at_level(logging.DEBUG, logger="torvexpy"), pytest.raises(tv.OperationError):
        board.load_binary(DEMO_PROJECT / "build" / "Torvex.bin", interface)
    [record] = caplog.records
    assert (record.name, record.levelno) == ("torvexpy", logging.ERROR)
    assert record.getMessage().startswith("Parsing error: yaml-cpp: error at line ")
    assert "Parsing error" not in capfd.readouterr().out
