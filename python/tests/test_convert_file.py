"""pigmo.convert_file: PigmoCmd's bytes for the corpus' files, its reasons
for the files it refuses, and save failures that destroy nothing."""
import os
import pathlib

import pytest

import pigmo
from conftest import CORPUS, THREAD_COUNTS, run_pigmo_cmd, pigmo_cmd_reason

# The decoders' corpus (the quantizer's and the library's hold raw pixels,
# no image files):
# small seeds, and reproducers of damaged or hostile files, most refused.
CORPUS_FILES = sorted(p for p in CORPUS.glob("*/*") if p.parent.name not in ("quantizer", "library"))
READABLE = [p for p in CORPUS_FILES if p.name.startswith("seed-")]


def test_the_corpus_is_there():
    assert len(CORPUS_FILES) >= 20


@pytest.mark.parametrize("source", CORPUS_FILES, ids=lambda p: p.name)
def test_same_bytes_or_same_refusal_as_pigmo_cmd(tmp_path, source):
    expected = tmp_path / "expected.png"
    run = run_pigmo_cmd(source, expected)
    if run.returncode == 0:
        for threads in THREAD_COUNTS:
            output = tmp_path / f"out-{threads}.png"
            pigmo.convert_file(str(source), output, threads=threads)
            assert output.read_bytes() == expected.read_bytes()
        return
    assert not source.name.startswith("seed-"), run
    reason = pigmo_cmd_reason(source, expected)
    output = tmp_path / "out.png"
    with pytest.raises(pigmo.InputError) as raised:
        pigmo.convert_file(source, output)
    assert raised.value.reason == reason
    assert raised.value.path == source and str(raised.value) == f"{source}: {reason}"
    assert not output.exists()


def test_a_missing_file_is_an_input_error(tmp_path):
    with pytest.raises(pigmo.InputError) as raised:
        pigmo.convert_file(tmp_path / "none.png", tmp_path / "out.png")
    assert raised.value.reason == pigmo_cmd_reason(tmp_path / "none.png", tmp_path / "cmd.png")


def pigmo_cmd_save_reason(source, output) -> str:
    run = run_pigmo_cmd(source, output)
    assert run.returncode == 1 and run.stdout == f"Failed to save image in '{output}' file", run
    prefix = f"PigmoCmd: {output}: "
    assert run.stderr.startswith(prefix), run.stderr
    return run.stderr[len(prefix):].rstrip("\n")


@pytest.mark.parametrize("where", ["a directory", "a missing folder"])
def test_save_failures_raise_save_error_and_destroy_nothing(tmp_path, where):
    if where == "a directory":
        output = tmp_path / "out.png"
        output.mkdir()
        (output / "kept").write_bytes(b"kept")
    else:
        output = tmp_path / "missing" / "out.png"
    with pytest.raises(pigmo.SaveError) as raised:
        pigmo.convert_file(READABLE[0], output)
    assert raised.value.path == output and raised.value.reason == pigmo_cmd_save_reason(READABLE[0], output)
    assert sorted(p.name for p in tmp_path.rglob("*")) == (["kept", "out.png"] if where == "a directory" else [])


@pytest.mark.parametrize("kind", [str, bytes, pathlib.Path])
def test_paths_of_every_kind(tmp_path, kind):
    output = tmp_path / "out.png"
    pigmo.convert_file(kind(os.fsencode(READABLE[0]) if kind is bytes else READABLE[0]),
                       kind(os.fsencode(output)) if kind is bytes else kind(output))
    assert output.stat().st_size > 0


def test_a_null_byte_in_a_path_is_refused(tmp_path):
    with pytest.raises(ValueError):
        pigmo.convert_file("a\0b.png", tmp_path / "out.png")
