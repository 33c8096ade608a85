"""The include check on small planted trees: a clean one passes, each wrong
arrow or cycle fails naming file:line and the arrow; and the table keeps its
own rules."""

import os
import subprocess
import sys

import pytest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_includes  # noqa: E402

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "check_includes.py")

# A clean tree: a few folders with the arrows the table allows, a local
# include, a public header and a system header.
CLEAN = {
    "log/Logger.h": "#pragma once\n#include <string>\n",
    "include/torvexpy.h": "#pragma once\n",
    "device/Device.h": '#pragma once\n#include "log/Logger.h"\n',
    "ports/Verilog.h": "#pragma once\n",
    "catalog/Factory.h": '#pragma once\n#include "ports/Verilog.h"\n',
    "catalog/Factory.cpp": '#include "Factory.h"\n#include "log/Logger.h"\n',
    "api/Api.cpp": '#include "torvexpy.h"\n#include "device/Device.h"\n',
    "tests/api/ApiTest.cpp": '#include "api/Api.h"\n',
    "api/Api.h": "#pragma once\n",
}


def plant(root, files):
    for rel, text in files.items():
        path = os.path.join(root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as out:
            out.write(text)


def run(root):
    done = subprocess.run([sys.executable, SCRIPT, str(root)], capture_output=True, text=True, timeout=60)
    return done.returncode, done.stderr


def test_clean_tree_passes(tmp_path):
    plant(tmp_path, CLEAN)
    assert run(tmp_path) == (0, "")


@pytest.mark.parametrize(
    "planted, expected",
    [
        # the logger at the bottom includes from above
        ({"log/Logger.cpp": '#include <vector>\n#include "device/Device.h"\n'},
         ['log/Logger.cpp:2: #include "device/Device.h": log -> device']),
        # something below the exported functions includes from them
        ({"catalog/Uses.cpp": '#include "api/Api.h"\n'}, ['catalog/Uses.cpp:1: #include "api/Api.h": catalog -> api']),
        # the virtual board and the host share no code, either way
        ({"sim/Board.cpp": '#include "device/Device.h"\n'}, ["sim/Board.cpp:1", "sim -> device"]),
        ({"device/Sim.cpp": '#  include "sim/Board.h"\n', "sim/Board.h": ""}, ["device/Sim.cpp:1", "device -> sim"]),
        # a cycle: the port readers include the catalog that uses them
        ({"ports/Verilog.cpp": '#include "catalog/Factory.h"\n'},
         ["ports/Verilog.cpp:1", "ports -> catalog", "cycle: catalog -> ports -> catalog",
          'catalog -> ports: catalog/Factory.h:2: #include "ports/Verilog.h"']),
        # a folder the table does not know
        ({"gadgets/Gadget.cpp": '#include "log/Logger.h"\n'}, ["gadgets/ is not in the table"]),
    ],
)
def test_wrong_arrow_fails_and_names_it(tmp_path, planted, expected):
    plant(tmp_path, {**CLEAN, **planted})
    code, output = run(tmp_path)
    assert code == 1
    for text in expected:
        assert text in output


@pytest.mark.parametrize(
    "change, expected",
    [
        ({"ports": {"log", "api"}}, "table: ports -> api"),
        ({"log": {"include"}}, "table: log -> include: log/ is at the bottom"),
        ({"sim": {"torvexsim", "params"}}, "table: sim -> params"),
        ({"protocol": {"log", "device", "sim"}}, "table: protocol -> sim"),
        ({"log": set(), "filesystem": {"log", "device"}}, "table: cycle: device -> filesystem -> device"),
    ],
)
def test_table_keeps_its_rules(change, expected):
    errors = check_includes.table_errors({**check_includes.ALLOWED, **change})
    assert any(expected in error for error in errors), errors


def test_table_of_the_tree_is_sound():
    assert check_includes.table_errors(check_includes.ALLOWED) == []
