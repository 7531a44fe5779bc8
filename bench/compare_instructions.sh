#!/usr/bin/env bash
# Counts the instructions one complete decode takes with our decoder and with
# libmad, one header walk (walkMP3) over the same file, and one decode
# through the reader (readMP3 to the end), under valgrind's callgrind. Unlike wall-clock time, the counts do not depend on what else the
# machine is running.
#
#   bench/compare_instructions.sh [--top N] [BUILD_DIR [--target NAME] [FILE]]
#
# BUILD_DIR holds a build configured with -DMP3_BUILD_BENCHMARK=ON (default
# build-bench); FILE defaults to the benchmark's own sample; --target picks
# our decoder's vector target (valgrind reports no AVX-512, so AVX2 is the
# best it runs). Only the decode
# function of each side is counted (callgrind --toggle-collect), so reading
# the file and starting the process stay out of the totals. --top N also
# lists each side's N costliest functions (exclusive counts).
set -euo pipefail
cd "$(dirname "$0")/.."

top=0
if [ "${1:-}" = "--top" ]; then
  top=$2
  shift 2
fi
build_dir=${1:-build-bench}
benchmark_args=("${@:2}")
benchmark=$build_dir/bench/decode_benchmark
[ -x "$benchmark" ] || { echo "$benchmark not built (configure with -DMP3_BUILD_BENCHMARK=ON)" >&2; exit 1; }
command -v valgrind >/dev/null || { echo "valgrind is not installed" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

source bench/instruction_count.sh

ours=$(count_instructions "$work" ours decode_with_ours "$benchmark" "${benchmark_args[@]}")
libmad=$(count_instructions "$work" libmad decode_with_libmad "$benchmark" "${benchmark_args[@]}")
walk=$(count_instructions "$work" walk walk_with_ours "$benchmark" "${benchmark_args[@]}")
reader=$(count_instructions "$work" reader decode_with_reader "$benchmark" "${benchmark_args[@]}")
awk -v ours="$ours" -v libmad="$libmad" \
  'BEGIN { printf "instructions per decode: ours %d, libmad %d, ours/libmad %.3f\n", ours, libmad, ours / libmad }'
awk -v ours="$ours" -v walk="$walk" \
  'BEGIN { printf "instructions per header walk: %d, walk/decode %.4f\n", walk, walk / ours }'
awk -v ours="$ours" -v reader="$reader" \
  'BEGIN { printf "instructions per decode through the reader: %d, reader/decode %.4f\n", reader, reader / ours }'

if [ "$top" -gt 0 ]; then
  for which in ours libmad walk reader; do
    echo "--- $which: top $top functions"
    callgrind_annotate "$work/$which.out" | grep -E '^ *[0-9,]+ \(' | grep -v 'PROGRAM TOTALS' | head -n "$top"
  done
fi
