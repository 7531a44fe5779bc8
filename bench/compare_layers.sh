#!/usr/bin/env bash
# Our decoder side by side with libmad, layer by layer and vector target by
# vector target, on stereo streams: the instructions of one decode under
# callgrind and the decoding time in memory (the median of runs that
# alternate with libmad's), each per second of audio and as ours / libmad.
#
#   bench/compare_layers.sh [BUILD_DIR [FIXTURE_DIR]]
#
# BUILD_DIR holds a build configured with -DMP3_BUILD_BENCHMARK=ON (default
# build-bench); FIXTURE_DIR the test fixtures (default build/release/fixtures,
# made by the tests' build). The Layer I and II streams are about 60 s long,
# copies of one fixture joined: Layer II 256 kbit/s with CRC (made by
# libtwolame), Layer I 416 kbit/s and Layer I 384 kbit/s joint stereo with
# CRC; Layer III is the bundled sample. TARGETS (default "AVX2 SSE4 SCALAR")
# names the vector targets, RUNS (default 15) the timed runs. The times are
# taken on each target too, and once on the best the machine has (AVX-512
# and others that valgrind does not run).
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${1:-build-bench}
fixtures=${2:-build/release/fixtures}
targets=${TARGETS:-AVX2 SSE4 SCALAR}
runs=${RUNS:-15}
benchmark=$build_dir/bench/decode_benchmark
[ -x "$benchmark" ] || { echo "$benchmark not built (configure with -DMP3_BUILD_BENCHMARK=ON)" >&2; exit 1; }
command -v valgrind >/dev/null || { echo "valgrind is not installed" >&2; exit 1; }
source bench/instruction_count.sh

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# join NAME COPIES FIXTURE: COPIES copies of FIXTURE in $work/NAME.
join_copies() {
  local fixture=$fixtures/$3
  [ -f "$fixture" ] || { echo "$fixture is missing (build the tests first)" >&2; exit 1; }
  for _ in $(seq "$2"); do cat "$fixture"; done > "$work/$1"
}
join_copies layer2.mp2 160 layer2_44100_stereo_256_crc.mp2
join_copies layer1.mp1 230 layer1_44100_stereo_416.mp1
join_copies layer1_crc.mp1 250 layer1_48000_joint4_384_crc.mp1

# Seconds of audio in a stream, as the benchmark reports it.
seconds_of() { "$benchmark" --only ours --runs 1 "$1" | sed -n 's/.* \([0-9.]*\) s of audio.*/\1/p'; }

# ours/libmad of the median times, with or without --target.
time_ratio() {
  "$benchmark" --runs "$runs" "$@" |
    awk '/^ours / { gsub(/[(]/, ""); ours = $5 } /^libmad / { gsub(/[(]/, ""); mad = $5 } END { printf "%.3f", ours / mad }'
}

printf '| stream | target | ours: M instructions per s of audio | libmad | ours / libmad | time, ours / libmad |\n'
printf '|---|---|---|---|---|---|\n'
for stream in "Layer II 256 kbit/s CRC:$work/layer2.mp2" "Layer I 416 kbit/s:$work/layer1.mp1" \
              "Layer I 384 kbit/s joint CRC:$work/layer1_crc.mp1" "Layer III 128 kbit/s:sounds/music.mp3"; do
  name=${stream%%:*}
  file=${stream#*:}
  seconds=$(seconds_of "$file")
  libmad=$(count_instructions "$work" libmad decode_with_libmad "$benchmark" "$file")
  for target in $targets; do
    ours=$(count_instructions "$work" ours decode_with_ours "$benchmark" --target "$target" "$file")
    awk -v name="$name" -v target="$target" -v s="$seconds" -v ours="$ours" -v mad="$libmad" -v t="$(time_ratio --target "$target" "$file")" \
      'BEGIN { printf "| %s | %s | %.2f | %.2f | %.3f | %s |\n", name, target, ours / s / 1e6, mad / s / 1e6, ours / mad, t }'
  done
  best=$("$benchmark" --only ours --runs 1 "$file" | sed -n 's/^our vector target: //p')
  printf '| %s | %s (best here) | | | | %s |\n' "$name" "$best" "$(time_ratio "$file")"
done
