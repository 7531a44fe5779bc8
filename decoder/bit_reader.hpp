// Bit reader over the current frame buffer, and the bit-reservoir rewind.
// Fields are read most significant bit first. The readers look up to two bytes
// beyond the last bit they return; the frame buffers leave room for that.
#pragma once

#include "decoder/mp3decoder.hpp"

// Next n bits (widths 1 to 17) through a 24-bit window; 0 for n <= 0.
inline unsigned read_bits(DecoderContext& ctx, int n) {
    if (n <= 0 || ctx.wordpointer == nullptr) return 0;
    const unsigned char* p = ctx.wordpointer;
    unsigned window = (unsigned(p[0]) << 16) | (unsigned(p[1]) << 8) | p[2];
    window = (window << ctx.bit_offset) & 0xFFFFFFu;
    const int consumed = ctx.bit_offset + n;
    ctx.wordpointer += consumed >> 3;
    ctx.bit_offset = consumed & 7;
    return window >> (24 - n);
}

// Next n bits (widths 0 to 9) through a 16-bit window; width 0 reads nothing.
inline unsigned read_bits_short(DecoderContext& ctx, int n) {
    const unsigned char* p = ctx.wordpointer;
    unsigned window = (unsigned(p[0]) << 8) | p[1];
    window = (window << ctx.bit_offset) & 0xFFFFu;
    const int consumed = ctx.bit_offset + n;
    ctx.wordpointer += consumed >> 3;
    ctx.bit_offset = consumed & 7;
    return window >> (16 - n);
}

inline unsigned read_bit(DecoderContext& ctx) {
    const unsigned bit = ((unsigned(*ctx.wordpointer) << ctx.bit_offset) >> 7) & 1u;
    if (++ctx.bit_offset == 8) {
        ctx.bit_offset = 0;
        ++ctx.wordpointer;
    }
    return bit;
}

// Puts the last `backstep` bytes of the previous frame in front of the
// current frame's main data and moves the reader onto them. Returns -1 (and
// moves nothing) when no frame has been completed yet and backstep > 0.
int rewind_reservoir(DecoderContext& ctx, int backstep);
