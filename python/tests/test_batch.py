"""python3 -m pigmo.batch on real Dask clusters: a local one of two worker
processes, and a scheduler with two workers started here on loopback; on
trees with damaged files, inputs that share an output, entries that are not
regular files, unreadable folders and names that are not UTF-8; stopped by
signals and resumed."""
import json
import os
import pathlib
import re
import signal
import socket
import subprocess
import sys
import time

import psutil
import pytest
from PIL import Image

from conftest import gradient, noise, pigmo_cmd_path, pigmo_cmd_reason, run_pigmo_cmd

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


def small_image(path, seed=1):
    Image.fromarray(noise(4, 4, channels=3, seed=seed)).save(path)


def output_of(source_root, output_root, source):
    return output_root / source.relative_to(source_root).with_suffix(".png")


def run_batch(source_root, output_root, *options, background=False, env=None, cwd=None, text=True, prefix=()):
    command = [*prefix, sys.executable, "-m", "pigmo.batch", str(source_root), str(output_root), *options]
    env = dict(os.environ, **(env or {}))
    if background:
        # A session of its own, so that a signal can reach the whole group
        # as Ctrl-C at a terminal does.
        return subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=text, env=env,
                                cwd=cwd, start_new_session=True)
    return subprocess.run(command, capture_output=True, text=text, timeout=300, env=env, cwd=cwd)


def files_under(root):
    """Every file under root, hidden ones included, so that a temporary file left shows."""
    return sorted(p.relative_to(root) for p in root.rglob("*") if not p.is_dir())


def assert_outputs_equal_pigmo_cmds(tmp_path, source_root, output_root, sources):
    """Every output is PigmoCmd's file, byte for byte, and nothing else is there."""
    assert files_under(output_root) == sorted(output_of(source_root, output_root, s).relative_to(output_root)
                                              for s in sources)
    expected = tmp_path / "expected.png"
    for source in sources:
        assert run_pigmo_cmd(source, expected).returncode == 0
        assert output_of(source_root, output_root, source).read_bytes() == expected.read_bytes(), source


def wait_for_an_output(batch, output_root):
    deadline = time.monotonic() + 120
    while not (output_root.exists() and files_under(output_root)) and batch.poll() is None:
        assert time.monotonic() < deadline, "no output appeared"
        time.sleep(0.01)
    assert batch.poll() is None, batch.communicate()


def end(batch):
    """Waits for a batch in the background; kills its group if it hangs."""
    try:
        return batch.communicate(timeout=120)
    finally:
        if batch.poll() is None:
            os.killpg(batch.pid, signal.SIGKILL)
            batch.wait()


def read_report(path):
    lines = [json.loads(line) for line in path.read_text().splitlines()]
    for line in lines:
        assert sorted(line) == ["input", "output", "reason", "seconds", "status"], line
    return lines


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
        wait_for_an_output(batch, output_root)
        workers = _worker_processes(batch)
        assert len(workers) == 2, workers
        workers[0].kill()
    finally:
        stdout, stderr = end(batch)
    assert batch.returncode == 0, (stdout, stderr)
    assert stdout == "40 images: 40 converted, 0 up to date, 0 failed\n"
    assert_outputs_equal_pigmo_cmds(tmp_path, source_root, output_root, sources)


# Ctrl-C at a terminal reaches every process of the group, the workers
# included; SIGTERM reaches the batch alone.
@pytest.mark.parametrize("number, to_group", [(signal.SIGINT, True), (signal.SIGTERM, False)])
def test_a_signal_stops_the_local_cluster_with_a_summary_and_the_run_resumes(tmp_path, number, to_group):
    source_root, output_root = tmp_path / "in", tmp_path / "out"
    sources = make_tree(source_root, 40, 600, 800)
    batch = run_batch(source_root, output_root, "--jobs", "2", background=True)
    try:
        wait_for_an_output(batch, output_root)
        workers = _worker_processes(batch)
        assert len(workers) == 2, workers
        if to_group:
            os.killpg(batch.pid, number)
        else:
            batch.send_signal(number)
    finally:
        stdout, stderr = end(batch)
    assert batch.returncode == 130, (stdout, stderr)
    assert "Traceback" not in stderr and "KeyboardInterrupt" not in stderr, stderr
    counted = re.fullmatch(r"interrupted: (\d+) images: \1 converted, 0 up to date, 0 failed, (\d+) not converted\n",
                           stdout)
    assert counted and int(counted[1]) + int(counted[2]) == 40, stdout
    # Stopped, not left to finish their tasks: no worker outlives the
    # batch, and what they wrote stays as it is. A task stopped midway has
    # files that are not counted, complete.
    _, alive = psutil.wait_procs(workers, timeout=10)
    assert not alive, alive
    written = files_under(output_root)
    assert int(counted[1]) <= len(written) < 40
    time.sleep(0.5)
    assert files_under(output_root) == written

    run = run_batch(source_root, output_root, "--jobs", "2")
    assert run.returncode == 0, run
    assert run.stdout == f"40 images: {40 - len(written)} converted, {len(written)} up to date, 0 failed\n"
    assert_outputs_equal_pigmo_cmds(tmp_path, source_root, output_root, sources)


@pytest.fixture
def cluster(tmp_path):
    """Starts a dask-scheduler and two dask-workers on loopback, each a
    process of its own on ports of its choosing, the workers in a folder of
    their own that nothing may be written into; hidden names a folder that
    the workers see empty (a file system mounted over it for them alone).
    Returns the scheduler's address and the workers' folder."""
    processes = []
    quiet = {"stdout": subprocess.DEVNULL, "stderr": subprocess.DEVNULL, "start_new_session": True}

    def start(hidden=None):
        address_file = tmp_path / "scheduler.json"
        workers_folder = tmp_path / "workers"
        workers_folder.mkdir()
        processes.append(subprocess.Popen(
            [sys.executable, "-m", "distributed.cli.dask_scheduler", "--host", "127.0.0.1", "--port", "0",
             "--no-dashboard", "--scheduler-file", str(address_file)], **quiet))
        deadline = time.monotonic() + 60
        while not address_file.exists() or not address_file.read_text().strip():
            assert time.monotonic() < deadline and processes[0].poll() is None, "the scheduler did not start"
            time.sleep(0.05)
        address = json.loads(address_file.read_text())["address"]
        hiding = ["unshare", "--mount", "--propagation", "private", "sh", "-c",
                  'mount -t tmpfs pigmo-test "$0" && exec "$@"', str(hidden)] if hidden else []
        for _ in range(2):
            processes.append(subprocess.Popen(
                [*hiding, sys.executable, "-m", "distributed.cli.dask_worker", address, "--host", "127.0.0.1",
                 "--nthreads", "1", "--no-dashboard", "--memory-limit", "0",
                 "--local-directory", str(tmp_path / "worker-space")], cwd=workers_folder, **quiet))
        from dask.distributed import Client

        with Client(address, timeout=60) as client:
            client.wait_for_workers(2, timeout=60)
        return address, workers_folder

    yield start
    for process in reversed(processes):
        process.terminate()
    for process in reversed(processes):
        try:
            process.wait(timeout=30)
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, signal.SIGKILL)
            process.wait()


def test_an_existing_cluster_given_by_its_scheduler(tmp_path, cluster):
    address, _ = cluster()
    source_root, output_root = tmp_path / "in", tmp_path / "out"
    sources = make_tree(source_root, 12, 20, 30)
    run = run_batch(source_root, output_root, "--scheduler", address, "--threads", "2")
    assert (run.returncode, run.stdout) == (0, "12 images: 12 converted, 0 up to date, 0 failed\n"), run
    assert_outputs_equal_pigmo_cmds(tmp_path, source_root, output_root, sources)


def test_an_existing_cluster_with_relative_folders_a_collision_a_damaged_file_and_an_interruption(
        tmp_path, cluster):
    address, workers_folder = cluster()
    source_root, output_root, report = tmp_path / "in", tmp_path / "out", tmp_path / "report.jsonl"
    sources = make_tree(source_root, 60, 600, 800)
    pair = [source_root / "a" / "pair.jpg", source_root / "a" / "pair.png"]
    for seed, path in enumerate(pair):
        small_image(path, seed)
    broken = source_root / "c" / "broken.png"
    broken.write_bytes(sources[0].read_bytes()[:300])
    reason = pigmo_cmd_reason(broken, tmp_path / "broken-out.png")
    shared = output_root / "a" / "pair.png"
    collisions = [f"failed: {pair[0]}: its output {shared} would also be that of {pair[1]} "
                  "(--keep-extension keeps them apart)",
                  f"failed: {pair[1]}: its output {shared} would also be that of {pair[0]} "
                  "(--keep-extension keeps them apart)"]
    options = ("--scheduler", address, "--report", "report.jsonl")

    batch = run_batch("in", "out", *options, background=True, cwd=tmp_path)
    try:
        wait_for_an_output(batch, output_root)
        os.killpg(batch.pid, signal.SIGINT)
    finally:
        stdout, stderr = end(batch)
    assert batch.returncode == 130, (stdout, stderr)
    assert "Traceback" not in stderr, stderr
    lines = stdout.splitlines()
    counted = re.fullmatch(r"interrupted: (\d+) images: (\d+) converted, 0 up to date, (\d+) failed, "
                           r"(\d+) not converted", lines[0])
    assert counted, stdout
    images, converted, failed, left = map(int, counted.groups())
    # 63 images: the pair refused at once, 61 conversions planned.
    assert images == converted + failed and converted + failed + left == 63, stdout
    assert lines[1:] == collisions + ([f"failed: {broken}: {reason}"] if failed == 3 else []), stdout
    assert len(read_report(report)) == images

    # The tasks the workers had begun end their files, complete, after the
    # batch: at least as many files as it counted are up to date.
    run = run_batch("in", "out", *options, cwd=tmp_path)
    assert run.returncode == 1, run
    lines = run.stdout.splitlines()
    counted = re.fullmatch(r"63 images: (\d+) converted, (\d+) up to date, 3 failed", lines[0])
    assert counted and int(counted[1]) + int(counted[2]) == 60 and int(counted[2]) >= converted, run.stdout
    assert lines[1:] == collisions + [f"failed: {broken}: {reason}"]
    outcomes = {line["input"]: line for line in read_report(report)}
    assert len(outcomes) == 63
    assert {key: outcomes[str(broken)][key] for key in ("output", "status", "reason")} == \
        {"output": str(output_root / "c" / "broken.png"), "status": "failed", "reason": reason}
    for path in pair:
        assert (outcomes[str(path)]["status"], outcomes[str(path)]["output"]) == ("failed", str(shared))
    assert sorted(outcomes[str(s)]["status"] for s in sources) == \
        ["converted"] * int(counted[1]) + ["up to date"] * int(counted[2])
    assert all(outcomes[str(s)]["seconds"] > 0 for s in sources if outcomes[str(s)]["status"] == "converted")
    assert_outputs_equal_pigmo_cmds(tmp_path, source_root, output_root, sources)
    assert list(workers_folder.iterdir()) == []


def test_workers_that_cannot_see_the_folders_and_a_scheduler_out_of_reach(tmp_path, cluster):
    source_root, output_root = tmp_path / "in", tmp_path / "out"
    make_tree(source_root, 3, 8, 8)
    if subprocess.run(["unshare", "--mount", "true"], capture_output=True).returncode != 0:
        pytest.skip("no mount namespace here to hide a folder from the workers")
    address, workers_folder = cluster(hidden=source_root)
    run = run_batch(source_root, output_root, "--scheduler", address)
    assert run.returncode == 2 and run.stdout == "", run
    # The first file in name order, which the workers do not have.
    sample = source_root / "a" / "b" / "image02.jpg"
    assert re.fullmatch(f"pigmo.batch: workers cannot see SRC {re.escape(str(source_root))}: no "
                        f"{re.escape(str(sample))} on the worker at tcp://127.0.0.1:[0-9]+\n", run.stderr), run
    assert files_under(output_root) == [] and list(workers_folder.iterdir()) == []

    # A port nothing listens on: refused until the time is up, at 2 s, not
    # Dask's own 30 s.
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        port = probe.getsockname()[1]
    start = time.monotonic()
    run = run_batch(source_root, output_root, "--scheduler", f"tcp://127.0.0.1:{port}", "--connect-timeout", "2")
    assert time.monotonic() - start < 20
    assert run.returncode == 2 and run.stdout == "", run
    assert re.fullmatch(f"pigmo.batch: cannot reach the scheduler tcp://127.0.0.1:{port}: [^\n]*\n", run.stderr), run


def test_inputs_that_share_an_output_and_bad_arguments(tmp_path):
    source_root, output_root = tmp_path / "in", tmp_path / "out"
    (source_root / "b").mkdir(parents=True)
    # In name order: capitals first.
    upper, bmp, png = source_root / "x.PNG", source_root / "x.bmp", source_root / "x.png"
    for seed, path in enumerate([upper, bmp, png, source_root / "b" / "x.jpg"]):
        small_image(path, seed)
    png.write_bytes(b"\x89PNG\r\n\x1a\n")
    reason = pigmo_cmd_reason(png, tmp_path / "damaged-out.png")
    shared = output_root / "x.png"
    run = run_batch(source_root, output_root, "--jobs", "1")
    assert run.returncode == 1, run
    assert run.stdout.splitlines() == [
        "4 images: 1 converted, 0 up to date, 3 failed",
        f"failed: {upper}: its output {shared} would also be that of {bmp}, {png} (--keep-extension keeps them apart)",
        f"failed: {bmp}: its output {shared} would also be that of {upper}, {png} (--keep-extension keeps them apart)",
        f"failed: {png}: its output {shared} would also be that of {upper}, {bmp} (--keep-extension keeps them apart)",
    ]
    assert files_under(output_root) == [pathlib.Path("b/x.png")]

    # Each output named after its whole input: the damaged file's own reason shows.
    run = run_batch(source_root, output_root, "--jobs", "1", "--keep-extension")
    assert run.returncode == 1, run
    assert run.stdout.splitlines() == ["4 images: 3 converted, 0 up to date, 1 failed", f"failed: {png}: {reason}"]
    assert files_under(output_root) == [pathlib.Path(name) for name in ("b/x.jpg.png", "b/x.png", "x.PNG.png",
                                                                         "x.bmp.png")]

    for options in (["--jobs", "0"], ["--threads", "x"], ["--connect-timeout", "0"], ["--report", str(tmp_path)]):
        assert run_batch(source_root, output_root, *options).returncode == 2, options
    run = run_batch(tmp_path / "none", output_root)
    assert (run.returncode, run.stderr) == (2, f"pigmo.batch: {tmp_path / 'none'}: not a folder\n")
    before = png.read_bytes()
    run = run_batch(source_root, source_root / ".")
    assert run.returncode == 2 and "must not be the source folder" in run.stderr, run
    assert png.read_bytes() == before


def test_only_regular_files_and_links_to_them_are_read(tmp_path):
    source_root, output_root = tmp_path / "in", tmp_path / "out"
    (source_root / "folder").mkdir(parents=True)
    image = source_root / "folder" / "image.png"
    small_image(image)
    os.symlink("folder/image.png", source_root / "link.png")
    os.symlink("missing.png", source_root / "broken.png")
    os.symlink("folder", source_root / "folder-link")
    os.symlink(os.devnull, source_root / "device.png")
    # A FIFO that nobody writes: opened, it would hold its reader for good.
    os.mkfifo(source_root / "fifo.png")
    reason = pigmo_cmd_reason(source_root / "broken.png", tmp_path / "broken-out.png")
    with socket.socket(socket.AF_UNIX) as listening:
        listening.bind(str(source_root / "socket.png"))
        batch = run_batch(source_root, output_root, "--jobs", "1", background=True)
        stdout, stderr = end(batch)
    assert batch.returncode == 1, (stdout, stderr)
    assert stdout.splitlines() == [
        "3 images: 2 converted, 0 up to date, 1 failed, 4 skipped",
        f"failed: {source_root / 'broken.png'}: {reason}",
        f"skipped: {source_root / 'device.png'}: not a regular file but a character device",
        f"skipped: {source_root / 'fifo.png'}: not a regular file but a FIFO",
        f"skipped: {source_root / 'folder-link'}: a link to a folder, not followed",
        f"skipped: {source_root / 'socket.png'}: not a regular file but a socket",
    ]
    assert files_under(output_root) == [pathlib.Path("folder/image.png"), pathlib.Path("link.png")]
    assert (output_root / "link.png").read_bytes() == (output_root / "folder" / "image.png").read_bytes()


def test_unreadable_folders_and_files_are_failures(tmp_path):
    source_root, output_root = tmp_path / "in", tmp_path / "out"
    locked, secret = source_root / "locked", source_root / "secret.png"
    locked.mkdir(parents=True)
    for path in (locked / "inside.png", source_root / "readable.png", secret):
        small_image(path)
    # Root reads anything: the batch and PigmoCmd then run without their
    # capabilities, as the owner of the files, which a mode of 0 shuts out.
    prefix = []
    if os.geteuid() == 0:
        prefix = ["setpriv", "--bounding-set=-all", "--inh-caps=-all", "--"]
        if subprocess.run([*prefix, "true"], capture_output=True).returncode != 0:
            pytest.skip("setpriv cannot drop root's capabilities here")
    os.chmod(locked, 0)
    os.chmod(secret, 0)
    try:
        refused = subprocess.run([*prefix, pigmo_cmd_path(), str(secret), "/o", str(tmp_path / "secret-out.png")],
                                 capture_output=True, text=True)
        run = run_batch(source_root, output_root, "--jobs", "1", prefix=prefix)
    finally:
        os.chmod(locked, 0o755)
    assert refused.returncode == 1 and refused.stderr.startswith(f"PigmoCmd: {secret}: "), refused
    reason = refused.stderr[len(f"PigmoCmd: {secret}: "):].rstrip("\n")
    assert run.returncode == 1, run
    assert run.stdout.splitlines() == [
        "2 images: 1 converted, 0 up to date, 1 failed, 1 folder not read",
        f"failed: {locked}: cannot read the folder: Permission denied",
        f"failed: {secret}: {reason}",
    ]
    assert files_under(output_root) == [pathlib.Path("readable.png")]


# The summary on a stream of strict UTF-8, and of strict ASCII, which
# cannot carry é: the bytes of a name that is not UTF-8 go out as they are,
# a character the stream cannot carry as its escape.
@pytest.mark.parametrize("encoding, shown", [("utf-8", "d\u00e9g\u00e2ts".encode()), ("ascii", b"d\\xe9g\\xe2ts")])
def test_names_that_are_not_utf8_print_as_they_are_and_the_summary_survives_a_strict_stream(
        tmp_path, encoding, shown):
    source_root, output_root, report = tmp_path / "in", tmp_path / "out", tmp_path / "report.jsonl"
    source_root.mkdir()
    folder = os.fsencode(source_root)
    damaged, latin = folder + "/d\u00e9g\u00e2ts".encode() + b"\xff.png", folder + b"/caf\xe9.jpg"
    with open(damaged, "wb") as file:
        file.write(b"\x89PNG\r\n\x1a\n")
    small_image(os.fsdecode(latin))
    (tmp_path / "damaged.png").write_bytes(b"\x89PNG\r\n\x1a\n")
    reason = pigmo_cmd_reason(tmp_path / "damaged.png", tmp_path / "damaged-out.png")
    run = run_batch(source_root, output_root, "--jobs", "1", "--report", str(report), text=False,
                    env={"PYTHONIOENCODING": f"{encoding}:strict"})
    assert run.returncode == 1, run
    assert run.stdout == (b"2 images: 1 converted, 0 up to date, 1 failed\nfailed: " + folder + b"/" + shown +
                          b"\xff.png: " + reason.encode() + b"\n"), run
    assert os.listdir(os.fsencode(output_root)) == [b"caf\xe9.png"]
    assert sorted(os.fsencode(line["input"]) for line in read_report(report)) == sorted([latin, damaged])


def test_a_task_of_several_files_converts_the_others_past_a_failing_one(tmp_path):
    from pigmo.batch import Job, convert_chunk

    source_root, output_root = tmp_path / "in", tmp_path / "out"
    sources = make_tree(source_root, 3, 12, 16)
    broken = tmp_path / "broken.png"
    broken.write_bytes(sources[0].read_bytes()[:60])
    jobs = [Job(str(s), str(output_of(source_root, output_root, s))) for s in sources]
    jobs.insert(1, Job(str(broken), str(output_root / "broken.png")))
    results = convert_chunk(jobs, 1)
    assert [(status, reason) for status, reason, _ in results] == [
        ("converted", None), ("failed", pigmo_cmd_reason(broken, tmp_path / "broken-out.png")),
        ("converted", None), ("converted", None)]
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
