"""Converts every image under a folder into the same tree of palette PNGs, on Dask.

    python3 -m pigmo.batch SRC DST [--jobs N] [--threads T] [--keep-extension] [--report FILE]
                           [--scheduler tcp://HOST:PORT [--connect-timeout S]]
                           [--refine N] [--colors N] [--dither X]

Each image SRC/a/b.jpg becomes DST/a/b.png (b.jpg.png with
--keep-extension), converted as PigmoCmd converts it. Inputs whose outputs
would be one file (a.jpg and a.png) are all refused, each naming the
others. Only regular files and links to them are read; FIFOs, devices,
sockets and links to folders are reported as skipped, and a folder or file
that cannot be read is a failure. SRC and DST are made absolute here, and
files are named by their absolute paths.

By default a local cluster runs one worker process per CPU, each
converting one file at a time on one thread, and the work starts as soon
as the first worker is up; --scheduler sends the files to an existing Dask
cluster instead, whose workers must see SRC and DST at the same paths and
have this package installed: one task checks that they do before the work
starts. The files go to the workers in tasks of up to eight, smaller
toward the end so that the workers finish together.

A run can be repeated or resumed: an output newer than its input is left
alone. Outputs appear only when complete (the library writes an unnamed
file and names it when done), so a run that is stopped, or a worker that
dies, leaves no half-written PNG; the task of a worker that died is run
again elsewhere, and one that Dask gives up is tried again a file a task.
Ctrl-C or SIGTERM stops the work (the local cluster's workers, or this
run's tasks on an existing cluster) and prints what was done. The progress
goes to standard error, by tasks; the summary, with every failure and its
reason, to standard output; --report FILE gets a JSON object a line for
each file as its outcome is known. Exit status: 0 when every image was
converted or up to date, 1 when any failed (or no worker of the local
cluster started), 2 for bad arguments, a scheduler that cannot be reached
or workers that cannot see the folders, 130 when interrupted.
"""
from __future__ import annotations

import argparse
import codecs
import contextlib
import dataclasses
import json
import logging
import os
import signal
import stat
import sys
import time
from typing import NoReturn, Optional, Sequence, TextIO

import pigmo
from pigmo import _pigmo

# The formats the library reads, by the names their files usually carry.
IMAGE_SUFFIXES = frozenset(_pigmo.IMAGE_SUFFIXES)

# What became of a file, as the report spells it.
CONVERTED = "converted"
UP_TO_DATE = "up to date"
FAILED = "failed"
SKIPPED = "skipped"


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


@dataclasses.dataclass(frozen=True)
class Outcome:
    source: str
    # None for what has no output of its own: a folder, a skipped entry.
    output: Optional[str]
    status: str
    reason: Optional[str] = None
    # The worker's time on the file; 0 for what was decided without it.
    seconds: float = 0.0
    # A folder that could not be listed, not a file.
    folder: bool = False


@dataclasses.dataclass
class Plan:
    jobs: list[Job]
    # Files and folders decided before any conversion: up to date,
    # unreadable, skipped, or inputs that share an output.
    settled: list[Outcome]


def output_path(source_root: str, output_root: str, source: str, keep_extension: bool = False) -> str:
    relative = os.path.relpath(source, source_root)
    return os.path.join(output_root, (relative if keep_extension else os.path.splitext(relative)[0]) + ".png")


def _is_newer(output: str, source: str) -> bool:
    try:
        made = os.stat(output)
        return stat.S_ISREG(made.st_mode) and made.st_mtime_ns > os.stat(source).st_mtime_ns
    except OSError:
        return False


def _is_image_name(name: str) -> bool:
    return os.path.splitext(name)[1].lower() in IMAGE_SUFFIXES


_KINDS = {stat.S_IFIFO: "a FIFO", stat.S_IFSOCK: "a socket", stat.S_IFCHR: "a character device",
          stat.S_IFBLK: "a block device"}


def _not_regular(mode: int) -> str:
    """Why an entry of this mode is passed over: only regular files are
    opened, since reading a FIFO or a device may never end."""
    if stat.S_ISDIR(mode):
        return "a link to a folder, not followed"
    return f"not a regular file but {_KINDS.get(stat.S_IFMT(mode), 'of another kind')}"


def _folder_entries(folder: str) -> tuple[list[os.DirEntry], Optional[str]]:
    """The folder's entries in name order, or the reason they cannot be listed."""
    try:
        with os.scandir(folder) as listing:
            return sorted(listing, key=lambda entry: entry.name), None
    except OSError as error:
        return [], f"cannot read the folder: {error.strerror}"


def find_images(source_root: str, output_root: str) -> tuple[list[str], list[Outcome]]:
    """Every regular file (or link to one) under source_root with an image's
    name, sorted, and the outcomes of what cannot be taken: folders that
    cannot be read (failed), other kinds of entries with an image's name and
    links to folders (skipped). output_root is passed over when it lies
    inside, so that a second run does not take its outputs in; other
    entries without an image's name are not images and not named."""
    try:
        made = os.stat(output_root)
        skip = (made.st_dev, made.st_ino)
    except OSError:
        skip = None
    images, settled = [], []
    folders = [source_root]
    while folders:
        folder = folders.pop()
        entries, reason = _folder_entries(folder)
        if reason is not None:
            settled.append(Outcome(folder, None, FAILED, reason, folder=True))
        for entry in entries:
            image = _is_image_name(entry.name)
            try:
                if entry.is_dir(follow_symlinks=False):
                    itself = entry.stat(follow_symlinks=False)
                    if (itself.st_dev, itself.st_ino) != skip:
                        folders.append(entry.path)
                    continue
                if not (image or entry.is_symlink()):
                    continue
                mode = entry.stat().st_mode
            except OSError:
                # A broken link, or the entry of a folder that may be listed
                # but not searched: its conversion says why it cannot be
                # read, in PigmoCmd's words.
                if image:
                    images.append(entry.path)
                continue
            if stat.S_ISREG(mode):
                if image:
                    images.append(entry.path)
            elif image or stat.S_ISDIR(mode):
                settled.append(Outcome(entry.path, None, SKIPPED, _not_regular(mode)))
    return sorted(images), settled


def plan(source_root: str, output_root: str, keep_extension: bool = False) -> Plan:
    """The conversions to run: up-to-date outputs are counted and left out,
    and inputs that would share an output (a.jpg and a.png, without
    keep_extension) are all refused, each naming the others, since
    converting one would leave the others to overwrite it or be lost."""
    images, settled = find_images(source_root, output_root)
    sharing: dict[str, list[str]] = {}
    for source in images:
        sharing.setdefault(output_path(source_root, output_root, source, keep_extension), []).append(source)
    jobs = []
    for output, sources in sharing.items():
        if len(sources) > 1:
            for source in sources:
                others = ", ".join(other for other in sources if other != source)
                settled.append(Outcome(source, output, FAILED, f"its output {output} would also be that of "
                                       f"{others} (--keep-extension keeps them apart)"))
        elif _is_newer(output, sources[0]):
            settled.append(Outcome(sources[0], output, UP_TO_DATE))
        else:
            jobs.append(Job(sources[0], output))
    return Plan(jobs=jobs, settled=settled)


def convert_one(source: str, output: str, threads: int, quality: Quality = Quality()) -> tuple[str, Optional[str]]:
    """Converts one file. Returns its status and, unless converted, the
    reason. A source that is no longer a regular file is not opened, as
    when the tree was planned."""
    try:
        mode = os.stat(source).st_mode
        if not stat.S_ISREG(mode):
            return SKIPPED, _not_regular(mode)
    except OSError:
        pass  # the library says why it cannot read it, in PigmoCmd's words
    try:
        os.makedirs(os.path.dirname(output) or ".", exist_ok=True)
    except OSError as error:
        return FAILED, f"cannot make the folder of {output}: {error.strerror}"
    try:
        pigmo.convert_file(source, output, threads=threads, **dataclasses.asdict(quality))
    except pigmo.SaveError as error:
        return FAILED, f"cannot save {output}: {error.reason}"
    except pigmo.Error as error:
        return FAILED, error.reason
    return CONVERTED, None


def convert_chunk(jobs: Sequence[Job], threads: int,
                  quality: Quality = Quality()) -> list[tuple[str, Optional[str], float]]:
    """Runs on a worker: converts the jobs one after the other, a failure
    stopping none of the others. Returns (status, reason, seconds) for each
    job, so that what travels back is a few words a file."""
    results = []
    for job in jobs:
        start = time.perf_counter()
        status, reason = convert_one(job.source, job.output, threads, quality)
        results.append((status, reason, time.perf_counter() - start))
    return results


def check_folders(source_root: str, output_root: str, sample: Optional[str]) -> Optional[str]:
    """Runs on a worker of an existing cluster before the work: None when it
    sees both folders and sample, a file the client sees under SRC, else why
    not. A worker on another machine may have no such folders, or folders of
    those names that are not the client's."""
    from distributed import get_worker

    where = f"on the worker at {get_worker().address}"
    if not os.path.isdir(source_root):
        return f"workers cannot see SRC {source_root}: no such folder {where}"
    if sample is not None and not os.path.exists(sample):
        return f"workers cannot see SRC {source_root}: no {sample} {where}"
    if not os.path.isdir(output_root):
        return f"workers cannot see DST {output_root}: no such folder {where}"
    return None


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

    def stop(self) -> None:
        """Ends a bar drawn in place, so that what follows starts a line."""
        if self.in_place and self.last is not None and self.done < self.total:
            self.stream.write("\n")
            self.stream.flush()


class Tally:
    """The outcome of every file and folder, counted for the summary and
    written to the report, if any, as each is known: a JSON object a line,
    flushed, so that the report of a stopped run holds what it did."""

    def __init__(self, report: Optional[TextIO] = None):
        self.report = report
        self.counts = {CONVERTED: 0, UP_TO_DATE: 0, FAILED: 0, SKIPPED: 0}
        self.folders_failed = 0
        self.failed: list[tuple[str, str]] = []
        self.skipped: list[tuple[str, str]] = []
        # The conversions planned and not done yet, which an interrupted
        # run counts as not converted.
        self.left = 0

    def add(self, outcome: Outcome) -> None:
        if outcome.folder:
            self.folders_failed += 1
        else:
            self.counts[outcome.status] += 1
        if outcome.status == FAILED:
            self.failed.append((outcome.source, outcome.reason))
        elif outcome.status == SKIPPED:
            self.skipped.append((outcome.source, outcome.reason))
        if self.report is not None:
            # ASCII, with the surrogate escapes of names that were not valid
            # in the file system's encoding, which json.loads gives back.
            self.report.write(json.dumps({"input": outcome.source, "output": outcome.output,
                                          "status": outcome.status, "reason": outcome.reason,
                                          "seconds": round(outcome.seconds, 6)}) + "\n")
            self.report.flush()

    def finish(self, outcome: Outcome) -> None:
        """Adds the outcome of a planned conversion."""
        self.left -= 1
        self.add(outcome)

    def summary(self, interrupted: bool = False) -> str:
        counts = self.counts
        images = counts[CONVERTED] + counts[UP_TO_DATE] + counts[FAILED]
        line = (f"{images} images: {counts[CONVERTED]} converted, {counts[UP_TO_DATE]} up to date, "
                f"{counts[FAILED]} failed")
        if self.folders_failed:
            line += f", {self.folders_failed} folder{'' if self.folders_failed == 1 else 's'} not read"
        if counts[SKIPPED]:
            line += f", {counts[SKIPPED]} skipped"
        if interrupted:
            line = f"interrupted: {line}, {self.left} not converted"
        lines = [line]
        lines += [f"failed: {source}: {reason}" for source, reason in sorted(self.failed)]
        lines += [f"skipped: {source}: {reason}" for source, reason in sorted(self.skipped)]
        return "\n".join(lines)


def start_fork_server() -> None:
    """Starts the server the local cluster's workers are forked from, with
    Dask and pigmo imported once there, while this process imports Dask
    itself: the two imports, a third of a second each, overlap, and each
    worker starts with both in place. The server and its workers ignore
    SIGINT, as a Ctrl-C at the terminal reaches them all: this process
    stops them, once the run is wound up."""
    import multiprocessing
    import multiprocessing.forkserver

    # Not pigmo.batch: each worker runs this process's main module again
    # under another name, and warns when it was imported before.
    multiprocessing.set_forkserver_preload(["distributed", "pigmo"])
    # An ignored signal stays ignored in the server that is started now,
    # which hands that on to every worker it forks.
    handler = signal.signal(signal.SIGINT, signal.SIG_IGN)
    try:
        multiprocessing.forkserver.ensure_running()
    finally:
        signal.signal(signal.SIGINT, handler)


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


class _Interruption:
    """SIGINT and SIGTERM, the first of them, interrupt the run where it
    stands, as KeyboardInterrupt, unless held: then once the hold ends. Any
    that follow are ignored, so that the run's winding up (the tasks
    cancelled, the workers stopped, the summary) is not cut short."""

    def __init__(self):
        self.holding = False
        self.pending = False

    def take_signals(self) -> None:
        for number in (signal.SIGINT, signal.SIGTERM):
            signal.signal(number, self._interrupt)

    def _interrupt(self, number, frame) -> None:
        for each in (signal.SIGINT, signal.SIGTERM):
            signal.signal(each, signal.SIG_IGN)
        if self.holding:
            self.pending = True
        else:
            raise KeyboardInterrupt

    @contextlib.contextmanager
    def held(self):
        """The outcomes of a task are counted and reported together, so
        that an interrupted run's summary and report tell the same. (The
        signals cannot simply be blocked: another thread would take them.)"""
        self.holding = True
        try:
            yield
        finally:
            self.holding = False
        if self.pending:
            self.pending = False
            raise KeyboardInterrupt


_interruption = _Interruption()


def run(jobs: list[Job], client, threads: int, stream: TextIO, workers: int, tally: Tally,
        local_cluster=None, quality: Quality = Quality()) -> None:
    """Converts the jobs on the client's cluster of about workers threads
    in tasks of a few files, its progress written to stream and each file's
    outcome given to tally. A task that fails as a whole (its worker lost
    too often, for one) is tried again a file a task, so that only the file
    that fails is reported. A local_cluster of no workers yet is given its
    workers once the tasks are in; TimeoutError when none of them starts
    within FIRST_WORKER_SECONDS. Interrupted, it cancels the tasks not done
    before it lets the interruption go on."""
    from dask.distributed import as_completed

    # The rate counts from here: the cluster is starting.
    progress = Progress(len(jobs), stream)
    pending = {}

    def submit(parts: list[list[Job]]) -> list:
        futures = client.map(convert_chunk, parts, threads=threads, quality=quality, pure=False)
        pending.update((future.key, (future, part)) for future, part in zip(futures, parts))
        return futures

    try:
        tasks = as_completed(submit(chunks(jobs, workers)))
        if local_cluster is not None:
            local_cluster.scale(workers)
            # The tasks wait for workers without a limit: a local cluster none
            # of whose workers starts would hold the run here for good.
            client.wait_for_workers(1, timeout=FIRST_WORKER_SECONDS)
        for future in tasks:
            _, part = pending.pop(future.key)
            try:
                results = future.result()
            except Exception as error:
                if len(part) > 1:
                    future.release()
                    for single in submit([[job] for job in part]):
                        tasks.add(single)
                    continue
                results = [(FAILED, _failure_of(error), 0.0)]
            future.release()
            with _interruption.held():
                for job, (status, reason, seconds) in zip(part, results):
                    tally.finish(Outcome(job.source, job.output, status, reason, seconds))
                progress.advance(len(part), sum(status == FAILED for status, _, _ in results))
    except KeyboardInterrupt:
        progress.stop()
        # What is not running yet never starts; a task a worker has begun
        # ends its files on an existing cluster, complete, while a local
        # cluster's workers are stopped with it.
        client.cancel([future for future, _ in pending.values()], force=True)
        raise


def _positive(text: str) -> int:
    value = int(text)
    if value < 1:
        raise argparse.ArgumentTypeError(f"must be at least 1, not {value}")
    return value


def _seconds(text: str) -> float:
    value = float(text)
    if not value > 0:
        raise argparse.ArgumentTypeError(f"must be more than 0, not {text}")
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
        "the work starts with the first worker up. Only regular files and links to them are read; other "
        "entries with an image's name are reported as skipped. Ctrl-C or SIGTERM stops the work and prints "
        "what was done. Exit status: 0 when every image was converted or up to date, 1 when any failed or no "
        "worker of the local cluster started, 2 for bad arguments, an unreachable scheduler or workers that "
        "cannot see SRC or DST, 130 when interrupted. Progress goes to standard error, the summary with every "
        "failure to standard output.",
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
        "--keep-extension",
        action="store_true",
        help="name each output after its whole input name, a/b.jpg as a/b.jpg.png, so that a/b.jpg and a/b.png "
        "both convert (without it, inputs that would share an output are refused)",
    )
    parser.add_argument(
        "--report",
        metavar="FILE",
        help="write a JSON object a line for each file, as its outcome is known: input, output, status "
        "(converted, up to date, failed, skipped), reason and the worker's seconds",
    )
    parser.add_argument(
        "--scheduler",
        metavar="tcp://HOST:PORT",
        help="an existing Dask scheduler to run on instead of a local cluster; its workers must see SRC and DST at "
        "the same paths (--jobs does not apply: the cluster has its own workers)",
    )
    parser.add_argument(
        "--connect-timeout",
        metavar="SECONDS",
        type=_seconds,
        default=10.0,
        help="how long to try to reach the scheduler (default: %(default)g)",
    )
    return parser


def _on_scheduler(arguments, work: Plan, quality: Quality, tally: Tally) -> Optional[str]:
    """Runs the work on the cluster of arguments.scheduler once a worker has
    shown that it sees the folders: None, or the line that says why the
    work cannot start there."""
    from dask.distributed import Client

    try:
        client = Client(arguments.scheduler, timeout=arguments.connect_timeout)
    except (OSError, ValueError) as error:
        return f"cannot reach the scheduler {arguments.scheduler}: {error}"
    with client:
        # Made here, where it is sure to be the client's DST, so that a
        # worker that sees no such folder does not see this one.
        try:
            os.makedirs(arguments.output, exist_ok=True)
        except OSError as error:
            return f"cannot make DST {arguments.output}: {error.strerror}"
        sample = next((job.source for job in work.jobs if os.path.exists(job.source)), None)
        check = client.submit(check_folders, arguments.source, arguments.output, sample, pure=False)
        try:
            refusal = check.result()
        except Exception as error:
            refusal = f"workers cannot run the batch: {_failure_of(error)}"
        if refusal is not None:
            return refusal
        workers = sum(client.nthreads().values())
        run(work.jobs, client, arguments.threads, sys.stderr, workers, tally, quality=quality)
    return None


def _on_local_cluster(arguments, work: Plan, quality: Quality, tally: Tally) -> Optional[str]:
    """Runs the work on a local cluster of arguments.jobs workers: None, or
    the line that says why it did not start."""
    from dask.distributed import Client

    with _cluster() as cluster, Client(cluster) as client:
        try:
            run(work.jobs, client, arguments.threads, sys.stderr, arguments.jobs, tally, local_cluster=cluster,
                quality=quality)
        except TimeoutError:
            return f"no worker of the local cluster started in {FIRST_WORKER_SECONDS} s"
        except KeyboardInterrupt:
            _stop_workers(cluster)
            raise
    return None


def _stop_workers(cluster) -> None:
    """Ends the local cluster's worker processes at once, each with SIGTERM,
    so that none goes on with its files once the summary is out. The file a
    worker is writing is dropped whole (the library holds SIGTERM while it
    names a finished one); each worker's nanny is told first not to start
    it again."""
    for nanny in list(cluster.workers.values()):
        nanny.close_gracefully()
        pid = nanny.pid
        if pid:
            try:
                os.kill(pid, signal.SIGTERM)
            except ProcessLookupError:
                pass


def _open_report(path: Optional[str]) -> tuple[Optional[TextIO], Optional[str]]:
    if path is None:
        return None, None
    try:
        return open(path, "w", encoding="ascii"), None
    except OSError as error:
        return None, f"{path}: cannot write the report: {error.strerror}"


def main(argv: Optional[list[str]] = None) -> int:
    """What `python3 -m pigmo.batch SRC DST` runs: converts every image under
    SRC whose PNG under DST is missing or older, on a local cluster or the
    one --scheduler names; returns 0, 1 when any file failed (or no worker
    of the local cluster started), 2 for bad arguments, a scheduler out of
    reach or workers that cannot see the folders, 130 when interrupted by
    SIGINT or SIGTERM, after the summary of what was done."""
    arguments = _parser().parse_args(argv)
    if not os.path.isdir(arguments.source):
        print(f"pigmo.batch: {arguments.source}: not a folder", file=sys.stderr)
        return 2
    # The workers' working folders are not this one, and may be on other
    # machines.
    arguments.source = os.path.abspath(arguments.source)
    arguments.output = os.path.abspath(arguments.output)
    if os.path.realpath(arguments.source) == os.path.realpath(arguments.output):
        # Each PNG would be replaced by its own conversion.
        print(f"pigmo.batch: {arguments.output}: the output folder must not be the source folder",
              file=sys.stderr)
        return 2
    report, refusal = _open_report(arguments.report)
    if refusal is not None:
        print(f"pigmo.batch: {refusal}", file=sys.stderr)
        return 2
    tally = Tally(report)
    quality = Quality(arguments.refine, arguments.colors, arguments.dither)
    interrupted = False
    _interruption.take_signals()
    try:
        if not arguments.scheduler:
            start_fork_server()
        work = plan(arguments.source, arguments.output, arguments.keep_extension)
        with _interruption.held():
            tally.left = len(work.jobs)
            for outcome in work.settled:
                tally.add(outcome)
        if work.jobs:
            way = _on_scheduler if arguments.scheduler else _on_local_cluster
            refusal = way(arguments, work, quality, tally)
            if refusal is not None:
                print(f"pigmo.batch: {refusal}", file=sys.stderr)
                return 2 if arguments.scheduler else 1
    except KeyboardInterrupt:
        interrupted = True
    finally:
        if report is not None:
            report.close()
    print(tally.summary(interrupted))
    if interrupted:
        return 130
    return 1 if tally.counts[FAILED] or tally.folders_failed else 0


def _name_bytes(error: UnicodeEncodeError) -> tuple[object, int]:
    """A name's bytes that were not valid in the file system's encoding go
    out as they were read, from their surrogate escapes; another character
    the stream cannot carry, as a backslash escape."""
    character = error.object[error.start]
    if "\udc80" <= character <= "\udcff":
        return bytes([ord(character) - 0xDC00]), error.start + 1
    return codecs.backslashreplace_errors(UnicodeEncodeError(
        error.encoding, error.object, error.start, error.start + 1, error.reason))


codecs.register_error("pigmo.batch.names", _name_bytes)


def command() -> NoReturn:
    """Runs main and leaves the process with its status. The standard
    streams take any name, so that neither the summary nor a message is lost
    to a name the stream's encoding cannot carry. An interruption before
    main takes over the signals exits with 130 too. The interpreter's own
    teardown is skipped: for Dask's modules it takes a tenth of a second and
    does nothing once the cluster is closed and the streams are flushed."""
    try:
        for stream in (sys.stdout, sys.stderr):
            if hasattr(stream, "reconfigure"):
                stream.reconfigure(errors="pigmo.batch.names")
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
