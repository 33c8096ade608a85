import socket
import time

import pytest

import torvexpy as tv


def test_build_then_run_the_new_design(service, project, virtual):
    seen = []
    with tv.Build(project, service.token, url=service.url) as job:
        assert job.status == tv.BuildStatus(tv.BuildState.CREATED, 0.0, "")
        final = job.run(progress=seen.append, timeout=120, interval=0.05)
        assert "done" in repr(job)
    assert final.state == tv.BuildState.DONE and final.progress == 100
    states = [status.state for status in seen]
    assert states[-1] == tv.BuildState.DONE and tv.BuildState.BUILDING in states
    progress = [status.progress for status in seen if status.state == tv.BuildState.BUILDING]
    assert progress == sorted(progress)
    assert (project / "build" / "Torvex.bin").stat().st_size > 0

    with tv.open(virtual.serial) as board:
        board.load_project(project)
        signals = board.signals
        assert signals["Vin.Voltage"].writable and signals["Vin.Voltage"].type == "Voltage"
        board.write("Vin.Voltage", 12.0)
        assert board.read_sync("Vin.Voltage", timeout=5) == pytest.approx(12.0, abs=1e-3)


def test_rejected_token_fails_the_build(service, project):
    with pytest.raises(tv.BuildError) as caught:
        tv.build(project, "not-" + service.token, url=service.url, timeout=60)
    status = caught.value.status
    assert status.state == tv.BuildState.FAILED and status.message == caught.value.message != ""


def test_cancelled_build(service, project):
    with tv.Build(project, service.token, url=service.url) as job:
        job.start()
        job.cancel()
        with pytest.raises(tv.BuildCancelledError) as caught:
            job.wait(timeout=60)
    assert caught.value.status.state == tv.BuildState.CANCELLED


def test_waits_that_cannot_end(service, project):
    with tv.Build(project, service.token, url=service.url) as job:
        with pytest.raises(tv.OperationError, match="not been started"):
            job.wait()
        job.start()
        with pytest.raises(tv.TorvexTimeoutError, match="did not finish within 0 s"):
            job.wait(timeout=0)
        job.cancel()
    with pytest.raises(tv.InvalidHandleError, match="invalid build handle"):
        job.status
    assert "closed" in repr(job)


def test_a_service_that_never_answers_cannot_hold_a_timed_build(project):
    with socket.socket() as silent:  # takes connections, never answers
        silent.bind(("127.0.0.1", 0))
        silent.listen(4)
        began = time.monotonic()
        with pytest.raises(tv.TorvexTimeoutError, match="did not start within 1 s"):
            tv.build(project, "token", url=f"http://127.0.0.1:{silent.getsockname()[1]}", timeout=1)
        assert time.monotonic() - began < 20
