"""The README's install into a virtual environment, run as written: offline,
with Debian's packages alone, against libpigmo installed into a staging
prefix; then the module used from a clean interpreter of that environment,
its metadata seen by importlib.metadata and pip list."""
import os
import re
import shutil
import subprocess
import sys

import pytest

from conftest import SOURCE_DIR


def readme_install_commands() -> list[str]:
    """The README's commands that install the module into a virtual environment, as written there."""
    readme = (SOURCE_DIR / "README.md").read_text()
    blocks = re.findall(r"```sh\n(.*?)```", readme, re.S)
    block = [b for b in blocks if "pip install" in b and "venv" in b]
    assert len(block) == 1, "the README has no one block that installs into a venv"
    return [line for line in block[0].splitlines() if line.strip()]


def test_the_readmes_venv_install_works_offline_against_an_installed_libpigmo(tmp_path):
    build = os.environ.get("PIGMO_BUILD_DIR")
    if not build:
        pytest.fail("PIGMO_BUILD_DIR must name this build (ctest sets it)")
    stage = tmp_path / "stage"
    for component in ("library", "development"):
        subprocess.run(["cmake", "--install", build, "--prefix", stage, "--component", component], check=True,
                       capture_output=True)
    pkgconfig = [p.parent for p in stage.rglob("pigmo.pc")]
    assert len(pkgconfig) == 1, "the development component installs no pigmo.pc"
    version = subprocess.run(["pkg-config", "--modversion", "pigmo"], env={"PKG_CONFIG_PATH": str(pkgconfig[0])},
                             capture_output=True, text=True, check=True).stdout.strip()

    # A copy of the tree's python/ folder: pip builds in place and leaves its build folder there.
    tree = tmp_path / "tree"
    shutil.copytree(SOURCE_DIR / "python", tree / "python", ignore=shutil.ignore_patterns("tests", "__pycache__"))
    # The README's python3 is this interpreter, Debian's.
    path = os.path.dirname(sys.executable) + os.pathsep + os.environ["PATH"]
    env = {"PATH": path, "HOME": str(tmp_path), "PKG_CONFIG_PATH": str(pkgconfig[0]), "PIP_DISABLE_PIP_VERSION_CHECK": "1"}
    for command in readme_install_commands():
        run = subprocess.run(["bash", "-c", command], cwd=tree, env=env, capture_output=True, text=True)
        assert run.returncode == 0, command + "\n" + run.stdout + run.stderr
    venv = tree / "venv"
    listed = subprocess.run([venv / "bin" / "python", "-m", "pip", "list", "--format", "freeze"], env=env,
                            capture_output=True, text=True)
    assert f"pigmo=={version}" in listed.stdout.splitlines(), listed.stdout + listed.stderr

    use = subprocess.run([venv / "bin" / "python", "-I", "-c", """
import sys, numpy, pigmo
assert pigmo.__file__.startswith(sys.prefix), pigmo.__file__
red, blue = [255, 0, 0, 255], [0, 0, 255, 255]
palette, indices = pigmo.quantize(numpy.array([[red, blue], [[9, 9, 9, 1], red]], numpy.uint8))
assert sorted(palette.tolist()) == sorted([red, blue, [0, 0, 0, 0]]) and palette[-1].tolist() == [0, 0, 0, 0]
assert palette[indices].tolist() == [[red, blue], [[0, 0, 0, 0], red]]
import importlib.metadata
metadata = importlib.metadata.metadata("pigmo")
assert metadata["Version"] == pigmo.__version__ and metadata["License"] == "All rights reserved", dict(metadata)
print(pigmo.library_version())
"""], env={"PATH": os.environ["PATH"]}, capture_output=True, text=True)
    assert use.returncode == 0, use.stderr
    assert use.stdout.strip() == version
