#!/usr/bin/env python3
"""Rebuilds the demo project's committed design (examples/demo-project/build/)
with the local build service, so that it is what a build of the project gives.

A copy of the project is built, never the project itself. Run after changing
the demo's circuits or the build service's design output:

    PYTHONPATH=python /usr/bin/python3 scripts/rebuild-demo.py

python/tests/test_demo_design.py fails while the committed design is stale."""

import pathlib
import shutil
import sys
import tempfile

ROOT = pathlib.Path(__file__).resolve().parents[1]
DEMO_PROJECT = ROOT / "examples" / "demo-project"
DESIGN_FILES = ("Torvex.bin", "interface.yml")

sys.path.insert(0, str(ROOT / "python"))
import torvexpy as tv  # noqa: E402


def build_design(source=DEMO_PROJECT):
    """The files a local build of a copy of `source` produces, by name."""
    with tempfile.TemporaryDirectory(prefix="torvex-demo-build-") as work:
        project = pathlib.Path(work) / source.name
        shutil.copytree(source, project, ignore=shutil.ignore_patterns("build", "tmp"))
        with tv.BuildService(step_delay=0) as service, tv.Build(project, service.token, url=service.url) as job:
            job.start()
            job.wait(timeout=120)
        return {name: (project / "build" / name).read_bytes() for name in DESIGN_FILES}


def main():
    for name, content in build_design().items():
        (DEMO_PROJECT / "build" / name).write_bytes(content)
        print(DEMO_PROJECT / "build" / name)


if __name__ == "__main__":
    main()
