#!/usr/bin/env bash
# Installs the library into a temporary prefix, once static and once shared,
# and builds a consumer program against each copy through find_package and
# through pkg-config. Each consumer must decode the bundled sample to as many
# PCM bytes as the converter does. The shared library must export the
# public interface only.
#
#   install_test.sh SOURCE_DIR CONVERTER
set -euo pipefail
source_dir=$1
converter=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

sample_dir=$work/sample
mkdir -p "$sample_dir/sounds"
cp "$source_dir/sounds/music.mp3" "$sample_dir/sounds/"
expected=$(cd "$sample_dir" && "$converter" | sed -n 's/^Total byte decoded: //p')
[ -n "$expected" ] || { echo "the converter printed no byte count" >&2; exit 1; }

check_count() {
  local what=$1 program=$2
  local got
  got=$("$program" "$source_dir/sounds/music.mp3")
  if [ "$got" != "$expected" ]; then
    echo "$what: decoded $got bytes, the converter $expected" >&2
    exit 1
  fi
  echo "$what: $got bytes"
}

for kind in static shared; do
  prefix=$work/prefix-$kind
  shared=OFF
  [ "$kind" = shared ] && shared=ON
  cmake -S "$source_dir" -B "$work/build-$kind" -DCMAKE_BUILD_TYPE=Release -DMP3_BUILD_TESTS=OFF \
    -DBUILD_SHARED_LIBS=$shared -DCMAKE_INSTALL_PREFIX="$prefix" >/dev/null
  cmake --build "$work/build-$kind" --target mp3decoder -j2 >/dev/null
  cmake --install "$work/build-$kind" >/dev/null

  cmake -S "$source_dir/tests/install/consumer" -B "$work/consumer-$kind" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
  cmake --build "$work/consumer-$kind" >/dev/null
  check_count "find_package, $kind" "$work/consumer-$kind/decode_file"

  # A static library brings its private dependencies (Highway) along.
  static_flag=()
  [ "$kind" = static ] && static_flag=(--static)
  pkg_flags=$(PKG_CONFIG_PATH="$prefix/lib/pkgconfig:$(ls -d "$prefix"/lib/*/pkgconfig 2>/dev/null | tr '\n' ':')" \
    pkg-config "${static_flag[@]}" --cflags --libs mp3decoder)
  # shellcheck disable=SC2086
  c++ -std=c++17 "$source_dir/tests/install/consumer/decode_file.cpp" -o "$work/pkg-config-$kind" $pkg_flags \
    -Wl,-rpath,"$(dirname "$(find "$prefix" -name 'libmp3decoder.*' | head -n 1)")"
  check_count "pkg-config, $kind" "$work/pkg-config-$kind"
done

library=$(find "$work/prefix-shared" -name 'libmp3decoder.so.*.*' | head -n 1)
exported=$(nm -DC --defined-only "$library" | awk '$2 == "T" { sub(/\(.*/, "", $3); print $3 }' | sort | tr '\n' ' ')
if [ "$exported" != "decodeMP3 describeMP3 estimateMP3 estimateOffsetMP3 finishMP3 ignoreCrcMP3 indexMP3 inspectMP3 measureMP3 prepareMP3 redirectMP3 releaseMP3 seekMP3 trimMP3 walkMP3 " ]; then
  echo "the shared library exports: $exported" >&2
  exit 1
fi
echo "shared library exports: $exported"
