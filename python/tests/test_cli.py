import csv
import io

import pytest

import torvexpy as tv
from conftest import DEMO_PROJECT, PROGRAM_PROJECT, assert_png, run_cli


def test_run_on_a_virtual_board(tmp_path):
    csv_file, plot = tmp_path / "run.csv", tmp_path / "run.png"
    result = run_cli("run", PROGRAM_PROJECT, "--virtual", "--signals", "vsource,setpoint", "--set", "setpoint=5",
                     "--duration", "1", "--csv", csv_file, "--plot", plot)  # fmt: skip
    assert result.returncode == 0, result.stderr
    rows = list(csv.reader(csv_file.open()))
    assert rows[0] == ["time", "count", "vsource", "setpoint"] and len(rows) > 20
    assert float(rows[-1][3]) == pytest.approx(5.0, abs=1e-4)
    assert_png(plot)
    assert result.stdout.splitlines()[1].split() == ["signal", "min", "mean", "max", "last"]
    assert "booting" in result.stderr and "capturing" in result.stderr


def test_library_log_goes_to_stderr_and_data_to_stdout():
    result = run_cli("--log-level", "DEBUG", "run", PROGRAM_PROJECT, "--virtual", "--signals", "vout",
                     "--duration", "0.5", "--csv", "-")  # fmt: skip
    assert result.returncode == 0, result.stderr
    rows = list(csv.reader(io.StringIO(result.stdout)))
    assert rows[0] == ["time", "count", "vout"] and all(len(row) == 3 for row in rows)
    assert "[DEBUG]" in result.stderr


def test_build_with_a_local_service(service, project, tmp_path):
    token_file = tmp_path / "token"
    token_file.write_text(service.token + "\n")
    result = run_cli("build", project, "--token-file", token_file, "--url", service.url)
    assert result.returncode == 0, result.stderr
    assert result.stdout.strip() == f"{project}/build"
    assert "building: 100% done" in result.stderr
    assert service.token not in result.stderr + result.stdout

    signals = run_cli("signals", project, "--all")
    assert signals.returncode == 0, signals.stderr
    table = {line.split()[0]: line.split()[1:] for line in signals.stdout.splitlines()[1:]}
    assert table["GLB_CTRL"] == ["Integer", "whole", "numbers", "0", "..", "4294967295", "yes", "0x0001", "no"]
    kind, unit, *_, writable, address, public = table["Vin.Voltage"]
    assert (kind, unit, writable, public) == ("Voltage", "V", "yes", "yes") and int(address, 16) >= 0x100


def test_signals_lists_the_design_first_without_a_board():
    result = run_cli("signals", PROGRAM_PROJECT)
    assert result.returncode == 0, result.stderr
    lines = result.stdout.splitlines()
    assert lines[0].split() == ["name", "type", "unit", "range", "writable", "address", "public"]
    assert [line.split()[0] for line in lines[1:]] == ["duty", "iout", "setpoint", "vout", "vsource"]
    assert lines[1].split() == ["duty", "DutyCycle", "0", "..", "1", "yes", "0x0104", "yes"]
    assert "19 control registers of the board not shown; --all lists them" in result.stderr
    every = run_cli("signals", PROGRAM_PROJECT, "--all").stdout.splitlines()
    names = [line.split()[0] for line in every[6:]]
    assert names[:4] == ["GLB_CTRL", "READ_BACK_ADDRESS_0", "READ_BACK_ADDRESS_1", "READ_BACK_ADDRESS_2"]
    assert names.index("READ_BACK_ADDRESS_9") + 1 == names.index("READ_BACK_ADDRESS_10")


def test_log_export_and_plot(tmp_path):
    plot = tmp_path / "log.png"
    result = run_cli("log", DEMO_PROJECT / "log" / "startup.tslog", "--csv", "-", "--plot", plot)
    assert result.returncode == 0, result.stderr
    rows = list(csv.reader(io.StringIO(result.stdout)))
    log = tv.read_log(DEMO_PROJECT / "log" / "startup.tslog")
    assert rows[0] == ["time", "vout", "iL", "duty"] and len(rows) == len(log) + 1
    assert [float(v) for v in rows[-1]] == [log.time[-1], *log.values[-1]]
    assert_png(plot)


def test_demo_builds_runs_and_plots(tmp_path):
    plot = tmp_path / "demo.png"
    result = run_cli("demo", "--duration", "1", "--step-delay", "0.05", "--plot", plot, cwd=tmp_path)
    assert result.returncode == 0, result.stderr
    summary = result.stdout.splitlines()
    assert [line.split()[0] for line in summary[2:]] == ["vout", "F1.L1.i", "Rload.Resistance", "PWM1.DutyCycle"]
    assert " samples, " in summary[0]
    assert_png(plot)


@pytest.mark.parametrize(
    "arguments, status, message",
    [
        (["devices"], 0, "no boards connected"),
        (["run", "/nonexistent", "--virtual"], 3, "binary not found"),
        (["run", DEMO_PROJECT, "--serial", "NOBOARD"], 3, "no connected device with serial NOBOARD"),
        (["build", DEMO_PROJECT, "--token", ""], 2, "project_dir and token are required"),
        (["log", "/nonexistent.tslog"], 1, "No such file"),
        (["log", DEMO_PROJECT / "circuit" / "main.yml"], 1, "main.yml: not a signal log ("),
        (["signals", "/nonexistent"], 3, "interface not found: /nonexistent/build/interface.yml"),
        (["run", DEMO_PROJECT, "--virtual", "--signals", "nosuch"], 3, "unknown signal: nosuch"),
        (["run", DEMO_PROJECT, "--virtual", "--sampling-index", "16"], 2, "sampling index"),
        (["run", PROGRAM_PROJECT, "--virtual", "--trigger", "vsource sideways 1"], 2, "KIND"),
        (["run", PROGRAM_PROJECT, "--virtual", "--signals", "vsource", "--tslog", "/nonexistent/x.tslog"], 1,
         "No such file"),
    ],
)
def test_status_codes_become_exit_codes(arguments, status, message):
    result = run_cli(*arguments)
    assert result.returncode == status, result.stderr
    assert message in result.stderr


def test_build_failures_say_why(service, project):
    result = run_cli("build", project, "--token", "wrong", "--url", service.url)
    assert result.returncode == 6
    assert result.stderr.startswith(f"torvex build: The build service at {service.url} rejected the access token")
    result = run_cli("build", project, "--token", "s3cret-T0KEN", "--url", "http://127.0.0.1:9")
    assert result.returncode == 6 and "T0KEN" not in result.stderr
    assert "torvex build: Cannot reach the build service at http://127.0.0.1:9: " in result.stderr


def test_help_explains_the_indexes():
    for arguments in (["--help"], ["run", "--help"]):
        text = " ".join(run_cli(*arguments).stdout.split())
        assert "sampling index: the board sends one sample" in text and "execution index: 0..7" in text


def test_run_captures_every_frame_from_a_trigger_to_csv_and_tslog(tmp_path):
    csv_file, tslog = tmp_path / "run.csv", tmp_path / "run.tslog"
    result = run_cli("run", PROGRAM_PROJECT, "--virtual", "--signals", "vsource", "--rate", "100000", "--duration",
                     "0.05", "--trigger", "vsource rising 5.0", "--pre", "1ms", "--tslog", tslog, "--csv", csv_file)
    assert result.returncode == 0, result.stderr
    rows = list(csv.reader(csv_file.open()))[1:]
    counts = [int(row[1]) for row in rows]
    assert len(rows) == 5100 and counts == list(range(counts[0], counts[0] + 5100))
    assert float(rows[100][2]) >= 5.0 > float(rows[99][2])  # the trigger frame, after 1 ms of frames
    log = tv.read_log(tslog)
    assert len(log) == 5100 and list(log.counts) == counts
