"""What Python users read: every function's signature through inspect and
help(), and the extension's .pyi checked against the module by stubtest."""
import inspect
import os
import pathlib
import pydoc
import shutil
import subprocess
import sys

import pytest

import pigmo
import pigmo._pigmo

SIGNATURES = {
    "quantize": "(pixels, *, alpha_threshold=1, threads=0, refine=0, max_colors=256, dither=0.0)",
    "convert_file": "(source, output, *, alpha_threshold=1, threads=0, refine=0, max_colors=256, dither=0.0)",
    "library_version": "()",
    "quantize_image": "(image, *, alpha_threshold=1, threads=0, refine=0, max_colors=256, dither=0.0)",
}


def _plain(signature: inspect.Signature) -> str:
    return str(signature.replace(parameters=[p.replace(annotation=p.empty) for p in signature.parameters.values()],
                                 return_annotation=inspect.Signature.empty))


@pytest.mark.parametrize("name", sorted(SIGNATURES))
def test_every_function_has_its_signature_and_help(name):
    function = getattr(pigmo, name)
    assert _plain(inspect.signature(function)) == SIGNATURES[name]
    text = pydoc.render_doc(function, renderer=pydoc.plaintext)
    assert f"{name}{SIGNATURES[name][:5]}" in text.replace("\n", "")
    assert "PyCapsule" not in text and len(inspect.getdoc(function)) > 40
    if hasattr(pigmo._pigmo, name):
        assert str(inspect.signature(getattr(pigmo._pigmo, name))) == SIGNATURES[name]


def test_the_public_names_are_all_there():
    assert sorted(pigmo.__all__) == sorted(["Error", "InputError", "OutOfMemoryError", "SaveError", *SIGNATURES])
    assert pigmo.__version__ == pigmo.library_version()


def _stubtest(package_dir: pathlib.Path) -> subprocess.CompletedProcess:
    env = dict(os.environ, PYTHONPATH=str(package_dir.parent), HOME=str(package_dir.parent))
    return subprocess.run([sys.executable, "-m", "mypy.stubtest", "pigmo._pigmo"], cwd=package_dir.parent.parent,
                          env=env, capture_output=True, text=True, timeout=300)


@pytest.mark.parametrize("stub", ["as shipped", "a keyword renamed", "a function missing"])
def test_stubtest_checks_the_pyi_against_the_extension(tmp_path, stub):
    package = tmp_path / "site" / "pigmo"
    shutil.copytree(pathlib.Path(pigmo.__file__).parent, package, ignore=shutil.ignore_patterns("__pycache__"))
    pyi = package / "_pigmo.pyi"
    text = pyi.read_text()
    if stub == "a keyword renamed":
        text = text.replace("output: _Path, *, alpha_threshold", "output: _Path, *, threshold")
    elif stub == "a function missing":
        text = text.replace("def library_version", "def _library_version")
    assert stub == "as shipped" or text != pyi.read_text()
    pyi.write_text(text)
    run = _stubtest(package)
    if stub == "as shipped":
        assert run.returncode == 0, run.stdout + run.stderr
    else:
        assert run.returncode != 0 and ("convert_file" in run.stdout or "library_version" in run.stdout), run.stdout
