#!/usr/bin/env bash
# Counts the instructions of one decode of FILE (the sample) held in memory
# through the reader (openMemoryMP3, readMP3 to the end, closeMP3), the same
# behind infoMP3 (which walks the stream for its exact length), and through
# the push interface's host loop, under valgrind's callgrind, and prints the
# ratios. Only the two decoding functions are counted
# (--toggle-collect), so reading the file and starting the process stay out.
#
#   bench/reader_instructions.sh [BUILD_DIR [FILE]]
#
# BUILD_DIR holds a build configured with -DMP3_BUILD_BENCHMARK=ON (default
# build-bench).
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${1:-build-bench}
benchmark=$build_dir/bench/reader_benchmark
[ -x "$benchmark" ] || { echo "$benchmark not built (configure with -DMP3_BUILD_BENCHMARK=ON)" >&2; exit 1; }
command -v valgrind >/dev/null || { echo "valgrind is not installed" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

count_instructions() {
  local which=$1
  valgrind --tool=callgrind --callgrind-out-file="$work/$which.out" --toggle-collect="*decode_with_$which*" \
    "$benchmark" --only "$which" "${@:2}" >"$work/$which.txt" 2>"$work/$which.log"
  callgrind_annotate "$work/$which.out" | awk '/PROGRAM TOTALS/ { gsub(",", "", $1); print $1 }'
}

push=$(count_instructions push "${@:2}")
for which in reader reader_info; do
  count=$(count_instructions "$which" "${@:2}")
  cut -d: -f2 "$work/push.txt" | cmp -s - <(cut -d: -f2 "$work/$which.txt") ||
    { echo "the decodes differ: $(cat "$work/push.txt") / $(cat "$work/$which.txt")" >&2; exit 1; }
  awk -v name="$which" -v p="$push" -v r="$count" \
    'BEGIN { printf "%-12s %d instructions, %.4f of the push loop (%+.2f %%)\n", name ":", r, r / p, (r / p - 1) * 100 }'
done
echo "push loop:   $push instructions"
