"""Converts every image under a folder into the same tree of palette PNGs, on Dask.

    python3 -m pigmo.batch SRC DST [--jobs N] [--threads T] [--scheduler tcp://HOST:PORT]
                           [--refine N] [--colors N] [--dither X]

Each image SRC/a/b.jpg becomes DST/a/b.png, converted as PigmoCmd converts
it. By default a local cluster runs one worker process per CPU, each
converting one file at a time on one thread, and the work starts as soon
as the first worker is up; --scheduler sends the files to an existing Dask
cluster instead, whose workers must see SRC and DST at the same paths and
have this package installed. The files go to the workers in tasks of up
to eight, smaller toward the end so that the workers finish together.

A run can be repeated or resumed: an output newer than its input is left
alone. Outputs appear only when complete (the library writes a temporary
file and renames it), so a run that is stopped, or a worker that dies,
leaves no half-written PNG; the task of a worker that died is run again
elsewhere, and one that Dask gives up is tried again a file a task. The
progress goes to standard error, by tasks; the summary, with every failure
and its reason, to standard output. Exit status: 0 when every image was
converted or up to date, 1 when any failed (or no worker of the local
cluster started), 2 for bad arguments, 130 when interrupted.
"""
from __future__ import annotations

import argparse
import dataclasses
import logging
import os
import sys
import time
from typing import Iterable, NoReturn, Optional, Sequence, TextIO

import pigmo

# The formats the library reads, by the names their files usually carry.
IMAGE_SUFFIXES = frozenset(
    {".png", ".jpg", ".jpeg", ".jpe", ".jfif", ".gif", ".bmp", ".dib", ".tif", ".tiff", ".ico", ".webp"}
)


@dataclasses.dataclass(frozen=True)
class Job:
    source: str
    output: str


@dataclasses.dataclass(frozen=True)
class Quality:
    """What each conversion takes beyond the specified output, the keywords
    of pigmo.convert_file; the defaults give PigmoCmd's file."""

    refine: int = 0
    max_colors: int = 256
    dither: float = 0.0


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


def convert_one(source: str, output: str, threads: int, quality: Quality = Quality()) -> Optional[str]:
    """Converts one file. Returns None, or the reason it failed."""
    try:
        os.makedirs(os.path.dirname(output) or ".", exist_ok=True)
    except OSError as error:
        return f"cannot make the folder of {output}: {error.strerror}"
    try:
        pigmo.convert_file(source, output, threads=threads, **dataclasses.asdict(quality))
    except pigmo.SaveError as error:
        return f"cannot save {output}: {error.reason}"
    except pigmo.Error as error:
        return error.reason
    return None


def convert_chunk(jobs: Sequence[Job], threads: int, quality: Quality = Quality()) -> list[tuple[int, str]]:
    """Runs on a worker: converts the jobs one after the other, a failure
    stopping none of the others. Returns (index in jobs, reason) for each
    failure, so that what travels back is a few words a failed file."""
    failures = []
    for index, job in enumerate(jobs):
        reason = convert_one(job.source, job.output, threads, quality)
        if reason is not None:
            failures.append((index, reason))
    return failures


# Files a task at the most. A task costs the scheduler's process some 3 ms
# of its CPU, a file some 40 ms of a worker's: a task a file slows a run on
# 15 workers by a third, while past 8 files a task there is nothing more to
# gain, and the progress moves by whole tasks, and a lost worker's task is
# done again whole.
MOST_PER_CHUNK = 8


def chunks(jobs: Sequence[Job], workers: int) -> list[list[Job]]:
    """The jobs cut into tasks in their order, each at most MOST_PER_CHUNK
    and a share of those left (half of an equal share a worker), so that
    the tasks grow smaller toward the end and the workers finish together:
    the last ones are single files."""
    result = []
    start = 0
    while start < len(jobs):
        left = len(jobs) - start
        size = max(1, min(MOST_PER_CHUNK, left // (2 * max(workers, 1))))
        result.append(list(jobs[start:start + size]))
        start += size
    return result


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

    def advance(self, done: int = 1, failed: int = 0) -> None:
        self.done += done
        self.failed += failed
        now = self.clock()
        if self.in_place or self.done == self.total or self.last is None or now - self.last >= 1.0:
            self.last = now
            end = "\r" if self.in_place and self.done < self.total else "\n"
            self.stream.write(self.line() + end)
            self.stream.flush()


def start_fork_server() -> None:
    """Starts the server the local cluster's workers are forked from, with
    Dask and pigmo imported once there, while this process imports Dask
    itself: the two imports, a third of a second each, overlap, and each
    worker starts with both in place."""
    import multiprocessing
    import multiprocessing.forkserver

    # Not pigmo.batch: each worker runs this process's main module again
    # under another name, and warns when it was imported before.
    multiprocessing.set_forkserver_preload(["distributed", "pigmo"])
    multiprocessing.forkserver.ensure_running()


def _cluster():
    """A local cluster of no workers yet: run starts them once the tasks are
    in, so that each takes its first task as it joins."""
    import dask
    from dask.distributed import LocalCluster

    # The workers' sampling profiler, of no use here, costs a file in twelve.
    # Each of the cluster's processes also times its own event loop every
    # 20 ms and samples its CPU and memory twice a second, for diagnostics
    # nobody sees here: a third of a core on 15 workers, taken from the
    # conversions. The settings hold for the whole run, as a dead worker is
    # started again.
    dask.config.set({
        "distributed.worker.multiprocessing-method": "forkserver",
        "distributed.worker.profile.enabled": False,
        "distributed.admin.tick.interval": "1s",
        "distributed.admin.system-monitor.interval": "10s",
    })
    return LocalCluster(
        n_workers=0,
        threads_per_worker=1,
        processes=True,
        host="127.0.0.1",
        dashboard_address=None,
        # The library checks an image's size against its limits and reports
        # a shortage as a failure; the workers hold nothing between files.
        memory_limit=0,
        silence_logs=logging.ERROR,
    )


# How long a run on a local cluster waits for its first worker.
FIRST_WORKER_SECONDS = 120


def _failure_of(error: BaseException) -> str:
    return f"{type(error).__name__}: {error}"


def run(jobs: list[Job], client, threads: int, stream: TextIO, workers: int,
        local_cluster=None, quality: Quality = Quality()) -> list[tuple[str, str]]:
    """Converts the jobs on the client's cluster of about workers threads
    in tasks of a few files, its progress written to stream; returns
    (source, reason) for each failure. A task that fails as a whole (its
    worker lost too often, for one) is tried again a file a task, so that
    only the file that fails is reported. A local_cluster of no workers yet
    is given its workers once the tasks are in; TimeoutError when none of
    them starts within FIRST_WORKER_SECONDS."""
    from dask.distributed import as_completed

    # The rate counts from here: the cluster is starting.
    progress = Progress(len(jobs), stream)
    pending = {}

    def submit(parts: list[list[Job]]) -> list:
        futures = client.map(convert_chunk, parts, threads=threads, quality=quality, pure=False)
        pending.update((future.key, part) for future, part in zip(futures, parts))
        return futures

    tasks = as_completed(submit(chunks(jobs, workers)))
    if local_cluster is not None:
        local_cluster.scale(workers)
        # The tasks wait for workers without a limit: a local cluster none
        # of whose workers starts would hold the run here for good.
        client.wait_for_workers(1, timeout=FIRST_WORKER_SECONDS)
    failures = []
    for future in tasks:
        part = pending.pop(future.key)
        try:
            failed = [(part[index].source, reason) for index, reason in future.result()]
        except Exception as error:
            failed = None if len(part) > 1 else [(part[0].source, _failure_of(error))]
        future.release()
        if failed is None:
            for single in submit([[job] for job in part]):
                tasks.add(single)
            continue
        failures += failed
        progress.advance(len(part), len(failed))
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


def _whole_within(least: int, most: int):
    def whole(text: str) -> int:
        value = int(text)
        if not least <= value <= most:
            raise argparse.ArgumentTypeError(f"must be {least} to {most}, not {value}")
        return value
    return whole


def _share(text: str) -> float:
    value = float(text)
    if not 0.0 <= value <= 1.0:
        raise argparse.ArgumentTypeError(f"must be 0 to 1, not {text}")
    return value


def _parser() -> argparse.ArgumentParser:
    parser = argparse.ArgumentParser(
        prog="python3 -m pigmo.batch",
        description="Converts every image under SRC (PNG, JPEG, GIF, BMP, TIFF, ICO, WebP) into a palette PNG "
        "at the same place under DST, as PigmoCmd does, on a Dask cluster. An output newer than its input is "
        "left alone, so a run can be repeated or resumed; outputs appear only when complete.",
        epilog="The files go to the workers in tasks of up to eight, fewer toward the end; on the local cluster "
        "the work starts with the first worker up. Exit status: 0 when every image was converted or up to date, "
        "1 when any failed or no worker of the local cluster started, 2 for bad arguments, 130 when interrupted. "
        "Progress goes to standard error, the summary with every failure to standard output.",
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
        "--refine", type=_whole_within(0, 64), default=0, metavar="N",
        help="passes that move the palette toward each image's own colours, 0 to 64; 8 is recommended "
        "(default: %(default)s, the specified palette)",
    )
    parser.add_argument(
        "--colors", type=_whole_within(2, 256), default=256, metavar="N",
        help="palette entries at most, the transparent one included, 2 to 256 (default: %(default)s)",
    )
    parser.add_argument(
        "--dither", type=_share, default=0.0, metavar="X",
        help="share of each pixel's error passed on to its neighbours, 0 to 1 (default: %(default)s, none)",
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
    one --scheduler names; returns 0, 1 when any file failed (or no worker
    of the local cluster started), 2 for bad arguments."""
    arguments = _parser().parse_args(argv)
    quality = Quality(arguments.refine, arguments.colors, arguments.dither)
    if not os.path.isdir(arguments.source):
        print(f"pigmo.batch: {arguments.source}: not a folder", file=sys.stderr)
        return 2
    if os.path.realpath(arguments.source) == os.path.realpath(arguments.output):
        # Each PNG would be replaced by its own conversion.
        print(f"pigmo.batch: {arguments.output}: the output folder must not be the source folder",
              file=sys.stderr)
        return 2
    if not arguments.scheduler:
        start_fork_server()
    work = plan(arguments.source, arguments.output)
    failures = list(work.refused)
    if work.jobs:
        from dask.distributed import Client

        if arguments.scheduler:
            with Client(arguments.scheduler) as client:
                workers = sum(client.nthreads().values())
                failures += run(work.jobs, client, arguments.threads, sys.stderr, workers, quality=quality)
        else:
            with _cluster() as cluster, Client(cluster) as client:
                try:
                    failures += run(work.jobs, client, arguments.threads, sys.stderr, arguments.jobs,
                                    local_cluster=cluster, quality=quality)
                except TimeoutError:
                    print(f"pigmo.batch: no worker of the local cluster started in {FIRST_WORKER_SECONDS} s",
                          file=sys.stderr)
                    return 1
    converted = len(work.jobs) - (len(failures) - len(work.refused))
    print(summary(converted, work.up_to_date, failures))
    return 1 if failures else 0


def command() -> NoReturn:
    """Runs main and leaves the process with its status. An interrupted run
    exits with 130: the outputs already written are complete, the others
    are converted by the next run. The interpreter's own teardown is
    skipped: for Dask's modules it takes a tenth of a second and does
    nothing once the cluster is closed and the streams are flushed."""
    try:
        status = main()
    except KeyboardInterrupt:
        print("pigmo.batch: interrupted", file=sys.stderr)
        status = 130
    try:
        sys.stdout.flush()
        sys.stderr.flush()
    except (OSError, ValueError):
        # What the interpreter returns when it cannot flush its streams.
        status = status or 120
    os._exit(status)


if __name__ == "__main__":
    # The module's own copy under its name, not this one as __main__: the
    # functions the workers run are then sent by their name in pigmo.batch,
    # which every worker imports, not whole as functions of __main__ are.
    from pigmo.batch import command as _command

    _command()
