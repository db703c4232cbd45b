"""pip install of the module from the source tree, offline with Debian's
packages alone, against libpigmo installed into a staging prefix; then the
module used from a clean interpreter of that environment."""
import os
import shutil
import subprocess
import sys

import pytest

from conftest import SOURCE_DIR


def test_pip_install_offline_against_an_installed_libpigmo(tmp_path):
    build = os.environ.get("PIGMO_BUILD_DIR")
    if not build:
        pytest.fail("PIGMO_BUILD_DIR must name this build (ctest sets it)")
    stage = tmp_path / "stage"
    for component in ("library", "development"):
        subprocess.run(["cmake", "--install", build, "--prefix", stage, "--component", component], check=True,
                       capture_output=True)
    pkgconfig = [p.parent for p in stage.rglob("pigmo.pc")]
    assert len(pkgconfig) == 1, "the development component installs no pigmo.pc"

    # A copy of the tree's python/ folder: pip builds in place and leaves its build folder there.
    tree = tmp_path / "tree"
    shutil.copytree(SOURCE_DIR / "python", tree / "python", ignore=shutil.ignore_patterns("tests", "__pycache__"))
    venv = tmp_path / "venv"
    subprocess.run([sys.executable, "-m", "venv", "--system-site-packages", venv], check=True)
    env = {"PATH": os.environ["PATH"], "HOME": str(tmp_path), "PKG_CONFIG_PATH": str(pkgconfig[0])}
    pip = subprocess.run([venv / "bin" / "python", "-m", "pip", "install", "--no-index", "--no-build-isolation",
                          "--disable-pip-version-check", tree / "python"], env=env, capture_output=True, text=True)
    assert pip.returncode == 0, pip.stdout + pip.stderr

    use = subprocess.run([venv / "bin" / "python", "-I", "-c", """
import sys, numpy, pigmo
assert pigmo.__file__.startswith(sys.prefix), pigmo.__file__
red, blue = [255, 0, 0, 255], [0, 0, 255, 255]
palette, indices = pigmo.quantize(numpy.array([[red, blue], [[9, 9, 9, 1], red]], numpy.uint8))
assert sorted(palette.tolist()) == sorted([red, blue, [0, 0, 0, 0]]) and palette[-1].tolist() == [0, 0, 0, 0]
assert palette[indices].tolist() == [[red, blue], [[0, 0, 0, 0], red]]
print(pigmo.library_version())
"""], env={"PATH": os.environ["PATH"]}, capture_output=True, text=True)
    assert use.returncode == 0, use.stderr
    assert use.stdout.strip() == subprocess.run(["pkg-config", "--modversion", "pigmo"], env=env,
                                                capture_output=True, text=True).stdout.strip()
