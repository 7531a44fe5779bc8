#!/usr/bin/env bash
# Builds a fuzz target with clang, seeds a corpus from the project's own
# streams and fuzzes for the given number of seconds (default 600) in one
# process.
#
#   fuzz/run_fuzzer.sh [SECONDS [BUILD_DIR [TARGET]]]
#
# TARGET is decode (default: decodeMP3 fed in pieces), lifecycle (random
# sequences of the interface's calls), tags (the tag reader, over buffers
# and through a reader; seeds from fuzz/tag_seeds.py) or conversion (the converter's time
# windows, gapless trimming and ranges on a stream in a file). Seeds are made afresh in
# BUILD_DIR/corpus/TARGET/seeds (the first kilobytes of sounds/music.mp3 and
# of Layer I, II and III test fixtures, behind piece-size prefixes or between
# interface calls, or behind settings of the conversion); new inputs gather
# in BUILD_DIR/corpus/TARGET/work and crash inputs in BUILD_DIR/artifacts. A
# crash input worth keeping goes into fuzz/regression/ (decode) or
# fuzz/regression/lifecycle/, which tests/fuzz_regression_test.cpp replays,
# or fuzz/regression/conversion/, which tests/app/conversion_fuzz_test.cpp
# replays and which also seeds the conversion target.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-600}
build_dir=$(realpath -m "${2:-build-fuzz}")
target=${3:-decode}
case "$target" in
  decode | lifecycle | tags | conversion) ;;
  *) echo "unknown target $target (decode, lifecycle, tags or conversion)" >&2; exit 2 ;;
esac

bash scripts/install-packages clang cmake make pkg-config libhwy-dev libsoxr-dev libebur128-dev libshine-dev libtwolame-dev googletest libgtest-dev \
  libcli11-dev
cmake -S . -B "$build_dir" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DMP3_BUILD_FUZZER=ON -DMP3_BUILD_TESTS=ON >/dev/null
cmake --build "$build_dir" --target "${target}_fuzzer" fixtures -j2

corpus=$build_dir/corpus/$target
seeds=$corpus/seeds
mkdir -p "$seeds" "$corpus/work" "$build_dir/artifacts"
rm -f "$seeds"/*
sources=(sounds/music.mp3 "$build_dir"/fixtures/{free_32000_stereo,mpeg1_44100_mono_32,mpeg2_22050_stereo_64,mpeg2.5_8000_mono_8}.mp3
  "$build_dir"/fixtures/{layer1_48000_joint4_384_crc,layer1_48000_stereo_free192}.mp1
  "$build_dir"/fixtures/{layer2_48000_joint_128_crc,layer2_48000_stereo_free192_crc,layer2_24000_joint_64_crc}.mp2)
max_len=16384
if [ "$target" = conversion ]; then
  # Settings (fuzz/conversion_checks.hpp): plain; --gapless --start 1;
  # --start 0.49 --length 2 in 24 bits on four cores in ranges of a second;
  # the file cut to a third once walked, on four cores; --normalize -16 on
  # four cores. Whole streams, and three seconds of the sample, so that
  # ranges of a second make several.
  settings=('\x20\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00' '\x05\x00\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00'
    '\x2c\x0d\x00\x80\x00\x00\x02\x00\x00\x00\x00\x00' '\x60\x0c\x00\x00\x00\x00\x00\x00\x00\x00\x55\x55'
    '\x20\x4c\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00')
  for source in "${sources[@]}"; do
    for i in "${!settings[@]}"; do
      { printf "${settings[$i]}"; head -c 49152 "$source"; } >"$seeds/$(basename "$source")-$i"
    done
  done
  cp fuzz/regression/conversion/* "$seeds/"
  max_len=65536
elif [ "$target" = decode ]; then
  # Prefixes: one piece of 4065 bytes; pieces of 1 and 2 bytes; four mixed sizes.
  prefixes=('\x00\xff' '\x01\x00\x05' '\x03\x01\x10\x40\xff')
  for source in "${sources[@]}"; do
    for i in "${!prefixes[@]}"; do
      { printf "${prefixes[$i]}"; head -c 1024 "$source"; } >"$seeds/$(basename "$source")-$i"
    done
  done
  # The same streams between tags of every kind.
  /usr/bin/python3 fuzz/tag_seeds.py decode "$seeds" "${sources[@]}"
elif [ "$target" = tags ]; then
  /usr/bin/python3 fuzz/tag_seeds.py tags "$seeds" "${sources[@]}"
else
  # Operations (fuzz/lifecycle_ops.hpp): 0 prepare, 1 piece (size byte and
  # bytes follow), 2 decode without input, 3 drain, 4 finish, 5 release,
  # 6 describe, 7 redirect, 8 misuse, 9 null context. Two pieces of 401
  # bytes, drained, then the end of the stream and calls after release.
  for source in "${sources[@]}"; do
    { printf '\x00\x07\x01\x50'; head -c 401 "$source"; printf '\x03\x01\x50'; head -c 802 "$source" | tail -c 401
      printf '\x03\x06\x04\x03\x06\x05\x02\x03\x04\x06\x05\x08\x09\x00\x01\x20'; head -c 600 "$source"; printf '\x03'
    } >"$seeds/$(basename "$source")"
  done
fi

# -jobs=1 writes the fuzzing log to fuzz-0.log in the working directory.
cd "$build_dir"
# Small seeds and libFuzzer's length control keep most inputs at a few
# frames: each frame costs about half a millisecond under the sanitizers and
# coverage tracing, while the search over bytes that hold no frame is cheap.
# Inputs grow towards -max_len as coverage stalls, long enough for the spans
# the frame search keeps (a frame buffer of passed-over bytes, a free-format
# frame of twice that).
# The decoder reports stream problems on standard error for every damaged
# frame; -close_fd_mask=2 silences that while the sanitizers still report.
"fuzz/${target}_fuzzer" "$corpus/work" "$seeds" \
  -max_total_time="$seconds" -jobs=1 -max_len="$max_len" -timeout=10 -close_fd_mask=2 \
  -artifact_prefix=artifacts/ -print_final_stats=1
tail -n 20 fuzz-0.log
