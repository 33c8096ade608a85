"""Sweeps: a scenario run once for every combination of parameter values.

Each run boots the design on a virtual board of its own, in a worker process
that loads the library and the design itself (nothing of either is pickled),
writes the run's parameters, runs the scenario under the board's manual clock
and hands back the scenario's figures; its recording goes to a ``.tslog`` file.
Runs go to worker processes of this machine (:class:`LocalPool`) or to a Dask
distributed cluster (:class:`DaskPool`). A run that fails, or whose worker dies
under it, becomes a failed row of the table; the sweep goes on."""

from __future__ import annotations

import csv
import itertools
import math
import multiprocessing
import os
import pathlib
import signal
import uuid
from collections import deque
from multiprocessing.connection import wait
from typing import Callable, Iterable, Iterator, NamedTuple, Optional

import numpy as np

from . import errors, sim
from .board import open as open_board
from .scenario import Scenario
from .signals import Signal, is_control_register

TABLE_NAME = "sweep.csv"
PARQUET_NAME = "sweep.parquet"
RUNS_DIR = "runs"
STATUS_OK, STATUS_FAILED = "ok", "failed"
DEFAULT_CONNECT_TIMEOUT = 10.0


# ---- the grid ------------------------------------------------------------------------------

class Parameter(NamedTuple):
    """A swept signal and the values it takes, in order."""

    name: str
    values: tuple


def parse_parameter(text: str) -> Parameter:
    """``NAME=V1,V2,...`` (a list) or ``NAME=START:STOP:COUNT`` (COUNT values
    from START to STOP, both included)."""
    name, sep, spec = text.partition("=")
    name = name.strip()
    if not sep or not name or not spec.strip():
        raise errors.ArgumentError(f"a parameter reads NAME=V1,V2,... or NAME=START:STOP:COUNT; got {text!r}")
    if ":" in spec:
        return Parameter(name, _range(name, spec))
    return Parameter(name, tuple(_number(name, word) for word in spec.split(",")))


def _range(name, spec):
    parts = spec.split(":")
    if len(parts) != 3:
        raise errors.ArgumentError(f"{name}: a range reads START:STOP:COUNT; got {spec!r}")
    start, stop = _number(name, parts[0]), _number(name, parts[1])
    try:
        count = int(parts[2].strip())
    except ValueError:
        raise errors.ArgumentError(f"{name}: the count of a range is a whole number; got {parts[2]!r}") from None
    if count < 1 or (count == 1 and start != stop):
        raise errors.ArgumentError(f"{name}: a range from {start:g} to {stop:g} needs a count of at least 2")
    # Rounded to 12 digits so the table shows 0.35, not 0.35000000000000003.
    return tuple(float(f"{value:.12g}") for value in np.linspace(start, stop, count))


def _number(name, word):
    try:
        value = float(word.strip())
    except ValueError:
        raise errors.ArgumentError(f"{name}: {word.strip()!r} is not a number") from None
    if not math.isfinite(value):
        raise errors.ArgumentError(f"{name}: {word.strip()!r} is not a finite number")
    return value


def grid(parameters: Iterable[Parameter]) -> list[dict]:
    """Every combination of the parameters' values, the last parameter
    varying fastest: one ``{name: value}`` per run."""
    parameters = list(parameters)
    names = [p.name for p in parameters]
    repeated = sorted({n for n in names if names.count(n) > 1})
    if repeated:
        raise errors.ArgumentError(f"parameter given more than once: {', '.join(repeated)}")
    return [dict(zip(names, values)) for values in itertools.product(*(p.values for p in parameters))]


def check_parameters(signals: dict[str, Signal], parameters: Iterable[Parameter]) -> None:
    """Raises :class:`ArgumentError` unless every parameter is a writable
    signal of the design and takes each of its values: checked against the
    built design's signal table before any run."""
    for parameter in parameters:
        found = signals.get(parameter.name)
        if found is None or is_control_register(parameter.name):
            raise errors.ArgumentError(f"not a signal of the design: {parameter.name}")
        if not found.writable:
            raise errors.ArgumentError(f"not a writable signal: {parameter.name}")
        for value in parameter.values:
            found.check_write(value)


def check_scenario(signals: dict[str, Signal], scenario: Scenario) -> None:
    """Raises :class:`NotFoundError` for a signal the scenario names that the
    design does not have, :class:`ArgumentError` for a write the design
    refuses: before any run rather than in every row."""
    named = [*scenario.captured, *scenario.initial, *(m.signal for m in scenario.measurements)]
    for name in dict.fromkeys(named):
        if name not in signals:
            raise errors.NotFoundError(f"the scenario names a signal the design does not have: {name}")
    writes = [*scenario.initial.items(), *((a.write.signal, a.write.value) for a in scenario.actions)]
    for name, value in writes:
        signals[name].check_write(value)


# ---- one run -------------------------------------------------------------------------------

_boards = itertools.count(1)


def run_one(image: str, interface: str, params: dict, scenario_text: str, tslog: str) -> dict:
    """Runs the scenario once on a fresh virtual board under its manual clock,
    with ``params`` written before the start; writes the recording to
    ``tslog`` and returns the scenario's figures and whether its measurements
    ``passed``. Everything it needs comes as paths and text, so a worker on
    another machine loads the library and the design itself."""
    scenario = read_scenario(scenario_text)
    serial = f"SWEEP{next(_boards)}"  # a worker may hold several runs at once, each on its own board
    with sim.attach(serial), open_board(serial) as board:
        board.load_binary(image, interface)
        result = scenario.run(board, clock="manual", initial=params)
    result.recording.save(tslog)
    return {**{name: float(value) for name, value in result.figures.items()}, "passed": result.passed}


def read_scenario(text: str) -> Scenario:
    """A scenario from a scenario file's text."""
    import yaml  # noqa: PLC0415 - as in read_interface: only the files that need it load it

    try:
        document = yaml.safe_load(text)
    except yaml.YAMLError as error:
        raise errors.ArgumentError(f"the scenario is not a YAML file ({error})") from None
    return Scenario.from_dict(document)


class Outcome(NamedTuple):
    """What came of a run: its figures, or why it failed."""

    figures: Optional[dict] = None
    error: Optional[str] = None


def outcome_of(runner: Callable, *arguments) -> Outcome:
    """Runs ``runner`` and keeps its failure as text: a worker's exception
    classes need not unpickle on the client."""
    try:
        return Outcome(figures=runner(*arguments))
    except Exception as error:  # noqa: BLE001 - any failure of a run is that run's row
        return Outcome(error=f"{type(error).__name__}: {error}")


def died(detail: str) -> Outcome:
    return Outcome(error=f"the worker process died during the run ({detail})")


# ---- where runs go -------------------------------------------------------------------------

Task = tuple  # (index, arguments of the runner)


class LocalPool:
    """``workers`` processes of this machine, each taking one run at a time.
    A worker that dies fails only the run it held; another takes its place."""

    def __init__(self, workers: Optional[int] = None, runner: Callable = run_one):
        self.workers = len(os.sched_getaffinity(0)) if workers is None else workers
        if self.workers < 1:
            raise errors.ArgumentError(f"a sweep needs at least one worker, got {self.workers}")
        self.runner = runner
        # Spawned, not forked: the parent's library threads do not survive a fork.
        self._context = multiprocessing.get_context("spawn")

    def __enter__(self):
        return self

    def __exit__(self, *exc_info):
        pass

    def run(self, tasks: Iterable[Task]) -> Iterator[tuple[int, Outcome]]:
        pending = deque(tasks)
        busy = {}  # connection -> (process, task)
        try:
            while pending or busy:
                while pending and len(busy) < self.workers:
                    _give(busy, *self._start(), pending.popleft())
                ready = set(wait([*busy, *(process.sentinel for process, _ in busy.values())]))
                for connection, (process, task) in list(busy.items()):
                    if connection in ready or process.sentinel in ready:
                        yield task[0], _receive(connection, process)
                        del busy[connection]
                        if pending and process.is_alive():
                            _give(busy, connection, process, pending.popleft())
                        else:
                            _stop(connection, process)
        finally:
            for connection, (process, _) in busy.items():
                process.kill()
                process.join()
                connection.close()

    def _start(self):
        ours, theirs = self._context.Pipe()
        process = self._context.Process(target=_serve, args=(theirs, self.runner), daemon=True)
        process.start()
        theirs.close()
        return ours, process


def _give(busy, connection, process, task):
    try:
        connection.send(task)
    except OSError:  # the worker has ended: its sentinel tells, and the run becomes a failed row
        pass
    busy[connection] = (process, task)


def _receive(connection, process):
    try:
        if connection.poll():
            return connection.recv()
    except (EOFError, OSError):
        pass
    process.join()
    return died(_exit_detail(process.exitcode))


def _exit_detail(code):
    if code is not None and code < 0:
        try:
            return f"killed by {signal.Signals(-code).name}"
        except ValueError:
            return f"killed by signal {-code}"
    return f"exit status {code}"


def _stop(connection, process):
    try:
        connection.send(None)
    except OSError:
        pass
    process.join(timeout=10)
    if process.is_alive():
        process.kill()
        process.join()
    connection.close()


def _serve(connection, runner):
    """A worker's loop: a task in, its outcome out, until told to stop."""
    signal.signal(signal.SIGINT, signal.SIG_IGN)  # Ctrl-C is for the parent, which ends the workers
    while True:
        task = connection.recv()
        if task is None:
            return
        index, arguments = task
        connection.send(outcome_of(runner, *arguments))


class DaskPool:
    """Runs on a Dask distributed cluster: each run is a task calling
    :func:`run_one` (by reference) on a worker, which imports torvexpy and
    loads the library and the design itself. The design and the output
    directory must be on a file system the workers share."""

    def __init__(self, address: str, connect_timeout: float = DEFAULT_CONNECT_TIMEOUT, runner: Callable = run_one):
        try:
            import distributed  # noqa: PLC0415 - slow to import; only sweeps on a cluster need it
        except ImportError:
            raise errors.OperationError(
                "a sweep on a Dask cluster needs Dask's distributed package (Debian: python3-distributed)"
            ) from None
        self._distributed = distributed
        self.runner = runner
        try:
            distributed.comm.resolve_address(address)  # a malformed address, before a client is made of it
            self._client = distributed.Client(address, timeout=connect_timeout, set_as_default=False)
        except (OSError, TimeoutError, ValueError) as error:
            raise errors.OperationError(
                f"cannot reach the Dask scheduler at {address} within {connect_timeout:g} s: {error}"
            ) from None

    def __enter__(self):
        return self

    def __exit__(self, *exc_info):
        self.close()

    def close(self):
        self._client.close()

    def run(self, tasks: Iterable[Task]) -> Iterator[tuple[int, Outcome]]:
        sweep_id = uuid.uuid4().hex[:12]
        futures = {
            self._client.submit(outcome_of, self.runner, *arguments, key=f"torvex-sweep-{sweep_id}-{index}",
                                pure=False): index
            for index, arguments in tasks
        }  # fmt: skip
        try:
            for future in self._distributed.as_completed(futures, loop=self._client.loop):
                yield futures[future], self._outcome(future)
        finally:
            self._client.cancel(list(futures))

    def _outcome(self, future):
        try:
            return future.result()
        except self._distributed.KilledWorker:
            return died("every worker that took it died")
        except Exception as error:  # noqa: BLE001 - a lost or cancelled task is that run's row
            return Outcome(error=f"{type(error).__name__}: {error}")


# ---- the sweep -----------------------------------------------------------------------------

class Design(NamedTuple):
    """A built design: the image and its interface file."""

    image: pathlib.Path
    interface: pathlib.Path

    @classmethod
    def of_project(cls, project) -> "Design":
        build = pathlib.Path(project).resolve() / "build"
        return cls(build / "Torvex.bin", build / "interface.yml")


def run(design: Design, runs: list[dict], scenario_text: str, out, pool,
        progress: Optional[Callable[[int, int], object]] = None) -> list[dict]:
    """Runs every parameter set of ``runs`` on ``pool`` and returns the table
    rows in run order: ``run``, the parameters, the figures, ``status``
    ("ok" or "failed"), ``error`` and the run's ``tslog`` (relative to ``out``)."""
    out = pathlib.Path(out).resolve()
    (out / RUNS_DIR).mkdir(parents=True, exist_ok=True)
    width = len(str(len(runs)))
    logs = [f"{RUNS_DIR}/run-{index:0{width}d}.tslog" for index in range(1, len(runs) + 1)]
    tasks = [(index, (str(design.image), str(design.interface), params, scenario_text, str(out / logs[index])))
             for index, params in enumerate(runs)]  # fmt: skip
    outcomes = {}
    for index, outcome in pool.run(tasks):
        outcomes[index] = outcome
        if progress is not None:
            progress(len(outcomes), len(runs))
    return [_row(index + 1, params, outcomes[index], logs[index]) for index, params in enumerate(runs)]


def _row(number, params, outcome, tslog):
    row = {"run": number, **params}
    if outcome.error is None:
        row.update(outcome.figures)
        return {**row, "status": STATUS_OK, "error": "", "tslog": tslog}
    return {**row, "status": STATUS_FAILED, "error": outcome.error, "tslog": ""}


def columns(rows: list[dict]) -> list[str]:
    """Every key of the rows in first-seen order, the status columns last."""
    seen = dict.fromkeys(key for row in rows for key in row)
    tail = ["status", "error", "tslog"]
    return [key for key in seen if key not in tail] + tail


def write_table(rows: list[dict], out) -> list[pathlib.Path]:
    """Writes the rows as ``sweep.csv`` (a failed run's figures left empty)
    and, when pandas has a Parquet engine, ``sweep.parquet``; returns the
    files written."""
    out = pathlib.Path(out)
    names = columns(rows)
    table = out / TABLE_NAME
    with open(table, "w", newline="", encoding="utf-8") as file:
        writer = csv.DictWriter(file, names, lineterminator="\n")
        writer.writeheader()
        writer.writerows(rows)
    written = [table]
    parquet = _write_parquet(rows, names, out / PARQUET_NAME)
    if parquet is not None:
        written.append(parquet)
    return written


def _write_parquet(rows, names, path):
    try:
        import pandas as pd  # noqa: PLC0415 - optional
    except ImportError:
        return None
    try:
        pd.DataFrame(rows, columns=names).to_parquet(path)
    except ImportError:  # no engine (pyarrow or fastparquet) installed
        return None
    return path
