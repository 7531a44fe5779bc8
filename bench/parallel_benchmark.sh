#!/usr/bin/env bash
# The converter on more cores: wall, user and system time of one 60-minute
# stream (seek_benchmark --write makes it from the sample's frames) with
# -j 1, 2, 4 and 8, and the CPU time per file of a batch of 200 files of 15
# to 60 seconds (1 to 4 copies of the sample one behind the other) with -j 1
# and -j 8. Each figure is the median of RUNS runs (5 by default), the job
# counts alternating within a round; every run writes new outputs, and the
# old ones are deleted outside the time measured. The machine's load
# (uptime) is printed before and after: wall time depends on it, CPU time
# far less. The outputs of every job count must be byte-identical.
#   bash bench/parallel_benchmark.sh BUILD_DIR [RUNS [JOBS...]]
# BUILD_DIR: a build with -DMP3_BUILD_BENCHMARK=ON (for seek_benchmark) and
# the converter. JOBS: the job counts for the long stream (1 2 4 8); the
# batch is run with the first and the last.
set -euo pipefail
build=${1:?usage: parallel_benchmark.sh BUILD_DIR [RUNS [JOBS...]]}
runs=${2:-5}
shift $(($# < 2 ? $# : 2))
jobs=("$@")
[ ${#jobs[@]} -gt 0 ] || jobs=(1 2 4 8)
converter=$build/mp3towav
sample=$(dirname "$0")/../sounds/music.mp3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$build/bench/seek_benchmark" --write "$work/long.mp3" >/dev/null
mkdir "$work/batch"
for ((file = 0; file < 200; ++file)); do
    for ((copy = 0; copy <= file % 4; ++copy)); do cat "$sample"; done > "$work/batch/$file.mp3"
done

# Runs the converter once; appends "wall user system" in seconds to $1.
timed() {
    local into=$1
    shift
    local TIMEFORMAT='%3R %3U %3S'
    { time "$converter" -q "$@" >/dev/null 2>&1; } 2>> "$into"
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
column_median() { awk -v c="$2" '{ print $c }' "$1" | median; }
cpu_median() { awk '{ print $2 + $3 }' "$1" | median; }

echo "load before: $(uptime)"
batch_jobs=("${jobs[0]}" "${jobs[-1]}")
for ((run = 0; run < runs; ++run)); do
    for j in "${jobs[@]}"; do
        rm -f "$work/long-$j.wav"
        timed "$work/long-$j.times" -j "$j" "$work/long.mp3" "$work/long-$j.wav"
    done
    for j in "${batch_jobs[@]}"; do
        rm -rf "$work/out-$j"
        mkdir "$work/out-$j"
        timed "$work/batch-$j.times" -j "$j" -d "$work/out-$j" "$work"/batch/*.mp3
    done
done
echo "load after: $(uptime)"

echo "one 60-minute stream, medians of $runs runs (seconds):"
one_wall=$(column_median "$work/long-${jobs[0]}.times" 1)
one_cpu=$(cpu_median "$work/long-${jobs[0]}.times")
for j in "${jobs[@]}"; do
    times=$work/long-$j.times
    cmp -s "$work/long-$j.wav" "$work/long-${jobs[0]}.wav" && same="" || same="  OUTPUT DIFFERS"
    awk -v j="$j" -v wall="$(column_median "$times" 1)" -v user="$(column_median "$times" 2)" \
        -v sys="$(column_median "$times" 3)" -v cpu="$(cpu_median "$times")" -v one_wall="$one_wall" \
        -v one_cpu="$one_cpu" -v same="$same" \
        -v first="${jobs[0]}" \
        'BEGIN { printf "  -j %-2s wall %.3f (%.2f of -j %s)  user %.3f  sys %.3f  cpu %.3f (%.2f x -j %s)%s\n",
                 j, wall, wall / one_wall, first, user, sys, cpu, cpu / one_cpu, first, same }'
done

echo "200 files of 15 to 60 s, CPU (user + sys) per file, medians of $runs runs:"
one_file=$(awk '{ print ($2 + $3) / 200 }' "$work/batch-${batch_jobs[0]}.times" | median)
for j in "${batch_jobs[@]}"; do
    times=$work/batch-$j.times
    diff -rq "$work/out-$j" "$work/out-${batch_jobs[0]}" >/dev/null && same="" || same="  OUTPUTS DIFFER"
    awk -v j="$j" -v per_file="$(awk '{ print ($2 + $3) / 200 }' "$times" | median)" \
        -v wall="$(column_median "$times" 1)" -v one="$one_file" -v same="$same" -v first="${batch_jobs[0]}" \
        'BEGIN { printf "  -j %-2s %.2f ms per file (%.3f x -j %s), wall %.3f s%s\n", j, 1000 * per_file, per_file / one, first, wall, same }'
done
