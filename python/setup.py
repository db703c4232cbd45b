"""The extension pigmo._pigmo for pip, built against the libpigmo that
pkg-config finds (libpigmo-dev, or an installed tree's lib/pkgconfig in
PKG_CONFIG_PATH); the project's CMake build makes the same module."""
import os
import shlex
import subprocess

from pybind11.setup_helpers import Pybind11Extension, build_ext
from setuptools import setup

HERE = os.path.dirname(os.path.abspath(__file__))
# The sources spell their headers from the top of the project.
TOP = os.path.dirname(HERE)
SYSTEM_LIBRARY_DIRS = ("/lib", "/usr/lib", "/lib64", "/usr/lib64")


def pkg_config(*options):
    try:
        run = subprocess.run(["pkg-config", *options, "pigmo"], check=True, capture_output=True, text=True)
    except (OSError, subprocess.CalledProcessError) as error:
        detail = getattr(error, "stderr", "") or str(error)
        raise SystemExit(
            "pigmo: libpigmo not found by pkg-config; install libpigmo-dev, or set PKG_CONFIG_PATH to the "
            f"lib/pkgconfig folder of an installed libpigmo ({detail.strip()})"
        )
    return run.stdout.strip()


def extension():
    library_dir = pkg_config("--variable=libdir")
    # An installed tree outside the loader's folders is found through the
    # extension's run path.
    run_path = [] if os.path.dirname(library_dir) in SYSTEM_LIBRARY_DIRS or library_dir in SYSTEM_LIBRARY_DIRS \
        else [library_dir]
    sources = sorted(os.path.join("src", name) for name in os.listdir(os.path.join(HERE, "src"))
                     if name.endswith(".cpp"))
    return Pybind11Extension(
        "pigmo._pigmo",
        sources,
        cxx_std=20,
        include_dirs=[TOP],
        extra_compile_args=shlex.split(pkg_config("--cflags")) + ["-Wall", "-Wextra", "-ffp-contract=off"],
        extra_link_args=shlex.split(pkg_config("--libs")),
        runtime_library_dirs=run_path,
    )


setup(
    version=pkg_config("--modversion"),
    ext_modules=[extension()],
    cmdclass={"build_ext": build_ext},
)
