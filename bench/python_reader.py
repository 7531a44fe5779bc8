#!/usr/bin/python3
"""The Python package against the C reader: the time of read() of the
sample and of a 60-minute file beside the C reader's decodeFileMP3 (the same
work: the walk for the exact length, one block of that size, the read to the
end), the throughput of 8 threads on 8 files against one thread, and the
peak memory of read() on the 60-minute file beside the array's size.

    /usr/bin/python3 bench/python_reader.py [--build build/release] [--package build/python] [--runs 7]

One thread's times are the best of the runs in wall time and, for the
60-minute file, in user time, the decoding's own work: the system time (the
kernel's page faults on the array) varies with the kernel's state of memory
(numpy asks for huge pages for large arrays, malloc does not), and other
work on a shared machine stretches wall time. The threads' throughput is
wall time. The C side is bench/reader_whole_file.c, compiled here against the static
library of --build (a Release build); the package is imported from
--package (where scripts/test installs it). The 60-minute file is copies of
sounds/music.mp3 joined, as bench/reader_memory.cpp makes its stream.
"""
import argparse
import os
import resource
import subprocess
import sys
import tempfile
import time
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

REPOSITORY = Path(__file__).resolve().parents[1]
SAMPLE = REPOSITORY / "sounds" / "music.mp3"
SAMPLE_SECONDS = 662400 / 44100
FORMATS = {"int16": 0, "int32": 2, "float32": 3}
MIB = 1 << 20


def resampler_linked(build):
    """Whether the build's library resamples, and so needs libsoxr at the link."""
    cache = (build / "CMakeCache.txt").read_text(encoding="utf-8")
    return "MP3_RESAMPLE:BOOL=ON" in cache


def compile_baseline(build, folder):
    program = folder / "reader_whole_file"
    resampler = ["-lsoxr"] if resampler_linked(build) else []
    subprocess.run(["cc", "-O2", "-std=c99", str(REPOSITORY / "bench" / "reader_whole_file.c"),
                    f"-I{build / 'include'}", str(build / "libmp3decoder.a"), *resampler, "-lstdc++", "-lm",
                    "-o", str(program)],
                   check=True)
    return program


def joined_copies(folder, minutes, name):
    path = folder / name
    sample = SAMPLE.read_bytes()
    with path.open("wb") as out:
        for _ in range(round(minutes * 60 / SAMPLE_SECONDS)):
            out.write(sample)
    return path


def c_seconds(program, path, dtype):
    """(wall, user) seconds, the best of 3 decodes in one process, as the Python side's are in one warm process."""
    output = subprocess.run([str(program), str(path), str(FORMATS[dtype]), "3"], capture_output=True, text=True,
                            check=True).stdout.split()
    return float(output[0]), float(output[1]), int(output[2])


def python_seconds(mp3decoder, path, dtype):
    before = resource.getrusage(resource.RUSAGE_SELF)
    wall = time.perf_counter()
    samples, _ = mp3decoder.read(path, dtype=dtype, gapless=False)
    wall = time.perf_counter() - wall
    after = resource.getrusage(resource.RUSAGE_SELF)
    return wall, after.ru_utime - before.ru_utime, len(samples)


def compare_speed(mp3decoder, program, path, runs):
    """Wall and user time of each side, whose runs alternate so that both meet the same load; the best of each
    counts. User time comes in ticks of the kernel's clock: on the sample only wall time tells."""
    for dtype in ("int16", "float32"):
        c_wall = c_user = python_wall = python_user = float("inf")
        for _ in range(runs):
            wall, user, c_frames = c_seconds(program, path, dtype)
            c_wall, c_user = min(c_wall, wall), min(c_user, user)
            wall, user, python_frames = python_seconds(mp3decoder, path, dtype)
            python_wall, python_user = min(python_wall, wall), min(python_user, user)
            assert c_frames == python_frames, (c_frames, python_frames)
        user = (f"; user time {c_user * 1000:.0f} ms, {python_user * 1000:.0f} ms, ratio {python_user / c_user:.3f}"
                if c_user > 0.1 else "")
        print(f"  {path.name} {dtype}: wall time: C reader {c_wall * 1000:.2f} ms, read() {python_wall * 1000:.2f} ms, "
              f"ratio {python_wall / c_wall:.3f}{user}")


def compare_threads(mp3decoder, folder, runs, minutes=5):
    files = [joined_copies(folder, minutes, f"five_minutes_{i}.mp3") for i in range(8)]

    def read_one(path):
        return len(mp3decoder.read(path, dtype="int16")[0])

    def best_of(call):
        """The best wall time, and the processors kept busy then (CPU time over wall time)."""
        best, busy = float("inf"), 0.0
        for _ in range(runs):
            start, cpu = time.perf_counter(), time.process_time()
            call()
            elapsed = time.perf_counter() - start
            if elapsed < best:
                best, busy = elapsed, (time.process_time() - cpu) / elapsed
        return best, busy

    one, _ = best_of(lambda: [read_one(path) for path in files])
    with ThreadPoolExecutor(8) as pool:
        eight, busy = best_of(lambda: list(pool.map(read_one, files)))
    audio = 8 * minutes * 60
    print(f"  8 files of {minutes} minutes, wall time: one thread {one:.3f} s ({audio / one:.0f} x real time), "
          f"8 threads {eight:.3f} s ({audio / eight:.0f} x real time, {busy:.1f} processors busy): "
          f"{one / eight:.2f} x the throughput")


MEMORY_PROBE = """
import sys
sys.path.insert(0, sys.argv[1])
import mp3decoder

def status_kib(field):
    for line in open("/proc/self/status"):
        if line.startswith(field):
            return int(line.split()[1])

with open("/proc/self/clear_refs", "w") as clear:
    clear.write("5")
before = status_kib("VmRSS:")
samples, _ = mp3decoder.read(sys.argv[2], dtype=sys.argv[3])
print(samples.nbytes, (status_kib("VmHWM:") - before) * 1024)
"""


def measure_memory(package, path):
    for dtype in ("int16", "float32"):
        output = subprocess.run([sys.executable, "-c", MEMORY_PROBE, str(package), str(path), dtype],
                                capture_output=True, text=True, check=True).stdout.split()
        array, growth = int(output[0]), int(output[1])
        print(f"  {path.name} {dtype}: array {array / MIB:.1f} MiB, peak growth {growth / MIB:.1f} MiB, "
              f"beyond the array {(growth - array) / MIB:.2f} MiB")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", type=Path, default=REPOSITORY / "build" / "release")
    parser.add_argument("--package", type=Path, default=REPOSITORY / "build" / "python")
    parser.add_argument("--runs", type=int, default=7)
    options = parser.parse_args()
    sys.path.insert(0, str(options.package))
    import mp3decoder

    print(f"processors: {os.cpu_count()}, of them for this process: {len(os.sched_getaffinity(0))}; "
          f"load average {os.getloadavg()[0]:.1f}")
    with tempfile.TemporaryDirectory() as scratch:
        folder = Path(scratch)
        program = compile_baseline(options.build, folder)
        long_file = joined_copies(folder, 60, "sixty_minutes.mp3")
        print("read() against the C reader (best of the runs):")
        compare_speed(mp3decoder, program, SAMPLE, 3 * options.runs)
        compare_speed(mp3decoder, program, long_file, options.runs)
        print("threads:")
        compare_threads(mp3decoder, folder, max(3, options.runs // 2))
        print("peak memory of read():")
        measure_memory(options.package, long_file)
    print(f"load average at the end {os.getloadavg()[0]:.1f}")


if __name__ == "__main__":
    main()
