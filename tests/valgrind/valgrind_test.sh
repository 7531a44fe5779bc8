#!/usr/bin/env bash
# Runs the converter under valgrind's memcheck, as hosts run their programs
# with the decoder inside: on short streams of each layer, converted in one
# process. It must start, make no memory error and write the same files as
# without valgrind. It must also load no library that runs code of its own
# at load time that valgrind may not know (Highway's library calibrates a
# timer with RDTSCP, at which Debian's valgrind 3.19 stops on some CPUs).
# Exits 77, which ctest counts as skipped, where valgrind is not installed.
#
#   valgrind_test.sh CONVERTER STREAM...
set -euo pipefail
converter=$1
shift
if ! command -v valgrind >/dev/null; then
  echo "valgrind is not installed: skipped"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
  echo "$*" >&2
  exit 1
}

libraries=$(ldd "$converter")
case "$libraries" in
  *libhwy*) fail "the converter loads Highway's library: $libraries" ;;
esac

mkdir "$work/native" "$work/valgrind"
"$converter" -q -j 1 -d "$work/native" "$@" >/dev/null
if ! valgrind -q --error-exitcode=99 --log-file="$work/valgrind.log" \
    "$converter" -q -j 1 -d "$work/valgrind" "$@" >/dev/null; then
  cat "$work/valgrind.log" >&2
  fail "the converter failed under valgrind"
fi
for stream in "$@"; do
  name=$(basename "${stream%.*}").wav
  cmp "$work/native/$name" "$work/valgrind/$name" || fail "$name differs under valgrind"
  echo "$name: $(stat -c %s "$work/valgrind/$name") bytes, the same under valgrind"
done
