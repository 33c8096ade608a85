"""Sweeps: the parameter grid, the table, worker processes that fail or die,
and runs on a Dask cluster."""

import csv
import os
import signal
import socket

import pytest

import torvexpy as tv
from torvexpy import sweep
from conftest import DEMO_PROJECT, run_cli


@pytest.mark.parametrize("text, name, values", [
    ("Rload.Resistance=1,2,5,10", "Rload.Resistance", (1.0, 2.0, 5.0, 10.0)),
    ("PWM1.DutyCycle=0.3:0.6:7", "PWM1.DutyCycle", (0.3, 0.35, 0.4, 0.45, 0.5, 0.55, 0.6)),
    ("d=0.6:0.3:4", "d", (0.6, 0.5, 0.4, 0.3)),
    ("d=2:2:1", "d", (2.0,)),
    (" x = -1e-3 , 4 ", "x", (-0.001, 4.0)),
])  # fmt: skip
def test_parameter_values(text, name, values):
    assert sweep.parse_parameter(text) == (name, values)


@pytest.mark.parametrize("text, message", [
    ("Rload.Resistance", "a parameter reads NAME=V1,V2,... or NAME=START:STOP:COUNT"),
    ("=1,2", "a parameter reads"),
    ("R=", "a parameter reads"),
    ("R=1,,2", "R: '' is not a number"),
    ("R=1,two", "R: 'two' is not a number"),
    ("R=nan", "R: 'nan' is not a finite number"),
    ("d=0:1", "d: a range reads START:STOP:COUNT"),
    ("d=0:1:2:3", "d: a range reads START:STOP:COUNT"),
    ("d=0:1:2.5", "d: the count of a range is a whole number"),
    ("d=0:1:1", "d: a range from 0 to 1 needs a count of at least 2"),
    ("d=0:1:0", "needs a count of at least 2"),
    ("d=0:inf:3", "d: 'inf' is not a finite number"),
])  # fmt: skip
def test_bad_parameter_syntax(text, message):
    with pytest.raises(tv.ArgumentError, match=message.replace(".", r"\.").replace("(", r"\(")):
        sweep.parse_parameter(text)


def test_grid_is_every_combination_last_fastest():
    runs = sweep.grid([sweep.parse_parameter("a=1,2"), sweep.parse_parameter("b=0:1:3")])
    assert runs == [{"a": a, "b": b} for a in (1.0, 2.0) for b in (0.0, 0.5, 1.0)]
    with pytest.raises(tv.ArgumentError, match="parameter given more than once: a"):
        sweep.grid([sweep.parse_parameter("a=1"), sweep.parse_parameter("a=2")])


@pytest.mark.parametrize("text, message", [
    ("vout=1,2", "not a writable signal: vout"),
    ("Nothing.Here=1", "not a signal of the design: Nothing.Here"),
    ("GLB_CTRL=1", "not a signal of the design: GLB_CTRL"),
    ("PWM1.DutyCycle=0.5,1.5", "value out of range: PWM1.DutyCycle = 1.5"),
])  # fmt: skip
def test_parameters_are_writable_signals_of_the_design(text, message):
    signals = tv.read_interface(sweep.Design.of_project(DEMO_PROJECT).interface)
    sweep.check_parameters(signals, [sweep.parse_parameter("Rload.Resistance=1,2,5,10")])
    with pytest.raises(tv.ArgumentError, match=message):
        sweep.check_parameters(signals, [sweep.parse_parameter(text)])


def pool_runner(image, interface, params, scenario_text, tslog):
    """Stands in for a run in the pool's tests: fails, dies or answers by x."""
    x = params["x"]
    if x == 3:
        os._exit(7)
    if x == 4:
        os.kill(os.getpid(), signal.SIGKILL)
    if x == 5:
        raise tv.OperationError("the scenario failed")
    return {"twice": 2 * x, "scenario": len(scenario_text)}


def test_failed_and_dying_runs_become_rows_and_the_sweep_goes_on(tmp_path):
    runs = [{"x": float(x)} for x in range(1, 9)]
    rows = sweep.run(sweep.Design("image", "interface"), runs, "abc", tmp_path, sweep.LocalPool(2, pool_runner))
    assert [row["run"] for row in rows] == list(range(1, 9))
    failures = {row["x"]: row["error"] for row in rows if row["status"] == "failed"}
    assert failures == {
        3.0: "the worker process died during the run (exit status 7)",
        4.0: "the worker process died during the run (killed by SIGKILL)",
        5.0: "OperationError: the scenario failed",
    }
    for row in rows:
        if row["status"] == "ok":
            assert (row["twice"], row["scenario"], row["error"]) == (2 * row["x"], 3, "")
            assert row["tslog"] == f"runs/run-{row['run']}.tslog"

    written = sweep.write_table(rows, tmp_path)
    table = list(csv.DictReader(written[0].open()))
    assert list(table[0]) == ["run", "x", "twice", "scenario", "status", "error", "tslog"]
    assert [(r["x"], r["status"], r["twice"]) for r in table[2:5]] == [
        ("3.0", "failed", ""), ("4.0", "failed", ""), ("5.0", "failed", "")]  # fmt: skip


SCENARIO = """\
duration: 10ms
capture: [vout, F1.L1.i]
measurements:
  - {check: final_value, signal: vout, start: 8ms}
  - {check: final_value, signal: F1.L1.i, start: 8ms}
"""
PARAMS = ("--param", "Rload.Resistance=2,5", "--param", "PWM1.DutyCycle=0.3:0.6:2")


def assert_converter_sweep(out):
    """Four rows in grid order, each run's figures those of the converter at
    its own load and duty cycle, and its recording beside the table."""
    rows = list(csv.DictReader((out / "sweep.csv").open()))
    assert [(float(r["Rload.Resistance"]), float(r["PWM1.DutyCycle"])) for r in rows] == [
        (2.0, 0.3), (2.0, 0.6), (5.0, 0.3), (5.0, 0.6)]  # fmt: skip
    for row in rows:
        assert (row["status"], row["error"], row["passed"]) == ("ok", "", "True"), row
        load, duty = float(row["Rload.Resistance"]), float(row["PWM1.DutyCycle"])
        vout, current = float(row["final_value_vout"]), float(row["final_value_F1.L1.i"])
        assert vout == pytest.approx(24.7 * duty - 0.7, rel=0.05)
        assert current == pytest.approx(vout / load + 0.5, rel=0.05)  # the load and the 0.5 A current sink
        log = tv.read_log(out / row["tslog"])
        assert log.names == ("vout", "F1.L1.i") and log.time[-1] == pytest.approx(0.01, abs=1e-5)
        assert log["vout"][log.time >= 0.008].mean() == pytest.approx(vout, rel=1e-3)


def test_local_sweep_builds_once_and_writes_a_row_and_a_log_per_run(tmp_path, project):
    scenario = tmp_path / "scenario.yml"
    scenario.write_text(SCENARIO)
    result = run_cli("sweep", project, *PARAMS, "--scenario", scenario, "--out", tmp_path / "out", "--workers", "2")
    assert result.returncode == 0, result.stderr
    assert result.stdout.splitlines()[0] == str(tmp_path / "out" / "sweep.csv")
    assert "building: 100% done" in result.stderr and "4 runs on 2 local worker processes" in result.stderr
    assert_converter_sweep(tmp_path / "out")
    assert not (project / "build").exists()  # built beside the table, not in the project


@pytest.mark.parametrize("param, scenario, status, message", [
    ("vout=1,2", SCENARIO, 2, "torvex sweep: not a writable signal: vout"),
    ("PWM1.DutyCycle=0.3:0.6", SCENARIO, 2, "PWM1.DutyCycle: a range reads START:STOP:COUNT"),
    ("Rload.Resistance=1", "duration: 1ms\ncapture: [vmid]\n", 3,
     "the scenario names a signal the design does not have: vmid"),
    ("Rload.Resistance=1", "duration: 1ms\ncapture: [vout]\nactions: [{at: -1ms, write: {Vin.Voltage: 20}}]\n", 2,
     "action time must be a time >= 0 s"),
    ("Rload.Resistance=1", "duration: 1ms\nactions: [{at: 0.5ms, write: {vout: 20}}]\n", 2,
     "signal is read-only: vout"),
    ("Rload.Resistance=1 --workers 0", SCENARIO, 2, "a sweep needs at least one worker, got 0"),
])  # fmt: skip
def test_bad_sweeps_fail_before_any_run(tmp_path, param, scenario, status, message):
    scenario_file = tmp_path / "scenario.yml"
    scenario_file.write_text(scenario)
    result = run_cli("sweep", DEMO_PROJECT, "--no-build", "--param", *param.split(), "--scenario", scenario_file,
                     "--out", tmp_path / "out")  # fmt: skip
    assert result.returncode == status
    assert message in result.stderr
    assert not (tmp_path / "out" / "runs").exists()


def _free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


@pytest.mark.parametrize("address", ["tcp://127.0.0.1:{port}", "127.0.0.1::{port}"])
def test_unreachable_scheduler_fails_at_start(tmp_path, address):
    scenario = tmp_path / "scenario.yml"
    scenario.write_text(SCENARIO)
    address = address.format(port=_free_port())
    result = run_cli("sweep", DEMO_PROJECT, *PARAMS, "--scenario", scenario,
                     "--out", tmp_path / "out", "--scheduler", address, "--connect-timeout", "1")  # fmt: skip
    assert result.returncode == 1
    assert f"torvex sweep: cannot reach the Dask scheduler at {address} within 1 s" in result.stderr
    assert "Traceback" not in result.stderr
    assert not (tmp_path / "out").exists()


def test_sweep_on_a_dask_cluster_of_two_worker_processes(tmp_path):
    import distributed  # a package the tests install: the cluster test must not skip quietly
    scenario = tmp_path / "scenario.yml"
    scenario.write_text(SCENARIO)
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True, host="127.0.0.1",
                                  dashboard_address=None) as cluster:  # fmt: skip
        result = run_cli("sweep", DEMO_PROJECT, "--no-build", *PARAMS, "--scenario", scenario,
                         "--out", tmp_path / "out", "--scheduler", cluster.scheduler_address)  # fmt: skip
    assert result.returncode == 0, result.stderr
    assert f"4 runs on the cluster at {cluster.scheduler_address}" in result.stderr
    assert_converter_sweep(tmp_path / "out")
