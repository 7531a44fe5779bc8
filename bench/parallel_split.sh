#!/usr/bin/env bash
# Wall time of converting one 60-minute stream with -j 1 and with -j 2 (the
# best of RUNS runs each, alternating), and whether the outputs are the same.
#   bash bench/parallel_split.sh BUILD_DIR [RUNS]
# BUILD_DIR: a build with -DMP3_BUILD_BENCHMARK=ON (for seek_benchmark, which
# writes the stream) and the converter.
set -euo pipefail
build=${1:?usage: parallel_split.sh BUILD_DIR [RUNS]}
runs=${2:-3}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/bench/seek_benchmark" --write "$work/long.mp3"
best() { sort -n | head -1; }
for jobs in 1 2; do : > "$work/times-$jobs"; done
for ((run = 0; run < runs; run++)); do
    for jobs in 1 2; do
        start=$(date +%s.%N)
        "$build/mp3towav" -q -f -j "$jobs" "$work/long.mp3" "$work/out-$jobs.wav"
        end=$(date +%s.%N)
        awk -v a="$start" -v b="$end" 'BEGIN { print b - a }' >> "$work/times-$jobs"
    done
done
one=$(best < "$work/times-1")
two=$(best < "$work/times-2")
cmp -s "$work/out-1.wav" "$work/out-2.wav" && same="byte-identical" || same="DIFFERENT"
awk -v one="$one" -v two="$two" -v same="$same" \
    'BEGIN { printf "-j 1: %.2f s\n-j 2: %.2f s (%.2f of -j 1); outputs %s\n", one, two, two / one, same }'
