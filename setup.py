# SPDX-License-Identifier: GPL-3.0-or-later
"""Builds zelkor's Python package: the pure-Python package in python/zelkor
and the extension zelkor._core, compiled from the layers that
src/modules.txt names for it (python.layers) and its own folder
(python.folder), with the list's compile flags. The metadata is in
pyproject.toml; the version is DESCRIPTION's."""

import glob
import os
import re

from pybind11.setup_helpers import ParallelCompile, Pybind11Extension, build_ext
from setuptools import setup
from setuptools.command.build import build

HERE = os.path.dirname(os.path.abspath(__file__))
MODULE_LIST = os.path.join("src", "modules.txt")
# Not build/: that is the CMake build of a checkout.
BUILD_BASE = "build-python"


def read_list(path):
    """The list's "name = words" lines as {name: [words]}."""
    entries = {}
    with open(os.path.join(HERE, path), encoding="utf-8") as stream:
        for number, line in enumerate(stream, 1):
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            match = re.match(r"^([A-Za-z0-9_.]+)\s*=(.*)$", line)
            if not match:
                raise SystemExit(f'{path}:{number}: not a "name = words" line: {line}')
            entries[match.group(1)] = match.group(2).split()
    return entries


def words(entries, name):
    if name not in entries:
        raise SystemExit(f"{MODULE_LIST} has no line {name}")
    return entries[name]


def folder_sources(folder):
    """Every *.cpp directly in src/<folder>, as a path relative to here."""
    if not os.path.isdir(os.path.join(HERE, "src", folder)):
        raise SystemExit(f"{MODULE_LIST}: no folder src/{folder}")
    return sorted(os.path.relpath(path, HERE) for path in glob.glob(os.path.join(HERE, "src", folder, "*.cpp")))


def folder_headers(folder):
    return sorted(os.path.relpath(path, HERE) for path in glob.glob(os.path.join(HERE, "src", folder, "*.h")))


def module_folders(entries):
    folders = []
    for layer in words(entries, "python.layers"):
        folders += words(entries, "folders." + layer)
    return folders + words(entries, "python.folder")


def module_sources(entries):
    # The modules' entries (their own mexFunction) belong to no layer.
    excluded = {
        os.path.join("src", *path.split("/"))
        for name, paths in entries.items()
        if name.startswith("entry.")
        for path in paths
    }
    sources = []
    for folder in module_folders(entries):
        sources += [path for path in folder_sources(folder) if path not in excluded]
    return sources


def version():
    with open(os.path.join(HERE, "DESCRIPTION"), encoding="utf-8") as stream:
        for line in stream:
            if line.startswith("Version:"):
                return line.split(":", 1)[1].strip()
    raise SystemExit("DESCRIPTION has no Version: line")


class Build(build):
    def initialize_options(self):
        super().initialize_options()
        self.build_base = BUILD_BASE


entries = read_list(MODULE_LIST)
core = Pybind11Extension(
    "zelkor._core",
    module_sources(entries),
    include_dirs=["src"],
    # A changed header rebuilds the module too.
    depends=[path for folder in module_folders(entries) for path in folder_headers(folder)] + [MODULE_LIST],
    # The list's flags come last, after Python's own, so that they hold:
    # C++17, no fused multiply-add (results are bit-exact) and its optimisation.
    extra_compile_args=(words(entries, "flags.msvc") + words(entries, "optimise.msvc") if os.name == "nt"
                        else words(entries, "flags") + words(entries, "optimise")),
    cxx_std=None,
    language="c++",
)

# The sources compile in parallel: ZELKOR_BUILD_JOBS jobs, by default one per core.
ParallelCompile("ZELKOR_BUILD_JOBS", default=0).install()

setup(
    version=version(),
    package_dir={"": "python"},
    packages=["zelkor"],
    ext_modules=[core],
    cmdclass={"build": Build, "build_ext": build_ext},
)
