# Builds the extension mp3decoder._decoder from the decoder's own sources in
# the repository around this folder, with the compile settings of the root
# CMakeLists.txt that decide the output's bytes: every float operation
# rounded as written (-ffp-contract=off) and the same Highway vector targets,
# so that the package decodes exactly as the converter does.
import os
import re
import shlex
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent
CMAKE_LISTS = ROOT / "CMakeLists.txt"



def cmake_text():
    if not (ROOT / "decoder" / "mp3decoder.h").is_file():
        raise SystemExit(f"{ROOT}: not the mp3towav source tree; build the package from the repository's python/ "
                         "folder (pip install ./python)")
    return CMAKE_LISTS.read_text(encoding="utf-8")


def project_version(text):
    found = re.search(r"project\(mp3decoder VERSION (\d+)\.(\d+)\.(\d+)", text)
    if found is None:
        raise SystemExit(f"{CMAKE_LISTS}: no project version")
    return tuple(found.groups())


def simd_definitions(text):
    """The Highway target definitions of the CMake build, as (name, value) pairs."""
    found = re.search(r'set\(MP3_SIMD_DEFINITIONS "([^"]*)"\)', text)
    if found is None:
        raise SystemExit(f"{CMAKE_LISTS}: no MP3_SIMD_DEFINITIONS")
    return [tuple(item.split("=", 1)) if "=" in item else (item, None) for item in found.group(1).split(";")]


def decoder_folders(text):
    """The folders the root CMakeLists.txt globs for the decoder's sources: read from it, so that a folder
    added there is built here too."""
    found = re.search(r"file\(GLOB DECODER_SOURCES CONFIGURE_DEPENDS([^)]*)\)", text)
    if found is None:
        raise SystemExit(f"{CMAKE_LISTS}: no DECODER_SOURCES glob")
    return sorted({pattern.rsplit("/", 1)[0] for pattern in found.group(1).split()})


def highway_include_dirs():
    """Highway's header folder where pkg-config knows one outside the compiler's own."""
    try:
        flags = subprocess.run(["pkg-config", "--cflags-only-I", "libhwy"], capture_output=True, text=True,
                               check=True).stdout
    except (OSError, subprocess.CalledProcessError):
        return []
    return [flag[2:] for flag in shlex.split(flags) if flag.startswith("-I")]


def relative(paths):
    """setup() takes paths relative to this folder only."""
    return [os.path.relpath(path, HERE).replace(os.sep, "/") for path in sorted(paths)]


def pkg_config_finds(module):
    """Whether pkg-config finds `module`, as the CMake build looks for the reader's libraries."""
    try:
        return subprocess.run(["pkg-config", "--exists", module], check=False).returncode == 0
    except OSError:
        return False


RESAMPLE = pkg_config_finds("soxr")
LOUDNESS = pkg_config_finds("libebur128")
# The one implementation of the resampler and of the loudness meter: the library's, or none.
LEFT_OUT = {"resampler_absent.cpp" if RESAMPLE else "resampler_soxr.cpp",
            "loudness_absent.cpp" if LOUDNESS else "loudness_ebur128.cpp"}


def decoder_files(folders, patterns):
    return relative(path for folder in folders for pattern in patterns for path in (ROOT / folder).glob(pattern)
                    if path.name not in LEFT_OUT)


# The converter's program entry, and the platform layer's side for the other system.
CONVERTER_LEFT_OUT = {"main.cpp", "platform_posix.cpp" if sys.platform == "win32" else "platform_windows.cpp"}


def converter_files(patterns):
    """The converter's sources but what CONVERTER_LEFT_OUT names: the package's batch runs its conversions."""
    return relative(path for pattern in patterns for path in (ROOT / "app").glob(pattern)
                    if path.name not in CONVERTER_LEFT_OUT)


def compile_jobs():
    """MP3DECODER_BUILD_JOBS, or every processor this process may run on, at most 8."""
    wanted = os.environ.get("MP3DECODER_BUILD_JOBS")
    if wanted:
        return max(1, int(wanted))
    return max(1, min(8, len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else os.cpu_count() or 1))


class ParallelBuild(build_ext):
    """Compiles the extension's sources side by side, C++ ones as C++17."""

    def build_extension(self, ext):
        # Absolute paths keep the objects of ../decoder inside the build folder.
        ext.sources = [str((HERE / source).resolve()) for source in ext.sources]
        compiler = self.compiler

        def compile_all(sources, output_dir=None, macros=None, include_dirs=None, debug=0, extra_preargs=None,
                        extra_postargs=None, depends=None):
            macros, objects, extra_postargs, pp_opts, build = compiler._setup_compile(
                output_dir, macros, include_dirs, sources, depends, extra_postargs)
            cc_args = compiler._get_cc_args(pp_opts, debug, extra_preargs)

            def compile_one(obj):
                source, suffix = build[obj]
                language_args = ["-std=c++17"] if suffix == ".cpp" else []
                compiler._compile(obj, source, suffix, cc_args, extra_postargs + language_args, pp_opts)

            with ThreadPoolExecutor(compile_jobs()) as pool:
                list(pool.map(compile_one, objects))
            return objects

        compiler.compile = compile_all
        super().build_extension(ext)


def extension():
    text = cmake_text()
    major, minor, patch = project_version(text)
    version_macros = [("MP3DECODER_BUILD_MAJOR", major), ("MP3DECODER_BUILD_MINOR", minor),
                      ("MP3DECODER_BUILD_PATCH", patch)]
    own = relative((HERE / "extension").glob("*.cpp"))
    folders = decoder_folders(text)
    return Extension(
        "mp3decoder._decoder",
        sources=own + decoder_files(folders, ("*.cpp", "*.c")) + converter_files(("*.cpp",)),
        depends=(decoder_files(folders, ("*.hpp", "*.h")) + converter_files(("*.hpp",))
                 + relative((HERE / "extension").glob("*.hpp")) + relative([CMAKE_LISTS])),
        include_dirs=[str(ROOT)] + highway_include_dirs(),
        define_macros=simd_definitions(text) + version_macros
        + [("MP3TOWAV_VERSION", '"' + ".".join((major, minor, patch)) + '"')],
        # Python's own flags come first; these make the code the CMake build's Release: -O3, without the
        # interpreter's debug information, wrapping signed arithmetic and stack canaries.
        extra_compile_args=["-O3", "-g0", "-fno-wrapv", "-fno-stack-protector", "-ffp-contract=off",
                            "-fvisibility=hidden", "-Wall", "-Wextra"],
        # libsoxr and libebur128 are loaded when a stream is first resampled or measured, not linked.
        libraries=["dl"] if RESAMPLE or LOUDNESS else [],
        language="c++",
    ), ".".join((major, minor, patch))


EXTENSION, VERSION = extension()
setup(version=VERSION, packages=["mp3decoder"], package_data={"mp3decoder": ["py.typed", "*.pyi"]},
      ext_modules=[EXTENSION], cmdclass={"build_ext": ParallelBuild})
