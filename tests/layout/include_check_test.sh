#!/usr/bin/env bash
# The include check passes on the source tree, and fails, naming the fault,
# on small trees that hold an include upwards, an include between the two
# layer folders and a circle of includes.
set -euo pipefail
checker=$1/tools/check_includes.py
source_root=$1
python=${2:-python3}
"$python" "$checker" "$source_root"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# Writes a file of the scratch tree that includes the files named after it.
write_unit() {
  local path=$1
  shift
  mkdir -p "$(dirname "$scratch/$path")"
  : >"$scratch/$path"
  for included in "$@"; do echo "#include \"$included\"" >>"$scratch/$path"; done
}
expect_fault() {
  local fault=$1 output
  if output=$("$python" "$checker" "$scratch"); then
    echo "the check passed a tree with: $fault"
    exit 1
  fi
  if ! grep -qF "$fault" <<<"$output"; then
    echo "the check did not name \"$fault\":"
    echo "$output"
    exit 1
  fi
  rm -rf "${scratch:?}"/*
}

write_unit decoder/frame_output.hpp
write_unit decoder/stream/frame_header.cpp decoder/frame_output.hpp
expect_fault "decoder/stream/frame_header.cpp includes decoder/frame_output.hpp: stream framing may not include frame output"

write_unit decoder/layer3/side_info.hpp
write_unit decoder/layer12/bit_allocation.cpp decoder/layer3/side_info.hpp
expect_fault "Layer I and II may not include Layer III"

write_unit decoder/synthesis/dither.hpp
write_unit decoder/synthesis/dither.cpp decoder/synthesis/pcm_output.hpp
write_unit decoder/synthesis/pcm_output.hpp
write_unit decoder/synthesis/pcm_output.cpp decoder/synthesis/dither.hpp
expect_fault "circle of includes: decoder/synthesis/dither -> decoder/synthesis/pcm_output"

write_unit decoder/unplaced_stage.cpp
expect_fault "decoder/unplaced_stage: in no stage"
echo "the include check finds every fault it is shown"
