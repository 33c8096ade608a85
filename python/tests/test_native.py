import os
import re
import shutil
import subprocess
import sys

import pytest

import torvexpy as tv
from torvexpy import _native
from conftest import PACKAGE_DIR, ROOT


def header_functions(path):
    text = (ROOT / path).read_text()
    return set(re.findall(r"\b(tv(?:sim|x)?_\w+)\s*\(", re.sub(r"/\*.*?\*/", "", text, flags=re.S)))


def test_every_exported_function_has_a_prototype():
    classic = header_functions("include/torvexpy.h")
    assert len(classic) == 32
    functions = classic | header_functions("include/torvexpy_capture.h")
    assert functions == set(_native._PROTOTYPES)
    for name in functions:
        function = getattr(_native.lib, name)
        assert function.argtypes is not None, name
    assert header_functions("sim/include/torvexsim/tvsim.h") == set(_native._SIM_PROTOTYPES)


def header_values(path):
    """The header's named values: {"TV_OK": 0, ...}."""
    text = (ROOT / path).read_text()
    return {name: int(value) for name, value in re.findall(r"^#define (TV_\w+) \(?(-?\d+)\)?", text, flags=re.M)}


def test_named_values_match_the_header():
    from torvexpy.board import State
    from torvexpy.build import BuildState

    python_names = {
        "TV_API_VERSION": tv.API_VERSION,
        "TV_OK": 0,
        "TV_E_FAILED": tv.errors.FAILED,
        "TV_E_INVALID_HANDLE": tv.errors.INVALID_HANDLE,
        "TV_E_INVALID_ARGUMENT": tv.errors.INVALID_ARGUMENT,
        "TV_E_NOT_FOUND": tv.errors.NOT_FOUND,
        "TV_E_BUSY": tv.errors.DEVICE_BUSY,
        "TV_MAX_READ_LIST": tv.MAX_READ_LIST,
    }
    python_names.update({f"TV_STATE_{s.name}": s.value for s in State})
    python_names.update({f"TV_BUILD_{s.name}": s.value for s in BuildState})
    python_names.update({f"TV_LOG_{name}": value for name, value in tv.LOG_LEVELS.items()})
    assert python_names == header_values("include/torvexpy.h")


def test_interface_version_and_limits():
    assert tv.API_VERSION == _native.lib.tv_api_version() == 1
    assert tv.MAX_READ_LIST == 14


@pytest.mark.parametrize(
    "call, error",
    [
        (lambda: tv.open(42), TypeError),  # never handed to C as a pointer
        (lambda: tv.open("TV\0X"), tv.ArgumentError),  # C would read "TV"
        (lambda: tv.Build(b"dir", "tok\0en"), tv.ArgumentError),
        (lambda: tv.set_log_level(2**40), tv.ArgumentError),  # ctypes would wrap it
        (lambda: tv.set_log_level(1.5), TypeError),
        (lambda: tv.set_log_level("LOUD"), tv.ArgumentError),
        (lambda: tv.sim.attach(None), TypeError),
    ],
)
def test_arguments_are_checked_before_the_call(call, error):
    with pytest.raises(error):
        call()


def test_raw_prototypes_refuse_wrong_types():
    with pytest.raises(Exception) as caught:  # ctypes.ArgumentError, not a crash
        _native.lib.tv_write_signal(None, "text, not bytes", 1.0)
    assert "argument 2" in str(caught.value)


def test_log_level_names():
    for name in tv.LOG_LEVELS:
        tv.set_log_level(name)
    tv.set_log_level("error")


def import_from(directory, env_path=None):
    env = {k: v for k, v in os.environ.items() if k not in ("LD_LIBRARY_PATH", _native.PATH_VARIABLE)}
    env["PYTHONPATH"] = str(directory)
    if env_path is not None:
        env[_native.PATH_VARIABLE] = str(env_path)
    return subprocess.run(
        [sys.executable, "-c", "import torvexpy; print(torvexpy.library_path)"],
        capture_output=True, text=True, env=env, timeout=60,
    )  # fmt: skip


def test_search_path_variable_comes_first(tmp_path):
    (tmp_path / _native.LIBRARY_NAME).symlink_to(_native.library_path)
    result = import_from(PACKAGE_DIR, env_path=f"/nonexistent{os.pathsep}{tmp_path}")
    assert result.returncode == 0, result.stderr
    assert result.stdout.strip() == str(tmp_path / _native.LIBRARY_NAME)


def test_missing_library_is_one_line_saying_what_to_install_or_set(tmp_path):
    shutil.copytree(PACKAGE_DIR / "torvexpy", tmp_path / "pkg" / "torvexpy")
    result = import_from(tmp_path / "pkg")
    assert result.returncode != 0
    assert result.stderr.count("\n") == 1, result.stderr
    assert "cmake --install" in result.stderr and _native.PATH_VARIABLE in result.stderr
