import csv
import io

import pytest

import torvexpy as tv
from conftest import DEMO_PROJECT, assert_png, run_cli


def test_run_on_a_virtual_board(tmp_path):
    csv_file, plot = tmp_path / "run.csv", tmp_path / "run.png"
    result = run_cli("run", DEMO_PROJECT, "--virtual", "--signals", "vsource,setpoint", "--set", "setpoint=5",
                     "--duration", "1", "--csv", csv_file, "--plot", plot)  # fmt: skip
    assert result.returncode == 0, result.stderr
    rows = list(csv.reader(csv_file.open()))
    assert rows[0] == ["time", "count", "vsource", "setpoint"] and len(rows) > 20
    assert float(rows[-1][3]) == pytest.approx(5.0, abs=1e-4)
    assert_png(plot)
    assert result.stdout.splitlines()[1].split() == ["signal", "min", "mean", "max", "last"]
    assert "booting" in result.stderr and "capturing" in result.stderr


def test_library_log_goes_to_stderr_and_data_to_stdout():
    result = run_cli("--log-level", "DEBUG", "run", DEMO_PROJECT, "--virtual", "--signals", "vout",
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

    signals = run_cli("signals", project)
    assert signals.returncode == 0, signals.stderr
    table = {line.split()[0]: line.split()[1:] for line in signals.stdout.splitlines()[1:]}
    assert table["GLB_CTRL"] == ["Integer", "0x0001", "1", "0"]
    kind, address, writable, public = table["Vin.Voltage"]
    assert (kind, writable, public) == ("Voltage", "1", "1") and int(address, 16) >= 0x100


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
    assert "Vin.Voltage" in result.stdout and "samples" in result.stdout
    assert_png(plot)


@pytest.mark.parametrize(
    "arguments, status, message",
    [
        (["devices"], 0, "no boards connected"),
        (["run", "/nonexistent", "--virtual"], 3, "binary not found"),
        (["run", DEMO_PROJECT, "--serial", "NOBOARD"], 3, "no connected device with serial NOBOARD"),
        (["build", DEMO_PROJECT, "--token", ""], 2, "project_dir and token are required"),
        (["log", "/nonexistent.tslog"], 1, "No such file"),
        (["run", DEMO_PROJECT, "--virtual", "--signals", "nosuch"], 3, "unknown signal: nosuch"),
        (["run", DEMO_PROJECT, "--virtual", "--sampling-index", "16"], 2, "sampling index"),
        (["run", DEMO_PROJECT, "--virtual", "--trigger", "vsource sideways 1"], 2, "KIND"),
        (["run", DEMO_PROJECT, "--virtual", "--signals", "vsource", "--tslog", "/nonexistent/x.tslog"], 1,
         "No such file"),
    ],
)
def test_status_codes_become_exit_codes(arguments, status, message):
    result = run_cli(*arguments)
    assert result.returncode == status, result.stderr
    assert message in result.stderr


def test_build_failure_exit_code(service, project):
    result = run_cli("build", project, "--token", "wrong", "--url", service.url)
    assert result.returncode == 6
    assert result.stderr.startswith("torvex build: Invalid token")


def test_run_captures_every_frame_from_a_trigger_to_csv_and_tslog(tmp_path):
    csv_file, tslog = tmp_path / "run.csv", tmp_path / "run.tslog"
    result = run_cli("run", DEMO_PROJECT, "--virtual", "--signals", "vsource", "--rate", "100000", "--duration",
                     "0.05", "--trigger", "vsource rising 5.0", "--pre", "1ms", "--tslog", tslog, "--csv", csv_file)
    assert result.returncode == 0, result.stderr
    rows = list(csv.reader(csv_file.open()))[1:]
    counts = [int(row[1]) for row in rows]
    assert len(rows) == 5100 and counts == list(range(counts[0], counts[0] + 5100))
    assert float(rows[100][2]) >= 5.0 > float(rows[99][2])  # the trigger frame, after 1 ms of frames
    log = tv.read_log(tslog)
    assert len(log) == 5100 and list(log.counts) == counts
