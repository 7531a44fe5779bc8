#!/usr/bin/env bash
# Builds the fuzz target with clang, seeds a corpus from the project's own
# streams and fuzzes for the given number of seconds (default 600).
#
#   fuzz/run_fuzzer.sh [SECONDS [BUILD_DIR]]
#
# Seeds are made afresh in BUILD_DIR/corpus/seeds (the first kilobytes of
# sounds/music.mp3 and of the shine-encoded test fixtures, behind a few
# piece-size prefixes); new inputs gather in BUILD_DIR/corpus/work and crash
# inputs in BUILD_DIR/artifacts. A crash input worth keeping goes into
# fuzz/regression/, which tests/fuzz_regression_test.cpp replays.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-600}
build_dir=$(realpath -m "${2:-build-fuzz}")

bash scripts/install-packages clang cmake make pkg-config libshine-dev googletest libgtest-dev
cmake -S . -B "$build_dir" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DMP3_BUILD_FUZZER=ON -DMP3_BUILD_TESTS=ON >/dev/null
cmake --build "$build_dir" --target decode_fuzzer fixtures -j2

seeds=$build_dir/corpus/seeds
mkdir -p "$seeds" "$build_dir/corpus/work" "$build_dir/artifacts"
rm -f "$seeds"/*
# Prefixes: one piece of 4065 bytes; pieces of 1 and 2 bytes; four mixed sizes.
prefixes=('\x00\xff' '\x01\x00\x05' '\x03\x01\x10\x40\xff')
sources=(sounds/music.mp3 "$build_dir"/fixtures/{free_32000_stereo,mpeg1_44100_mono_32,mpeg2_22050_stereo_64,mpeg2.5_8000_mono_8}.mp3)
for source in "${sources[@]}"; do
  for i in "${!prefixes[@]}"; do
    { printf "${prefixes[$i]}"; head -c 4096 "$source"; } >"$seeds/$(basename "$source" .mp3)-$i"
  done
done

# -jobs=1 writes the fuzzing log to fuzz-0.log in the working directory.
cd "$build_dir"
# -len_control=0 lets inputs grow to several frames at once, which is where
# the bit reservoir and the resynchronisation paths are.
# The decoder reports stream problems on standard error for every damaged
# frame; -close_fd_mask=2 silences that while the sanitizers still report.
fuzz/decode_fuzzer corpus/work corpus/seeds \
  -max_total_time="$seconds" -jobs=1 -max_len=8192 -len_control=0 -timeout=10 -close_fd_mask=2 \
  -artifact_prefix=artifacts/ -print_final_stats=1
tail -n 20 fuzz-0.log
