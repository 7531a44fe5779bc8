#!/usr/bin/env bash
# Installs a cross build of the shared library and the converter (made with
# -DBUILD_SHARED_LIBS=ON) into a temporary prefix and runs them under the
# emulator: the library must carry the SONAME of its binary interface and
# export exactly the public header's calls, the C++ and C99 consumers of
# tests/install/consumer built against the installed copy must decode the
# sample to the native converter's PCM, and the installed converter, which
# finds the library beside it, must write the native converter's bytes.
#
#   cross_install_test.sh BUILD_DIR TOOLCHAIN_FILE NATIVE_CONVERTER EMULATOR...
set -euo pipefail
build=$1
toolchain=$2
native=$3
shift 3
emulator=("$@")
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
sample=$source_dir/sounds/music.mp3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
  echo "$*" >&2
  exit 1
}

triplet=$(sed -n 's/^set(CMAKE_C_COMPILER \(.*\)-gcc[^ ]*)$/\1/p' "$toolchain")
cmake --install "$build" --prefix "$work/prefix" >/dev/null
library=$(find "$work/prefix" -name 'libmp3decoder.so.*.*' | head -n 1)
[ -n "$library" ] || fail "no shared library installed from $build"

soname=$("$triplet-objdump" -p "$library" | awk '$1 == "SONAME" { print $2 }')
abi=$(sed -n 's/^#define MP3DECODER_ABI \([0-9]*\)$/\1/p' "$source_dir/decoder/mp3decoder.h")
[ "$soname" = "libmp3decoder.so.$abi" ] || fail "SONAME $soname, binary interface $abi"
exported=$("$triplet-nm" -D --defined-only "$library" | awk '$2 == "T" { print $3 }' | sort | tr '\n' ' ')
declared=$(grep -o '^MP3DECODER_API [^(]*(' "$source_dir/decoder/mp3decoder.h" | sed 's/($//; s/.*[ *]//' | sort | tr '\n' ' ')
[ "$exported" = "$declared" ] || fail "the shared library exports: $exported; the header declares: $declared"
echo "shared library $soname exports the header's $(wc -w <<<"$declared") calls"

"$native" -q --raw "$sample" "$work/expected.raw" >/dev/null
cmake -S "$source_dir/tests/install/consumer" -B "$work/consumer" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -Dmp3decoder_DIR="$work/prefix/lib/cmake/mp3decoder" >/dev/null
cmake --build "$work/consumer" >/dev/null
count=$("${emulator[@]}" "$work/consumer/decode_file" "$sample")
[ "$count" = "$(stat -c %s "$work/expected.raw")" ] || fail "the C++ consumer decoded $count bytes"
"${emulator[@]}" "$work/consumer/decode_file_c" "$sample" "$work/c.raw" >/dev/null
cmp -s "$work/c.raw" "$work/expected.raw" || fail "the C consumer's PCM differs from the native converter's"
echo "consumers (C++, C99) under emulation: the native converter's PCM"

converter=$work/prefix/bin/mp3towav
needed=$("$triplet-objdump" -p "$converter" | awk '$1 == "NEEDED" { print $2 }' | tr '\n' ' ')
case "$needed" in
  *libmp3decoder.so.$abi*) ;;
  *) fail "the installed converter does not load the shared library: $needed" ;;
esac
"${emulator[@]}" "$converter" --target
for mode in "" "--float"; do
  # shellcheck disable=SC2086
  "${emulator[@]}" "$converter" -q $mode "$sample" "$work/emulated.wav" >/dev/null
  # shellcheck disable=SC2086
  "$native" -q $mode "$sample" "$work/native.wav" >/dev/null
  cmp -s "$work/emulated.wav" "$work/native.wav" || fail "the installed converter ${mode:-(16 bits)} writes other bytes"
done
echo "installed converter (needs: $needed) under emulation: the native converter's bytes"
