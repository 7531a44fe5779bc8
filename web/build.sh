#!/usr/bin/env bash
# Builds the WebAssembly module of the decoder, web/dist/mp3decoder.wasm,
# with emscripten (Debian's package), and copies the ES-module wrapper and
# its TypeScript declarations beside it: web/dist is the npm package's
# content.
#
#   bash web/build.sh [--portable] [OUTPUT_DIR]
#
# The vector kernels run on Highway's WASM SIMD128 target; --portable builds
# them for the portable target instead (for comparing the two), as a
# WebAssembly host without SIMD needs.
set -euo pipefail
cd "$(dirname "$0")/.."
simd=(-msimd128)
work=build/web/simd128
if [ "${1:-}" = "--portable" ]; then
  simd=()
  work=build/web/portable
  shift
fi
out=${1:-web/dist}
mkdir -p "$out" "$work/include/mp3decoder"
# Highway's headers from the system, the public header under the name hosts
# include; nothing else of /usr/include, whose C library is not emscripten's.
ln -sfn /usr/include/hwy "$work/include/hwy"
cp decoder/mp3decoder.h "$work/include/mp3decoder/mp3decoder.h"
# The version and Highway's settings are the native build's.
version=$(sed -n 's/^project(mp3decoder VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
IFS=. read -r major minor patch <<<"$version"
highway=$(sed -n 's/^set(MP3_SIMD_DEFINITIONS "\(.*\)")$/\1/p' CMakeLists.txt)
[ -n "$highway" ] || { echo "web/build.sh: no MP3_SIMD_DEFINITIONS in CMakeLists.txt" >&2; exit 1; }

# Every float operation rounds as written (no fused multiply-adds), as in the
# native build, so that the samples are the same bit for bit. Highway's
# macros push a target attribute around code that has no function to apply
# it to, which clang reports in every kernel's file.
common=(-O3 -Wall -Wextra -Wno-pragma-clang-attribute -ffp-contract=off "${simd[@]}" -I. -isystem "$work/include"
  -DMP3DECODER_BUILD_MAJOR="$major" -DMP3DECODER_BUILD_MINOR="$minor" -DMP3DECODER_BUILD_PATCH="$patch"
  "-D$highway")
# Every source of the library, as the native build globs them, and the
# bindings; without libsoxr and libebur128, which no WebAssembly build of
# them is at hand for: the module outputs every frame at its own rate and
# measures no loudness.
sources=$(find decoder \( -name '*.cpp' -o -name '*.c' \) -not -name resampler_soxr.cpp -not -name loudness_ebur128.cpp | sort)
objects=()
for source in $sources web/src/web_bindings.cpp; do
  object="$work/$(echo "$source" | tr / _).o"
  objects+=("$object")
  # Four compilers at a time.
  while [ "$(jobs -rp | wc -l)" -ge "${WEB_BUILD_JOBS:-4}" ]; do wait -n; done
  case $source in
    *.c) emcc -std=c99 "${common[@]}" -c "$source" -o "$object" & ;;
    *) em++ -std=c++17 "${common[@]}" -c "$source" -o "$object" & ;;
  esac
done
# Each compiler's status: a failed one fails the build.
for job in $(jobs -p); do wait "$job"; done

exports=(decodeMP3 finishMP3 freeMP3 errorTextMP3)
exports+=(web_stream_open web_stream_format web_reader_open web_reader_info web_reader_read web_reader_seek
  web_reader_tell web_reader_close web_allocate web_free web_vector_target)
printf -v exported '_%s,' "${exports[@]}"
# A module of its own, without emscripten's JavaScript: the wrapper
# instantiates it; it imports nothing but the host's input and diagnostics
# and a few system calls the wrapper answers. Those imports are undefined
# symbols to the linker, so it must allow them; any other would be an
# import the wrapper does not give, and the module would not instantiate.
em++ -O3 "${simd[@]}" "${objects[@]}" -o "$out/mp3decoder.wasm" --no-entry -sSTANDALONE_WASM \
  -sEXPORTED_FUNCTIONS="${exported%,}" -sALLOW_MEMORY_GROWTH -sINITIAL_MEMORY=1MB -sTOTAL_STACK=128KB \
  -sERROR_ON_UNDEFINED_SYMBOLS=0 -sWARN_ON_UNDEFINED_SYMBOLS=0
cp web/src/index.js web/src/index.d.ts "$out/"
echo "built $out/mp3decoder.wasm ($(stat -c %s "$out/mp3decoder.wasm") bytes)"
