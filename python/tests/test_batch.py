"""python3 -m pigmo.batch on real Dask clusters: a local one of two worker
processes, and a scheduler with two workers started here on loopback."""
import json
import os
import re
import subprocess
import sys
import time

import psutil
import pytest
from PIL import Image

from conftest import gradient, noise, pigmo_cmd_reason, run_pigmo_cmd

FOLDERS = ["", "a", "a/b", "c/d/e"]
FORMATS = [("png", "RGBA"), ("png", "RGB"), ("jpg", "RGB"), ("bmp", "RGB"), ("tif", "RGBA"), ("gif", "P"),
           ("webp", "RGBA")]


def make_tree(root, count, height, width):
    """count images in nested folders, in every format the batch reads, each different."""
    sources = []
    for i in range(count):
        extension, mode = FORMATS[i % len(FORMATS)]
        folder = root / FOLDERS[i % len(FOLDERS)]
        folder.mkdir(parents=True, exist_ok=True)
        pixels = noise(height, width, seed=100 + i) // 2 + gradient(height, width) // 2
        image = Image.fromarray(pixels, "RGBA")
        image = image.convert(mode) if mode != "P" else image.convert("RGB").quantize(64)
        source = folder / f"image{i:02d}.{extension}"
        image.save(source, **({"lossless": True} if extension == "webp" else {}))
        sources.append(source)
    return sources


def output_of(source_root, output_root, source):
    return output_root / source.relative_to(source_root).with_suffix(".png")


def run_batch(source_root, output_root, *options, background=False, env=None):
    command = [sys.executable, "-m", "pigmo.batch", str(source_root), str(output_root), *options]
    env = dict(os.environ, **(env or {}))
    if background:
        return subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=env)
    return subprocess.run(command, capture_output=True, text=True, timeout=300, env=env)


def files_under(root):
    return sorted(p.relative_to(root) for p in root.rglob("*") if not p.is_dir())


def assert_outputs_equal_pigmo_cmds(tmp_path, source_root, output_root, sources):
    """Every output is PigmoCmd's file, byte for byte, and nothing else is there."""
    assert files_under(output_root) == sorted(output_of(source_root, output_root, s).relative_to(output_root)
                                              for s in sources)
    expected = tmp_path / "expected.png"
    for source in sources:
        assert run_pigmo_cmd(source, expected).returncode == 0
        assert output_of(source_root, output_root, source).read_bytes() == expected.read_bytes(), source


def test_local_cluster_converts_resumes_and_reports_failures(tmp_path):
    source_root, output_root = tmp_path / "in", tmp_path / "out"
    sources = make_tree(source_root, 40, 24, 32)
    broken = source_root / "a" / "broken.png"
    broken.write_bytes(sources[0].read_bytes()[:200])
    reason = pigmo_cmd_reason(broken, tmp_path / "broken-out.png")
    (source_root / "c" / "notes.txt").write_text("not an image")

    run = run_batch(source_root, output_root, "--jobs", "2")
    assert run.returncode == 1, run
    assert run.stdout.splitlines() == ["41 images: 40 converted, 0 up to date, 1 failed", f"failed: {broken}: {reason}"]
    last = run.stderr.strip().splitlines()[-1]
    assert re.fullmatch(r"\[#{30}\] 41/41 files, 1 failed, [0-9.]+ files/s, 0:00:00 left", last), run.stderr
    assert_outputs_equal_pigmo_cmds(tmp_path, source_root, output_root, sources)

    # Again: only the output made older than its input is converted. (An
    # input dated in the future would still be newer than its new output
    # when the run takes less than the step.)
    touched = sources[7]
    earlier = touched.stat().st_mtime_ns - 10**9
    os.utime(output_of(source_root, output_root, touched), ns=(earlier, earlier))
    times = {s: output_of(source_root, output_root, s).stat().st_mtime_ns for s in sources}
    run = run_batch(source_root, output_root, "--jobs", "2")
    assert run.returncode == 1, run
    assert run.stdout.splitlines() == ["41 images: 1 converted, 39 up to date, 1 failed", f"failed: {broken}: {reason}"]
    for source in sources:
        changed = output_of(source_root, output_root, source).stat().st_mtime_ns != times[source]
        assert changed == (source == touched), source

    broken.unlink()
    run = run_batch(source_root, output_root, "--jobs", "2")
    assert (run.returncode, run.stdout) == (0, "40 images: 0 converted, 40 up to date, 0 failed\n"), run


def _worker_processes(batch):
    """The local cluster's worker processes: the children of the batch's fork server."""
    servers = [child for child in psutil.Process(batch.pid).children()
               if any("forkserver" in part for part in child.cmdline())]
    assert len(servers) == 1, servers
    return servers[0].children()


# Dask gives a task up when its worker was lost more than allowed-failures
# times: at 0, the task the killed worker held fails at once, and its files
# are converted again one a task.
@pytest.mark.parametrize("allowed_failures", [None, "0"])
def test_a_worker_killed_in_the_middle_loses_no_file_and_leaves_no_partial_one(tmp_path, allowed_failures):
    source_root, output_root = tmp_path / "in", tmp_path / "out"
    sources = make_tree(source_root, 40, 600, 800)
    env = {"DASK_DISTRIBUTED__SCHEDULER__ALLOWED_FAILURES": allowed_failures} if allowed_failures else None
    batch = run_batch(source_root, output_root, "--jobs", "2", background=True, env=env)
    try:
        deadline = time.monotonic() + 120
        while not (output_root.exists() and files_under(output_root)) and batch.poll() is None:
            assert time.monotonic() < deadline, "no output appeared"
            time.sleep(0.01)
        workers = _worker_processes(batch)
        assert len(workers) == 2, workers
        workers[0].kill()
        stdout, stderr = batch.communicate(timeout=300)
    finally:
        if batch.poll() is None:
            batch.kill()
            batch.wait()
    assert batch.returncode == 0, (stdout, stderr)
    assert stdout == "40 images: 40 converted, 0 up to date, 0 failed\n"
    assert_outputs_equal_pigmo_cmds(tmp_path, source_root, output_root, sources)


@pytest.fixture
def scheduler(tmp_path):
    """A dask-scheduler and two dask-workers on loopback; yields the scheduler's address."""
    address_file = tmp_path / "scheduler.json"
    quiet = {"stdout": subprocess.DEVNULL, "stderr": subprocess.DEVNULL, "start_new_session": True}
    processes = [subprocess.Popen(["dask-scheduler", "--host", "127.0.0.1", "--port", "0", "--no-dashboard",
                                   "--scheduler-file", str(address_file)], **quiet)]
    try:
        deadline = time.monotonic() + 60
        while not address_file.exists() or not address_file.read_text().strip():
            assert time.monotonic() < deadline and processes[0].poll() is None, "the scheduler did not start"
            time.sleep(0.05)
        address = json.loads(address_file.read_text())["address"]
        for _ in range(2):
            processes.append(subprocess.Popen(["dask-worker", address, "--host", "127.0.0.1", "--nthreads", "1",
                                               "--no-dashboard", "--memory-limit", "0"], **quiet))
        from dask.distributed import Client

        with Client(address, timeout=60) as client:
            client.wait_for_workers(2, timeout=60)
        yield address
    finally:
        for process in reversed(processes):
            process.terminate()
        for process in reversed(processes):
            try:
                process.wait(timeout=30)
            except subprocess.TimeoutExpired:
                os.killpg(process.pid, 9)
                process.wait()


def test_an_existing_cluster_given_by_its_scheduler(tmp_path, scheduler):
    source_root, output_root = tmp_path / "in", tmp_path / "out"
    sources = make_tree(source_root, 12, 20, 30)
    run = run_batch(source_root, output_root, "--scheduler", scheduler, "--threads", "2")
    assert (run.returncode, run.stdout) == (0, "12 images: 12 converted, 0 up to date, 0 failed\n"), run
    assert_outputs_equal_pigmo_cmds(tmp_path, source_root, output_root, sources)


def test_two_inputs_with_one_output_and_bad_arguments(tmp_path):
    source_root, output_root = tmp_path / "in", tmp_path / "out"
    source_root.mkdir()
    first, second = source_root / "x.bmp", source_root / "x.png"
    for path in (first, second):
        Image.fromarray(noise(4, 4, channels=3)).save(path)
    run = run_batch(source_root, output_root, "--jobs", "1")
    assert run.returncode == 1, run
    assert run.stdout.splitlines()[1] == f"failed: {second}: its output {output_root / 'x.png'} is also that of {first}"
    assert files_under(output_root) == [output_of(source_root, output_root, first).relative_to(output_root)]

    for options in (["--jobs", "0"], ["--threads", "x"]):
        assert run_batch(source_root, output_root, *options).returncode == 2
    run = run_batch(tmp_path / "none", output_root)
    assert (run.returncode, run.stderr) == (2, f"pigmo.batch: {tmp_path / 'none'}: not a folder\n")
    before = second.read_bytes()
    run = run_batch(source_root, source_root / ".")
    assert run.returncode == 2 and "must not be the source folder" in run.stderr, run
    assert second.read_bytes() == before


def test_a_task_of_several_files_converts_the_others_past_a_failing_one(tmp_path):
    from pigmo.batch import Job, convert_chunk

    source_root, output_root = tmp_path / "in", tmp_path / "out"
    sources = make_tree(source_root, 3, 12, 16)
    broken = tmp_path / "broken.png"
    broken.write_bytes(sources[0].read_bytes()[:60])
    jobs = [Job(str(s), str(output_of(source_root, output_root, s))) for s in sources]
    jobs.insert(1, Job(str(broken), str(output_root / "broken.png")))
    assert convert_chunk(jobs, 1) == [(1, pigmo_cmd_reason(broken, tmp_path / "broken-out.png"))]
    assert_outputs_equal_pigmo_cmds(tmp_path, source_root, output_root, sources)


@pytest.mark.parametrize("count, workers, sizes", [
    (0, 4, []),
    (1, 4, [1]),
    # 10 // 4 = 2 twice, then 6 // 4 = 1 down to the last file.
    (10, 2, [2, 2, 1, 1, 1, 1, 1, 1]),
    # No worker yet on an existing cluster: taken as one.
    (5, 0, [2, 1, 1, 1]),
    # A half share is (files left) // 18: 8 files a task down to 144 left
    # (eight tasks), then 7 at 144 - 8 = 136 and 129, 6 at 122, 116, 110, 5
    # at 104, 99, 94, 4 from 89 to 73, 3 from 69 to 54, 2 from 51 to 37,
    # and the last 35 one by one.
    (200, 9, [8] * 8 + [7] * 2 + [6] * 3 + [5] * 3 + [4] * 5 + [3] * 6 + [2] * 8 + [1] * 35),
])
def test_tasks_shrink_toward_the_end_and_keep_the_files_in_order(count, workers, sizes):
    from pigmo.batch import Job, chunks

    jobs = [Job(f"{i}.jpg", f"{i}.png") for i in range(count)]
    parts = chunks(jobs, workers)
    assert [len(part) for part in parts] == sizes
    assert [job for part in parts for job in part] == jobs
