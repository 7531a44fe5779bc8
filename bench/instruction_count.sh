# Sourced by the benchmark scripts. count_instructions WORK WHICH FUNCTION
# BENCHMARK [ARGS...] prints the instructions that one run of decode_benchmark
# --only WHICH spends in FUNCTION (callgrind --toggle-collect), so that
# reading the file and starting the process stay out of the count; the
# callgrind output is left in WORK/WHICH.out.
count_instructions() {
  local work=$1 which=$2 function=$3 benchmark=$4
  shift 4
  valgrind --tool=callgrind --callgrind-out-file="$work/$which.out" --toggle-collect="*$function*" \
    "$benchmark" --only "$which" --runs 1 "$@" >/dev/null 2>"$work/$which.log"
  callgrind_annotate "$work/$which.out" | awk '/PROGRAM TOTALS/ { gsub(",", "", $1); print $1 }'
}
