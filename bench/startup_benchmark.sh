#!/usr/bin/env bash
# Start-up cost per process: the CPU time (user + system) of one converter
# process on a stream of one and of three frames, and of `mp3towav
# --version`, each paired with a C program that only reads the input and
# writes a 44-byte WAV header (bench/wav_header_baseline.c), RUNS runs of
# each in alternating order (bench/paired_cpu_time.c). Every run writes a new
# output file, as a conversion of a new input does. Prints the medians and
# their ratio.
#
#   bash bench/startup_benchmark.sh [BUILD_DIR [RUNS]]
#
# BUILD_DIR holds a build configured with -DMP3_BUILD_BENCHMARK=ON (default
# build-bench); RUNS defaults to 500.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${1:-build-bench}
runs=${2:-500}
for program in mp3towav bench/paired_cpu_time bench/wav_header_baseline; do
  [ -x "$build_dir/$program" ] || { echo "$build_dir/$program not built (configure with -DMP3_BUILD_BENCHMARK=ON)" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The programs run as copies, as an install makes them: the kernel caches a
# file that the linker wrote piece by piece in small pages, so the program
# as built costs each process that maps it more page faults than a copy.
for program in mp3towav bench/wav_header_baseline; do cp "$build_dir/$program" "$work/"; done
converter=$work/mp3towav
baseline=$work/wav_header_baseline

# The bundled sample's frames are 418 bytes each (128 kbit/s at 44.1 kHz,
# every one padded).
head -c 418 sounds/music.mp3 > "$work/one.mp3"
head -c 1254 sounds/music.mp3 > "$work/three.mp3"
output=$work/out.wav
paired() {
  "$build_dir/bench/paired_cpu_time" --remove "$output" "$runs" "$@" \
    -- "$baseline" "$work/three.mp3" "$output"
}

echo "--- converting one frame (mp3towav -q one.mp3 out.wav)"
paired "$converter" -q "$work/one.mp3" "$output"
echo "--- converting three frames (mp3towav -q three.mp3 out.wav)"
paired "$converter" -q "$work/three.mp3" "$output"
echo "--- mp3towav --version"
paired "$converter" --version
