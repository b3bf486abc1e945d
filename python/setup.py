"""The build step: builds the zarndsnd library with CMake from the sources
this folder stands in, and puts it inside the package, so that an install
(and a wheel) carries it.

ZARNDSND_LIBRARY names a library to take instead of building one;
ZARNDSND_PYTHON_SYSTEM_LIBRARY=1 takes none, and the package then loads the
system's. Everything else is in pyproject.toml.
"""

import glob
import os
import shutil
import subprocess
import sys

from setuptools import setup
from setuptools.command.build_py import build_py
from setuptools.dist import Distribution

try:
    from wheel.bdist_wheel import bdist_wheel
except ImportError:  # no wheel: installs still work, wheels are not made
    bdist_wheel = None

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCES = os.path.dirname(HERE)


def library_name():
    return "zarndsnd.dll" if sys.platform == "win32" else "libzarndsnd.so.1"


def build_library(build_dir):
    """Configures and builds only the library target; returns its path."""
    if not os.path.exists(os.path.join(SOURCES, "CMakeLists.txt")):
        raise RuntimeError(
            "no zarndsnd sources around " + HERE + ": set ZARNDSND_LIBRARY to a built library, "
            "or ZARNDSND_PYTHON_SYSTEM_LIBRARY=1 to use the installed one")
    cmake = os.environ.get("CMAKE", "cmake")
    subprocess.check_call([
        cmake, "-S", SOURCES, "-B", build_dir, "-DCMAKE_BUILD_TYPE=Release", "-DBUILD_TESTING=OFF",
        "-DZARNDSND_TESTS=OFF", "-DZARNDSND_BENCHMARKS=OFF", "-DZARNDSND_TOOLS=OFF",
        "-DZARNDSND_EXAMPLES=OFF", "-DZARNDSND_PYTHON=OFF"])
    subprocess.check_call([cmake, "--build", build_dir, "--target", "zarndsnd", "--parallel",
                           os.environ.get("ZARNDSND_BUILD_JOBS", "4")])
    pattern = "**/zarndsnd.dll" if sys.platform == "win32" else "**/libzarndsnd.so.*.*"
    found = sorted(glob.glob(os.path.join(build_dir, pattern), recursive=True))
    if not found:
        raise RuntimeError("the CMake build made no " + library_name())
    return found[0]


class BuildWithLibrary(build_py):
    def run(self):
        super().run()
        if os.environ.get("ZARNDSND_PYTHON_SYSTEM_LIBRARY") == "1":
            return
        library = os.environ.get("ZARNDSND_LIBRARY") or build_library(
            os.path.join(os.path.abspath(self.build_lib), os.pardir, "zarndsnd-cmake"))
        target = os.path.join(self.build_lib, "zarndsnd", library_name())
        shutil.copyfile(library, target)


class WithLibrary(Distribution):
    """A package with a native library inside is a platform's package."""

    def has_ext_modules(self):
        return os.environ.get("ZARNDSND_PYTHON_SYSTEM_LIBRARY") != "1"


commands = {"build_py": BuildWithLibrary}
if bdist_wheel is not None:
    class PlatformWheel(bdist_wheel):
        """The library is loaded through ctypes: any Python 3 of the
        platform can use it."""

        def get_tag(self):
            python, abi, platform = super().get_tag()
            return ("py3", "none", platform) if self.root_is_pure is False else (python, abi, platform)

    commands["bdist_wheel"] = PlatformWheel

setup(cmdclass=commands, distclass=WithLibrary)
