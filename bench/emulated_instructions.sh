#!/usr/bin/env bash
# Counts the instructions one converter process executes under qemu, for
# a cross build whose CPU is not at hand: every instruction of the emulated
# program, from its start to its exit, the C library's included. qemu logs
# each translated block's instructions once and each execution of a block
# (-d in_asm,exec,nochain, no chaining so that no execution goes unlogged);
# the sum over the blocks of executions times instructions is the count.
# The log passes through a pipe, never to disk.
#
#   bench/emulated_instructions.sh CONVERTER [FILE] [CONVERTER_OPTION...]
#
# CONVERTER is the target's program (build/cross-aarch64/mp3towav); FILE
# defaults to the bundled sample, decoded with -j 1 into nothing.
set -euo pipefail
cd "$(dirname "$0")/.."
[ $# -ge 1 ] || { echo "usage: $0 CONVERTER [FILE] [CONVERTER_OPTION...]" >&2; exit 2; }
converter=$1
file=${2:-sounds/music.mp3}
options=("${@:3}")
emulator=(qemu-aarch64-static -L /usr/aarch64-linux-gnu)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkfifo "$work/log"
awk '
  # A block: "IN:" and its instructions, one "0xADDRESS:" line each.
  /^IN:/ { block = ""; next }
  /^0x[0-9a-f]+:/ {
    address = substr($1, 3, length($1) - 3)
    sub(/^0+/, "", address)
    if (block == "") block = address
    size[block]++
    next
  }
  /^$/ { block = ""; next }
  # An execution: "Trace N: HOST [FLAGS/GUEST_PC/...]".
  /^Trace / {
    split($4, fields, "/")
    pc = fields[2]
    sub(/^\[?0+/, "", pc)
    runs[pc]++
  }
  END {
    for (pc in runs) {
      total += runs[pc] * size[pc]
      if (!(pc in size)) unknown++
    }
    if (unknown > 0) { print unknown " executed blocks were never listed" > "/dev/stderr"; exit 1 }
    printf "%.0f instructions\n", total
  }' "$work/log" &
counter=$!
"${emulator[@]}" -d in_asm,exec,nochain -D "$work/log" "$converter" -q -j 1 -f "${options[@]}" "$file" -o /dev/null >/dev/null 2>&1
wait "$counter"
