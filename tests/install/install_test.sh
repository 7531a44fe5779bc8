#!/usr/bin/env bash
# Installs the project into a temporary prefix, once static and once shared,
# each configured for another prefix and installed with `cmake --install
# --prefix`, as into a home folder or a staging area. Consumers built
# against each copy, through find_package and through pkg-config (plain
# --cflags --libs), from C++ (the push interface) and from C (the reader),
# must decode the bundled sample to the converter's PCM, and the C examples
# of the README and the library page compile against it. The shared library must export the public interface
# only, under the SONAME of its binary interface; the static build is of the
# library alone, without the converter (and so without CLI11). Neither the
# shared library nor the converter may need Highway's library at run time:
# the decoder chooses its vector target itself. A host that adds the source
# tree with add_subdirectory, and one that gets it with FetchContent, build
# the library alone, without CLI11 and GoogleTest, and use it as a host of an
# installed copy does; the first then switches the converter on. No host
# sees more than the public header. Every install holds the README (and the
# licence and docs/, where the tree has them) under share/doc/mp3towav.
#
#   install_test.sh SOURCE_DIR CONVERTER
set -euo pipefail
source_dir=$1
converter=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sample=$source_dir/sounds/music.mp3

fail() {
  echo "$*" >&2
  exit 1
}

"$converter" -q --raw "$sample" "$work/expected.raw" >/dev/null
expected=$(stat -c %s "$work/expected.raw")

# A consumer prints its byte count; the C consumer also writes the PCM.
check_count() {
  local what=$1 program=$2
  local got
  got=$("$program" "$sample")
  [ "$got" = "$expected" ] || fail "$what: decoded $got bytes, the converter $expected"
  echo "$what: $got bytes"
}

check_pcm() {
  local what=$1 program=$2
  "$program" "$sample" "$work/c.raw" >/dev/null || fail "$what: failed"
  cmp -s "$work/c.raw" "$work/expected.raw" || fail "$what: PCM differs from the converter's"
  echo "$what: the converter's PCM"
}

# A host of the library may include <mp3decoder/mp3decoder.h> only, not the
# decoder's own folders.
check_public_header_only() {
  local what=$1 build=$2
  if cmake --build "$build" --target internal_header >"$work/internal_header.log" 2>&1; then
    fail "$what: a host compiles <decoder/mp3decoder.h>"
  fi
  grep -q 'decoder/mp3decoder.h' "$work/internal_header.log" ||
    fail "$what: the probe of the internal header failed otherwise: $(cat "$work/internal_header.log")"
  echo "$what: the public header only"
}

check_docs() {
  local what=$1 prefix=$2
  local doc=$prefix/share/doc/mp3towav
  local file
  [ -f "$doc/README.md" ] || fail "$what: the README is not installed in $doc"
  if [ -f "$source_dir/LICENSE" ]; then
    cmp -s "$doc/LICENSE" "$source_dir/LICENSE" || fail "$what: the licence is not installed in $doc"
  fi
  if [ -d "$source_dir/docs" ]; then
    while IFS= read -r -d '' file; do
      [ -f "$doc/$file" ] || fail "$what: docs/$file is not installed in $doc"
    done < <(cd "$source_dir/docs" && find . -name '*.md' -printf '%P\0')
  fi
  echo "$what: documentation in $doc"
}

# The C examples of the README and the library page compile against an
# installed copy as they stand; the library page's first, a program, writes
# the converter's PCM.
check_c_examples() {
  local what=$1 flags=$2 example doc
  for doc in README library; do
    awk -v prefix="$work/example-$doc-" '/^```c$/ { n++; file = prefix n ".c"; next } /^```$/ { file = ""; next }
      file != "" { print > file }' "$source_dir/$( [ $doc = README ] && echo README.md || echo docs/library.md)"
  done
  [ -f "$work/example-README-1.c" ] && [ -f "$work/example-library-1.c" ] || fail "$what: no C example found"
  for example in "$work"/example-*.c; do
    # shellcheck disable=SC2086
    cc -std=c99 -Wall -Wextra -pedantic -Werror -c "$example" -o "$example.o" $flags ||
      fail "$what: $(basename "$example") does not compile"
  done
  # shellcheck disable=SC2086
  cc "$work/example-library-1.c.o" -o "$work/example-program" $libs "$rpath"
  "$work/example-program" "$sample" >"$work/example.raw" || fail "$what: the library page's example failed"
  cmp -s "$work/example.raw" "$work/expected.raw" || fail "$what: the library page's example decodes otherwise"
  echo "$what: the C examples compile; the library page's writes the converter's PCM"
}

for kind in static shared; do
  prefix=$work/prefix-$kind
  shared=OFF converter=OFF
  if [ "$kind" = shared ]; then shared=ON converter=ON; fi
  cmake -S "$source_dir" -B "$work/build-$kind" -DCMAKE_BUILD_TYPE=Release -DMP3_BUILD_TESTS=OFF \
    -DMP3_BUILD_CONVERTER=$converter -DBUILD_SHARED_LIBS=$shared -DCMAKE_INSTALL_PREFIX=/nonexistent/configured \
    >/dev/null
  cmake --build "$work/build-$kind" -j2 >/dev/null
  cmake --install "$work/build-$kind" --prefix "$prefix" >/dev/null

  cmake -S "$source_dir/tests/install/consumer" -B "$work/consumer-$kind" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
  cmake --build "$work/consumer-$kind" >/dev/null
  check_count "find_package, C++, $kind" "$work/consumer-$kind/decode_file"
  check_pcm "find_package, C, $kind" "$work/consumer-$kind/decode_file_c"
  check_public_header_only "find_package, $kind" "$work/consumer-$kind"
  check_docs "install, $kind" "$prefix"

  pc_path=$(find "$prefix" -name mp3decoder.pc -printf '%h')
  cflags=$(PKG_CONFIG_PATH=$pc_path pkg-config --cflags mp3decoder)
  libs=$(PKG_CONFIG_PATH=$pc_path pkg-config --libs mp3decoder)
  case "$cflags" in
    *"$prefix"*) ;;
    *) fail "pkg-config --cflags points elsewhere than the install prefix: $cflags" ;;
  esac
  case "$cflags" in
    *-D*) fail "pkg-config --cflags passes definitions to hosts: $cflags" ;;
  esac
  rpath=-Wl,-rpath,$(dirname "$(find "$prefix" -name 'libmp3decoder.*' | head -n 1)")
  # shellcheck disable=SC2086
  c++ -std=c++17 "$source_dir/tests/install/consumer/decode_file.cpp" -o "$work/pkg-config-$kind" $cflags $libs "$rpath"
  check_count "pkg-config, C++, $kind" "$work/pkg-config-$kind"
  # shellcheck disable=SC2086
  cc -std=c99 -Wall -Wextra -pedantic -Werror "$source_dir/tests/install/consumer/decode_file.c" \
    -o "$work/pkg-config-c-$kind" $cflags $libs "$rpath"
  check_pcm "pkg-config, C, $kind" "$work/pkg-config-c-$kind"
  check_c_examples "documentation, $kind" "$cflags"
done

# CMAKE_DISABLE_FIND_PACKAGE_* makes a find_package of either an error.
for host in subproject fetchcontent; do
  build=$work/host-$host
  cmake -S "$source_dir/tests/install/${host}_host" -B "$build" -DCMAKE_BUILD_TYPE=Release \
    -DMP3TOWAV_SOURCE_DIR="$source_dir" -DCMAKE_DISABLE_FIND_PACKAGE_CLI11=ON \
    -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON --no-warn-unused-cli >/dev/null
  cmake --build "$build" -j2 >/dev/null
  built=$(find "$build" -type f \( -name mp3towav -o -name decoder_tests -o -name manifest.tsv \) -printf '%P ')
  [ -z "$built" ] || fail "$host host: built more than the library: $built"
  check_count "$host host, C++" "$build/decode_file"
  check_pcm "$host host, C" "$build/decode_file_c"
  check_public_header_only "$host host" "$build"
done
build=$work/host-subproject
cmake "$build" -DMP3_BUILD_CONVERTER=ON -DCMAKE_DISABLE_FIND_PACKAGE_CLI11=OFF >/dev/null
cmake --build "$build" --target mp3towav -j2 >/dev/null
"$build/mp3towav/mp3towav" -q --raw "$sample" "$work/subproject.raw" >/dev/null
cmp -s "$work/subproject.raw" "$work/expected.raw" || fail "subproject host: its converter decodes otherwise"
echo "subproject host: the converter, switched on, decodes the same PCM"

# The library page's Python example (docs/library.md), run as it stands against the shared library.
if command -v python3 >/dev/null; then
  sed -n '/^```python$/,/^```$/{/^```/d;p}' "$source_dir/docs/library.md" >"$work/example.py"
  [ -s "$work/example.py" ] || fail "docs/library.md holds no Python example"
  shared_libdir=$(dirname "$(find "$work/prefix-shared" -name 'libmp3decoder.so.*.*' | head -n 1)")
  LD_LIBRARY_PATH=$shared_libdir python3 "$work/example.py" "$sample" >"$work/python.raw" || fail "the Python example failed"
  "$work/consumer-shared/decode_file_c" "$sample" "$work/c-float.raw" float >/dev/null
  cmp -s "$work/python.raw" "$work/c-float.raw" || fail "the Python example decodes otherwise than the C consumer"
  echo "Python example (ctypes): the C consumer's float PCM, $(stat -c %s "$work/python.raw") bytes"
else
  echo "Python example skipped: python3 is not installed"
fi

installed=$work/prefix-shared/bin/mp3towav
[ -x "$installed" ] || fail "the converter is not installed"
"$installed" -q --raw "$sample" "$work/installed.raw" >/dev/null
cmp -s "$work/installed.raw" "$work/expected.raw" || fail "the installed converter decodes otherwise"
[ -f "$work/prefix-shared/share/man/man1/mp3towav.1" ] || fail "the man page is not installed"
[ -e "$work/prefix-static/bin/mp3towav" ] && fail "a build of the library alone installed the converter"
echo "installed converter: the same PCM; man page installed"

library=$(find "$work/prefix-shared" -name 'libmp3decoder.so.*.*' | head -n 1)
soname=$(objdump -p "$library" | awk '$1 == "SONAME" { print $2 }')
abi=$(sed -n 's/^#define MP3DECODER_ABI \([0-9]*\)$/\1/p' "$source_dir/decoder/mp3decoder.h")
[ "$soname" = "libmp3decoder.so.$abi" ] || fail "SONAME $soname, binary interface $abi"
exported=$(nm -DC --defined-only "$library" | awk '$2 == "T" { sub(/\(.*/, "", $3); print $3 }' | sort | tr '\n' ' ')
expected_exports="allocateMP3 clippedSamplesMP3 closeMP3 contextAlignmentMP3 contextSizeMP3 copyIndexMP3 decodeFileMP3 \
decodeMP3 describeMP3 diagnosticCountMP3 ditherMP3 errorTextMP3 estimateMP3 estimateOffsetMP3 finishMP3 formatMP3 freeMP3 \
freeTagsMP3 id3v2PlaceMP3 ignoreCrcMP3 indexMP3 infoMP3 inspectMP3 itunesGaplessMP3 layerNameMP3 \
loadIndexMP3 loudnessMP3 measureMP3 openCallbacksMP3 openFileMP3 openMemoryMP3 pictureCountMP3 pictureMP3 \
prepareCheckedMP3 readMP3 readTagsMP3 readerDiagnosticsMP3 readerInfoTagMP3 readerTotalsMP3 redirectMP3 \
releaseMP3 saveIndexMP3 \
seekMP3 seekSampleMP3 tagFieldMP3 tagKindsMP3 tagTextCountMP3 tagTextMP3 tagsMP3 tellMP3 trimByMP3 \
trimMP3 vectorTargetCountMP3 vectorTargetMP3 vectorTargetNameMP3 versionMP3 versionNameMP3 versionNumberMP3 walkMP3 "
[ "$exported" = "$expected_exports" ] || fail "the shared library exports: $exported"
echo "shared library $soname exports: $exported"

for program in "$library" "$installed"; do
  needed=$(objdump -p "$program" | awk '$1 == "NEEDED" { print $2 }' | tr '\n' ' ')
  case "$needed" in
    *libhwy*) fail "$program needs Highway's library: $needed" ;;
  esac
  echo "$(basename "$program") needs: $needed"
done
