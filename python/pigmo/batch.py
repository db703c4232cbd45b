"""Converts every image under a folder into the same tree of palette PNGs, on Dask.

    python3 -m pigmo.batch SRC DST [--jobs N] [--threads T] [--scheduler tcp://HOST:PORT]

Each image SRC/a/b.jpg becomes DST/a/b.png, converted as PigmoCmd converts
it. By default a local cluster runs one worker process per CPU, each
converting one file at a time on one thread; --scheduler sends the files to
an existing Dask cluster instead, whose workers must see SRC and DST at the
same paths and have this package installed.

A run can be repeated or resumed: an output newer than its input is left
alone. Outputs appear only when complete (the library writes a temporary
file and renames it), so a run that is stopped, or a worker that dies,
leaves no half-written PNG; a file whose worker died is converted again
elsewhere. The progress goes to standard error; the summary, with every
failure and its reason, to standard output. Exit status: 0 when every
image was converted or up to date, 1 when any failed, 2 for bad arguments.
"""
from __future__ import annotations

import argparse
import dataclasses
import logging
import os
import sys
import time
from typing import Iterable, Optional, TextIO

import pigmo

# The formats the library reads, by the names their files usually carry.
IMAGE_SUFFIXES = frozenset(
    {".png", ".jpg", ".jpeg", ".jpe", ".jfif", ".gif", ".bmp", ".dib", ".tif", ".tiff", ".ico", ".webp"}
)


@dataclasses.dataclass(frozen=True)
class Job:
    source: str
    output: str


@dataclasses.dataclass
class Plan:
    jobs: list[Job]
    up_to_date: int
    # (source, reason) for inputs refused before any conversion.
    refused: list[tuple[str, str]]


def output_path(source_root: str, output_root: str, source: str) -> str:
    relative = os.path.relpath(source, source_root)
    return os.path.join(output_root, os.path.splitext(relative)[0] + ".png")


def _is_newer(output: str, source: str) -> bool:
    try:
        return os.stat(output).st_mtime_ns > os.stat(source).st_mtime_ns
    except OSError:
        return False


def find_images(source_root: str, output_root: str) -> list[str]:
    """Every image file under source_root, sorted; output_root is passed over
    when it lies inside, so that a second run does not take its outputs in."""
    skip = os.path.realpath(output_root)
    found = []
    for folder, subfolders, files in os.walk(source_root):
        subfolders[:] = sorted(d for d in subfolders if os.path.realpath(os.path.join(folder, d)) != skip)
        for name in files:
            if os.path.splitext(name)[1].lower() in IMAGE_SUFFIXES:
                found.append(os.path.join(folder, name))
    return sorted(found)


def plan(source_root: str, output_root: str) -> Plan:
    """The conversions to run: up-to-date outputs are counted and left out,
    and of two inputs with one output (a.jpg and a.png) the first in name
    order is converted and the second refused."""
    result = Plan(jobs=[], up_to_date=0, refused=[])
    claimed: dict[str, str] = {}
    for source in find_images(source_root, output_root):
        output = output_path(source_root, output_root, source)
        if output in claimed:
            result.refused.append((source, f"its output {output} is also that of {claimed[output]}"))
            continue
        claimed[output] = source
        if _is_newer(output, source):
            result.up_to_date += 1
        else:
            result.jobs.append(Job(source, output))
    return result


def convert_one(source: str, output: str, threads: int) -> Optional[str]:
    """Runs on a worker: converts one file. Returns None, or the reason it failed."""
    try:
        os.makedirs(os.path.dirname(output) or ".", exist_ok=True)
    except OSError as error:
        return f"cannot make the folder of {output}: {error.strerror}"
    try:
        pigmo.convert_file(source, output, threads=threads)
    except pigmo.SaveError as error:
        return f"cannot save {output}: {error.reason}"
    except pigmo.Error as error:
        return error.reason
    return None


def _clock(seconds: float) -> str:
    seconds = int(seconds + 0.5)
    return f"{seconds // 3600}:{seconds // 60 % 60:02d}:{seconds % 60:02d}"


class Progress:
    """A bar with the count, the rate and the time left: redrawn in place on
    a terminal, else written as a line at most once a second."""

    WIDTH = 30

    def __init__(self, total: int, stream: TextIO, clock=time.monotonic):
        self.total = total
        self.done = 0
        self.failed = 0
        self.stream = stream
        self.clock = clock
        self.start = clock()
        self.last = None
        self.in_place = stream.isatty()

    def line(self) -> str:
        elapsed = self.clock() - self.start
        rate = self.done / elapsed if elapsed > 0 else 0.0
        left = _clock((self.total - self.done) / rate) if rate > 0 else "?"
        filled = self.WIDTH * self.done // self.total if self.total else self.WIDTH
        bar = "#" * filled + "-" * (self.WIDTH - filled)
        failed = f", {self.failed} failed" if self.failed else ""
        return f"[{bar}] {self.done}/{self.total} files{failed}, {rate:.1f} files/s, {left} left"

    def advance(self, failed: bool) -> None:
        self.done += 1
        self.failed += failed
        now = self.clock()
        if self.in_place or self.done == self.total or self.last is None or now - self.last >= 1.0:
            self.last = now
            end = "\r" if self.in_place and self.done < self.total else "\n"
            self.stream.write(self.line() + end)
            self.stream.flush()


def _cluster(jobs: int):
    import dask
    from dask.distributed import LocalCluster

    # Workers forked from a server that has imported Dask once start in
    # half the time of workers that each start a new interpreter; the
    # settings hold for the whole run, as a dead worker is started again.
    # The workers' sampling profiler, of no use here, costs a file in twelve.
    dask.config.set({
        "distributed.worker.multiprocessing-method": "forkserver",
        "distributed.worker.profile.enabled": False,
    })
    return LocalCluster(
        n_workers=jobs,
        threads_per_worker=1,
        processes=True,
        host="127.0.0.1",
        dashboard_address=None,
        # The library checks an image's size against its limits and reports
        # a shortage as a failure; the workers hold nothing between files.
        memory_limit=0,
        silence_logs=logging.ERROR,
    )


def run(jobs: list[Job], client, threads: int, stream: TextIO) -> list[tuple[str, str]]:
    """Converts the jobs on the client's cluster, its progress written to
    stream; returns (source, reason) for each failure."""
    from dask.distributed import as_completed

    # The rate counts from here: the cluster is up.
    progress = Progress(len(jobs), stream)
    futures = client.map(
        convert_one,
        [job.source for job in jobs],
        [job.output for job in jobs],
        threads=threads,
        pure=False,
    )
    source_of = {future.key: job.source for future, job in zip(futures, jobs)}
    failures = []
    for future in as_completed(futures):
        try:
            reason = future.result()
        except Exception as error:  # a worker lost too often, for one
            reason = f"{type(error).__name__}: {error}"
        if reason is not None:
            failures.append((source_of[future.key], reason))
        progress.advance(reason is not None)
        future.release()
    return failures


def summary(converted: int, up_to_date: int, failures: Iterable[tuple[str, str]]) -> str:
    failures = sorted(failures)
    total = converted + up_to_date + len(failures)
    lines = [f"{total} images: {converted} converted, {up_to_date} up to date, {len(failures)} failed"]
    lines += [f"failed: {source}: {reason}" for source, reason in failures]
    return "\n".join(lines)


def _positive(text: str) -> int:
    value = int(text)
    if value < 1:
        raise argparse.ArgumentTypeError(f"must be at least 1, not {value}")
    return value


def _parser() -> argparse.ArgumentParser:
    parser = argparse.ArgumentParser(
        prog="python3 -m pigmo.batch",
        description="Converts every image under SRC (PNG, JPEG, GIF, BMP, TIFF, ICO, WebP) into a palette PNG "
        "at the same place under DST, as PigmoCmd does, on a Dask cluster. An output newer than its input is "
        "left alone, so a run can be repeated or resumed; outputs appear only when complete.",
        epilog="Exit status: 0 when every image was converted or up to date, 1 when any failed, 2 for bad "
        "arguments. Progress goes to standard error, the summary with every failure to standard output.",
    )
    parser.add_argument("source", metavar="SRC", help="the folder of images, read recursively")
    parser.add_argument("output", metavar="DST", help="the folder of PNGs, made as needed")
    parser.add_argument(
        "--jobs",
        type=_positive,
        default=len(os.sched_getaffinity(0)),
        help="worker processes of the local cluster (default: one per CPU this process may run on, here %(default)s)",
    )
    parser.add_argument(
        "--threads", type=_positive, default=1, help="threads each conversion uses (default: %(default)s)"
    )
    parser.add_argument(
        "--scheduler",
        metavar="tcp://HOST:PORT",
        help="an existing Dask scheduler to run on instead of a local cluster; its workers must see SRC and DST at "
        "the same paths (--jobs does not apply: the cluster has its own workers)",
    )
    return parser


def main(argv: Optional[list[str]] = None) -> int:
    """What `python3 -m pigmo.batch SRC DST` runs: converts every image under
    SRC whose PNG under DST is missing or older, on a local cluster or the
    one --scheduler names; returns 0, 1 when any file failed, 2 for bad
    arguments; an interrupted run exits with 130."""
    arguments = _parser().parse_args(argv)
    if not os.path.isdir(arguments.source):
        print(f"pigmo.batch: {arguments.source}: not a folder", file=sys.stderr)
        return 2
    if os.path.realpath(arguments.source) == os.path.realpath(arguments.output):
        # Each PNG would be replaced by its own conversion.
        print(f"pigmo.batch: {arguments.output}: the output folder must not be the source folder",
              file=sys.stderr)
        return 2
    work = plan(arguments.source, arguments.output)
    failures = list(work.refused)
    if work.jobs:
        from dask.distributed import Client

        if arguments.scheduler:
            with Client(arguments.scheduler) as client:
                failures += run(work.jobs, client, arguments.threads, sys.stderr)
        else:
            with _cluster(arguments.jobs) as cluster, Client(cluster) as client:
                failures += run(work.jobs, client, arguments.threads, sys.stderr)
    converted = len(work.jobs) - (len(failures) - len(work.refused))
    print(summary(converted, work.up_to_date, failures))
    return 1 if failures else 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except KeyboardInterrupt:
        # Outputs already written are complete; the rest are converted by the next run.
        print("pigmo.batch: interrupted", file=sys.stderr)
        sys.exit(130)
