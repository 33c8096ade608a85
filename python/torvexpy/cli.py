"""The ``torvex`` command: boards, builds and signal logs from the shell.

Data goes to standard output, progress and diagnostics to standard error
(the library's own log included), so output pipes cleanly."""

import argparse
import contextlib
import logging
import math
import os
import pathlib
import shutil
import sys
import tempfile
import time
import threading

import torvexpy as tv
from torvexpy import sweep as sweeps
from torvexpy.signals import NO_UNIT

VIRTUAL_SERIAL = "TVSIM1"
# Shipped inside the package (in the source tree a link to examples/demo-project).
DEMO_PROJECT = pathlib.Path(__file__).resolve().parent / "demo-project"

# Exit status by exception class, most specific first.
EXIT_CODES = (
    (tv.BuildError, 6),
    (tv.TorvexTimeoutError, 5),
    (tv.DeviceBusyError, 4),
    (tv.NotFoundError, 3),
    (tv.ArgumentError, 2),
    (tv.InvalidHandleError, 2),
    (tv.TorvexError, 1),
    (OSError, 1),
)
INDEXES = (
    "sampling index: the board sends one sample of the read list every 2**N simulation steps (N = 0..15); "
    "a higher index samples more slowly and loses fewer samples on a busy host. "
    "execution index: 0..7, written to the board's TIMING_CTRL register as (N << 8) | (2**N - 1) "
    "before the run; it selects the design's execution timing on a hardware board (the virtual board ignores it)."
)
EPILOG = (
    "exit status: 0 success, 1 failure, 2 bad argument, 3 not found, 4 board busy, "
    "5 time-out, 6 build failed or cancelled, 130 interrupted"
)


def info(text):
    print(text, file=sys.stderr, flush=True)


class ProgressBar:
    """A one-line bar on a terminal; otherwise a line per tenth, for logs."""

    def __init__(self, label, out=None, width=30):
        self._label = label
        self._out = out or sys.stderr
        self._width = width
        self._tty = self._out.isatty()
        self._shown = None

    def __call__(self, fraction, note=""):
        fraction = min(max(fraction, 0.0), 1.0)
        percent = int(fraction * 100)
        filled = int(fraction * self._width)
        shown = (filled, percent, note) if self._tty else (percent // 10, note)
        if shown == self._shown:
            return
        self._shown = shown
        if self._tty:
            bar = "#" * filled + "." * (self._width - filled)
            self._out.write(f"\r{self._label} [{bar}] {percent:3d}% {note:<24.24}")
        else:
            self._out.write(f"{self._label}: {percent}% {note}".rstrip() + "\n")
        self._out.flush()

    def finish(self, note="done"):
        if self._tty or not self._shown or self._shown[0] != 10:  # a log has the full bar already
            self(1.0, note)
        if self._tty:
            self._out.write("\n")
            self._out.flush()


# ---- verbs -------------------------------------------------------------------------------

def cmd_devices(args):
    serials = tv.list_devices()
    for serial in serials:
        print(serial)
    if not serials:
        info("no boards connected")
    return 0


def cmd_signals(args):
    signals = tv.read_interface(pathlib.Path(args.project) / "build" / "interface.yml")
    shown = [s for s in signals.values() if args.all or not tv.is_control_register(s.name)]
    rows = [(s.name, s.type, "" if s.unit in NO_UNIT else s.unit, str(s.range), "yes" if s.writable else "no",
             f"{s.address:#06x}", "yes" if s.public else "no") for s in shown]
    header = ("name", "type", "unit", "range", "writable", "address", "public")
    widths = [max(len(row[column]) for row in [header, *rows]) for column in range(len(header))]
    for row in [header, *rows]:
        print("  ".join(cell.ljust(width) for cell, width in zip(row, widths)).rstrip())
    hidden = len(signals) - len(shown)
    if hidden:
        info(f"{hidden} control registers of the board not shown; --all lists them")
    return 0


def cmd_run(args):
    with _open_board(args) as board:
        _boot(board, args.project)
        names = args.signals or _default_read_list(board.signals)
        if args.execution_index is not None:
            board.execution_index = args.execution_index
        for name, value in args.set:
            board.write(name, value)
        board.start()
        recording = _record(board, names, args)
        board.stop()
    _emit(recording, args, title=pathlib.Path(args.project).name)
    return 0


def cmd_build(args):
    _build(args.project, _token(args), url=args.url, suffix=args.suffix, timeout=args.timeout)
    print(os.path.join(args.project, "build"))
    return 0


def cmd_log(args):
    recording = tv.read_log(args.file)
    _emit(recording, args, title=pathlib.Path(args.file).name)
    return 0


def cmd_demo(args):
    source = pathlib.Path(args.project or DEMO_PROJECT)
    if not (source / "circuit").is_dir():
        raise tv.NotFoundError(f"no project with circuits at {source}")
    with contextlib.ExitStack() as stack:
        work = args.work or stack.enter_context(tempfile.TemporaryDirectory(prefix="torvex-demo-"))
        project = pathlib.Path(work) / source.name
        shutil.copytree(source, project, ignore=shutil.ignore_patterns("build", "tmp"), dirs_exist_ok=True)
        info(f"building {source.name} with a local build service")
        service = stack.enter_context(tv.BuildService(step_delay=args.step_delay))
        _build(project, service.token, url=service.url, timeout=120)
        stack.enter_context(tv.sim.attach(VIRTUAL_SERIAL))
        board = stack.enter_context(tv.open(VIRTUAL_SERIAL))
        _boot(board, project)
        recording = _demo_run(board, args)
    args.plot = args.plot or "torvex-demo.png"
    _emit(recording, args, title=f"{source.name} on a virtual board")
    return 0


def cmd_sweep(args):
    runs = sweeps.grid(args.param)
    scenario_text = pathlib.Path(args.scenario).read_text(encoding="utf-8")
    try:
        scenario = sweeps.read_scenario(scenario_text)
    except tv.TorvexError as error:
        raise type(error)(f"{args.scenario}: {error.message}") from None
    out = pathlib.Path(args.out)
    with contextlib.ExitStack() as stack:
        # The cluster first: an unreachable scheduler fails before any build.
        if args.scheduler:
            info(f"connecting to the Dask scheduler at {args.scheduler}")
            pool = stack.enter_context(sweeps.DaskPool(args.scheduler, connect_timeout=args.connect_timeout))
        else:
            pool = sweeps.LocalPool(args.workers)
        design = sweeps.Design.of_project(args.project) if args.no_build else _sweep_design(args.project, out)
        signals = tv.read_interface(design.interface)
        sweeps.check_parameters(signals, args.param)
        sweeps.check_scenario(signals, scenario)
        where = f"the cluster at {args.scheduler}" if args.scheduler else f"{pool.workers} local worker processes"
        info(f"{len(runs)} runs on {where}")
        bar = ProgressBar("sweeping")
        rows = sweeps.run(design, runs, scenario_text, out, pool,
                          progress=lambda done, total: bar(done / total, f"{done}/{total} runs"))
        bar.finish(f"{len(rows)}/{len(rows)} runs")
    written = sweeps.write_table(rows, out)
    for path in written:
        print(path)
    if len(written) == 1:
        info("no Parquet table: pandas with a Parquet engine (pyarrow or fastparquet) is not installed")
    failed = [row for row in rows if row["status"] != sweeps.STATUS_OK]
    for row in failed:
        info(f"run {row['run']} failed: {row['error']}")
    if failed:
        info(f"{len(failed)} of {len(rows)} runs failed")
        return 1
    return 0


def _sweep_design(project, out):
    """Builds a copy of the project under OUT with a local build service,
    leaving the project's own build directory as it is."""
    source = pathlib.Path(project)
    if not (source / "circuit").is_dir():
        raise tv.NotFoundError(f"no project with circuits at {source}")
    copy = out / "design" / source.resolve().name
    shutil.copytree(source, copy, ignore=shutil.ignore_patterns("build", "tmp"), dirs_exist_ok=True)
    info(f"building {source.name} with a local build service")
    with tv.BuildService(step_delay=0.0) as service:
        _build(copy, service.token, url=service.url, timeout=120)
    return sweeps.Design.of_project(copy)


# ---- pieces the verbs share --------------------------------------------------------------

@contextlib.contextmanager
def _open_board(args):
    with contextlib.ExitStack() as stack:
        serial = args.serial
        if args.virtual:
            serial = serial or VIRTUAL_SERIAL
            stack.enter_context(tv.sim.attach(serial))
        yield stack.enter_context(tv.open(serial))


def _boot(board, project):
    bar = ProgressBar("booting")
    board.load_project(project, progress=bar)
    bar.finish()


# Without --rate or --sampling-index a run keeps at most this many frames:
# every frame of the board unless that is more.
DEFAULT_MAX_FRAMES = 2_000_000


def _full_rate_index(board, names, duration):
    """The fastest sampling index that keeps a run within DEFAULT_MAX_FRAMES."""
    frames = duration / board.step(names[0])
    return min(max(math.ceil(math.log2(max(frames / DEFAULT_MAX_FRAMES, 1.0))), 0), 15)


def _record(board, names, args):
    """Captures every frame of `names` as the options ask (to a .tslog file
    with --tslog); Ctrl-C ends the capture and keeps what it took."""
    index = args.sampling_index
    if args.rate is None and index is None:
        index = _full_rate_index(board, names, args.duration)
    settings = dict(rate=args.rate, sampling_index=index, duration=args.duration, trigger=args.trigger,
                    pre=args.pre or 0.0)  # fmt: skip
    waiting = "waiting for the trigger, then " if args.trigger else ""
    info(f"capturing: {waiting}{args.duration:g} s of board time (Ctrl-C ends it and keeps what was taken)")
    if args.tslog:
        try:
            board.record(args.tslog, names, **settings)
        except KeyboardInterrupt:
            info("interrupted: the frames taken are written")
        recording = tv.read_log(args.tslog)
        info(f"frames written to {args.tslog}")
    else:
        recording = board.capture(names, timeout=args.duration + 30.0, stop_on_interrupt=True, **settings)
        if recording.interrupted:
            info("interrupted: keeping the frames taken")
    rate = f" at {recording.rate:g} frames/s" if recording.rate else ""
    info(f"{len(recording)} frames over {recording.duration:.6g} s of board time{rate}")
    if recording.missed or recording.overflowed:
        info(f"warning: {recording.missed} frames never arrived, {recording.overflowed} found the buffer full")
    return recording


def _build(project, token, url=None, suffix=None, timeout=None):
    """Builds with a progress bar; an interrupted or overdue build is cancelled."""
    bar = ProgressBar("building")

    def show(status):
        state = status.state
        bar(status.progress / 100, state.name.lower() if isinstance(state, tv.BuildState) else f"state {state}")

    with tv.Build(project, token, url=url, suffix=suffix) as job:
        deadline = None if timeout is None else time.monotonic() + timeout
        job.start(timeout=timeout)
        try:
            job.wait(progress=show, timeout=None if deadline is None else max(0.0, deadline - time.monotonic()))
        except (KeyboardInterrupt, tv.TorvexTimeoutError):
            job.cancel()
            raise
    bar.finish()


def _default_read_list(signals):
    # What the design shows (its probes and outputs) before what a script
    # sets, each in the design's own order.
    shown = sorted((s for s in signals.values() if s.public), key=lambda s: (s.writable, s.address))
    public = [s.name for s in shown]
    if not public:
        raise tv.ArgumentError("the design has no public signals; name some with --signals")
    if len(public) > tv.MAX_READ_LIST:
        info(f"streaming the first {tv.MAX_READ_LIST} of {len(public)} public signals; choose with --signals")
    return public[: tv.MAX_READ_LIST]


# Full scale of the demo's staircase, by signal type.
STIMULUS = {"Voltage": 24.0, "Current": 2.0}

# The demo project's converter: what the demo plots, and its script of a load
# step at a third of the run and a duty step at two thirds.
CONVERTER_SIGNALS = ("vout", "F1.L1.i", "Rload.Resistance", "PWM1.DutyCycle")
CONVERTER_STEPS = ((1 / 3, "Rload.Resistance", 2.5), (2 / 3, "PWM1.DutyCycle", 0.4))


def _demo_run(board, args):
    """Captures the design at full rate while a script writes its inputs from
    another thread: on the demo's converter a load step and a duty step, on
    other designs a staircase on their voltage and current inputs."""
    duration = args.duration
    names, steps = _converter_script(board.signals) or _staircase_script(board.signals)
    board.start()
    done = threading.Event()
    failures = []

    def script():
        try:
            for at, name, value in steps:
                if done.wait(max(at * duration - (time.monotonic() - started), 0)):
                    return
                board.write(name, value)
        except tv.TorvexError as error:
            failures.append(error)

    started = time.monotonic()
    writer = threading.Thread(target=script, daemon=True)
    writer.start()
    try:
        recording = _record(board, names, args)
    finally:
        done.set()
        writer.join()
        board.stop()
    if failures:
        raise failures[0]
    return recording


def _converter_script(signals):
    """The read list and the steps (fraction of the run, signal, value) for
    the demo's converter; None for other designs."""
    if not all(name in signals for name in CONVERTER_SIGNALS):
        return None
    return list(CONVERTER_SIGNALS), CONVERTER_STEPS


def _staircase_script(signals):
    """Up to three voltage and current inputs stepped together from 0 to full
    scale in six steps, streamed with the design's outputs."""
    inputs = [s for s in signals.values() if s.public and s.writable and s.type in STIMULUS][:3]
    outputs = [s for s in signals.values() if s.public and not s.writable]
    chosen = (inputs + outputs)[: tv.MAX_READ_LIST] or [s for s in signals.values() if s.public][:4]
    count = 6
    steps = [(step / count, s.name, STIMULUS[s.type] * step / (count - 1)) for step in range(count) for s in inputs]
    return [s.name for s in chosen], steps


def _emit(recording, args, title):
    if args.plot:
        recording.plot(args.plot, title=title)
        info(f"plot written to {args.plot}")
    if args.csv == "-":
        recording.to_csv(sys.stdout)
        return
    if args.csv:
        recording.to_csv(args.csv)
        info(f"samples written to {args.csv}")
    _print_summary(recording)


def _print_summary(recording):
    width = max((len(name) for name in recording.names), default=6)
    print(f"{len(recording)} samples, {recording.duration:.6g} s, mean interval {recording.mean_sample_interval:.6g} s")
    print(f"{'signal':<{width}} {'min':>12} {'mean':>12} {'max':>12} {'last':>12}")
    for column, name in enumerate(recording.names):
        values = recording.values[:, column]
        if len(values):
            print(f"{name:<{width}} {values.min():12.6g} {values.mean():12.6g} {values.max():12.6g} {values[-1]:12.6g}")
        else:
            print(f"{name:<{width}} {'-':>12} {'-':>12} {'-':>12} {'-':>12}")


def _token(args):
    if args.token_file:
        with open(args.token_file, encoding="utf-8") as file:
            return file.readline().strip()
    return args.token


def _assignment(text):
    name, sep, value = text.rpartition("=")
    if not sep or not name:
        raise argparse.ArgumentTypeError(f"expected NAME=VALUE, got {text!r}")
    try:
        return name, float(value)
    except ValueError:
        raise argparse.ArgumentTypeError(f"{value!r} is not a number") from None


def _parameter(text):
    try:
        return sweeps.parse_parameter(text)
    except tv.ArgumentError as error:
        raise argparse.ArgumentTypeError(str(error)) from None


def _names(text):
    return [name for name in text.split(",") if name]


# ---- command line ------------------------------------------------------------------------

def parser():
    top = argparse.ArgumentParser(prog="torvex", description="Drive Torvex boards, build designs, read signal logs.",
                                  epilog=f"{EPILOG}. {INDEXES}")
    top.add_argument("--log-level", default=None, choices=list(tv.LOG_LEVELS),
                     help="the library's log threshold (its log goes to standard error)")
    verbs = top.add_subparsers(dest="verb", required=True, metavar="VERB")

    verbs.add_parser("devices", help="list the connected boards").set_defaults(run=cmd_devices)

    signals = verbs.add_parser("signals", help="show a built project's signal table (no board needed)",
                               description="Lists the signals of PROJECT/build/interface.yml, the design's own "
                               "first, with unit, the range a write takes, and whether it is writable.")
    signals.add_argument("project")
    signals.add_argument("--all", action="store_true", help="also list the board's control registers")
    signals.set_defaults(run=cmd_signals)

    run = verbs.add_parser("run", help="run a built project on a board and record its signals", epilog=INDEXES)
    run.add_argument("project")
    run.add_argument("--virtual", action="store_true", help="plug in a virtual board and use it")
    run.add_argument("--serial", help="the board's serial number (default: the only one connected)")
    run.add_argument("--signals", type=_names, metavar="A,B,...", help="signals to stream (default: the public ones)")
    run.add_argument("--sampling-index", type=int, default=None,
                     help="one frame every 2**N simulation steps (default: every step, up to "
                          f"{DEFAULT_MAX_FRAMES:,} frames a run)")
    run.add_argument("--execution-index", type=int, default=None, metavar="N",
                     help="the board's execution index, 0..7 (default: as the board has it)")
    run.add_argument("--set", type=_assignment, action="append", default=[], metavar="NAME=VALUE",
                     help="write a signal before starting (repeatable)")
    run.add_argument("--duration", type=float, default=3.0, help="board seconds to record (default %(default)s)")
    _add_capture_options(run)
    _add_outputs(run)
    run.set_defaults(run=cmd_run)

    build = verbs.add_parser("build", help="build a project's design on a build service")
    build.add_argument("project")
    token = build.add_mutually_exclusive_group(required=True)
    token.add_argument("--token", help="access token (visible to other users in the process list)")
    token.add_argument("--token-file", help="file whose first line is the access token")
    build.add_argument("--url", help="build service base URL (default: the library's service)")
    build.add_argument("--suffix", help="request-type suffix")
    build.add_argument("--timeout", type=float, default=None, help="give up (and cancel) after this many seconds")
    build.set_defaults(run=cmd_build)

    log = verbs.add_parser("log", help="summarise, export or plot a signal log (.tslog)")
    log.add_argument("file")
    _add_outputs(log)
    log.set_defaults(run=cmd_log)

    sweep = verbs.add_parser("sweep", help="run a scenario for every combination of parameter values",
                             description="Builds PROJECT once with a local build service, then runs the scenario "
                             "once per combination of the --param values, each run on a virtual board of its own "
                             "under the manual clock, in parallel. Writes OUT/sweep.csv (the parameters, the "
                             "scenario's figures, status and error of each run; also sweep.parquet when pandas "
                             "has a Parquet engine) and OUT/runs/run-N.tslog, one per run. Exit status 1 when "
                             "any run failed (its row says why).")
    sweep.add_argument("project")
    sweep.add_argument("--param", type=_parameter, action="append", required=True, metavar="NAME=VALUES",
                       help="a writable signal and its values: a list (Rload.Resistance=1,2,5,10) or "
                            "START:STOP:COUNT, both ends included (PWM1.DutyCycle=0.3:0.6:7); repeatable")
    sweep.add_argument("--scenario", required=True, metavar="FILE", help="the scenario file each run plays")
    sweep.add_argument("--out", default="sweep", metavar="DIR", help="where the table and logs go (default %(default)s)")
    sweep.add_argument("--workers", type=int, default=None, metavar="N",
                       help="local worker processes (default: one per core)")
    sweep.add_argument("--scheduler", metavar="ADDRESS",
                       help="run on a Dask distributed cluster, e.g. tcp://host:8786 (the design and OUT must be "
                            "on a file system the workers share)")
    sweep.add_argument("--connect-timeout", type=float, default=10.0, metavar="S",
                       help="how long to try reaching the scheduler (default %(default)s)")
    sweep.add_argument("--no-build", action="store_true", help="use PROJECT/build as it is instead of building")
    sweep.set_defaults(run=cmd_sweep)

    demo = verbs.add_parser("demo", help="build the demo project locally and run it on a virtual board")
    demo.add_argument("--project", help="project to use (default: the demo project shipped with the package)")
    demo.add_argument("--work", help="directory for the built copy (default: a temporary one)")
    demo.add_argument("--duration", type=float, default=3.0, help="seconds to record (default %(default)s)")
    demo.add_argument("--step-delay", type=float, default=0.2, help="the build service's step delay")
    _add_capture_options(demo)
    demo.set_defaults(sampling_index=None)
    _add_outputs(demo, plot_default="torvex-demo.png")
    demo.set_defaults(run=cmd_demo)
    return top


def _add_capture_options(command):
    command.add_argument("--rate", type=float, metavar="HZ",
                         help="frames per second: the lowest rate the board offers at or above it")
    command.add_argument("--trigger", metavar="'SIGNAL KIND LEVEL'",
                         help="start at a trigger: KIND rising, falling (LEVEL [HYSTERESIS]), above, below, "
                              "inside, outside (LOW HIGH); e.g. 'vout rising 5.0'")
    command.add_argument("--pre", metavar="TIME", help="keep this much from before the trigger, e.g. 10ms")
    command.add_argument("--tslog", metavar="FILE", help="record every frame to this .tslog file as it comes")


def _add_outputs(command, plot_default=None):
    command.add_argument("--csv", metavar="FILE", help="write the samples as CSV ('-': standard output)")
    extra = f" (default {plot_default})" if plot_default else ""
    command.add_argument("--plot", metavar="FILE", help=f"draw the signals into an image (PNG){extra}")


def exit_code(error):
    for cls, code in EXIT_CODES:
        if isinstance(error, cls):
            return code
    return 1


@contextlib.contextmanager
def _data_only_stdout():
    """Points file descriptor 1, where the library logs, at standard error and
    keeps the real standard output for this command's data."""
    sys.stdout.flush()
    saved = os.dup(1)
    data = os.fdopen(os.dup(1), "w", encoding=sys.stdout.encoding, errors="surrogateescape", newline=None)
    os.dup2(2, 1)
    original, sys.stdout = sys.stdout, data
    try:
        yield
    finally:
        data.flush()
        sys.stdout = original
        os.dup2(saved, 1)
        os.close(saved)
        data.close()


def _log_to_stderr():
    """The library's log, arriving through logging, on standard error as the library writes it."""
    handler = logging.StreamHandler(sys.stderr)
    handler.setFormatter(logging.Formatter("%(asctime)s [%(levelname)s] %(message)s", datefmt="%H:%M:%S"))
    handler.name = "torvex-cli"
    logger = logging.getLogger("torvexpy")
    for old in [h for h in logger.handlers if h.name == handler.name]:  # main() run again in one process
        logger.removeHandler(old)
    logger.addHandler(handler)
    logger.setLevel(logging.DEBUG)  # the library's threshold decides
    logger.propagate = False


def main(argv=None):
    args = parser().parse_args(argv)
    _log_to_stderr()
    try:
        with _data_only_stdout():
            if args.log_level:
                tv.set_log_level(args.log_level)
            return args.run(args)
    except KeyboardInterrupt:
        info("interrupted")
        return 130
    except (tv.TorvexError, OSError) as error:
        info(f"torvex {args.verb}: {error}")
        return exit_code(error)
