// Bit reader over the current frame buffer, the bit cache for the main data,
// and the bit-reservoir rewind. Fields are read most significant bit first.
// The readers look up to two bytes beyond the last bit they return, the bit
// cache up to BIT_CACHE_LOOKAHEAD; the frame buffers leave room for that.
#pragma once

#include <cstdint>

#include "decoder/decoder_state.hpp"

// Next n bits (widths 1 to 17) through a 24-bit window; 0 for n <= 0.
inline unsigned read_bits(DecoderState& ctx, int n) {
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
inline unsigned read_bits_short(DecoderState& ctx, int n) {
    const unsigned char* p = ctx.wordpointer;
    unsigned window = (unsigned(p[0]) << 8) | p[1];
    window = (window << ctx.bit_offset) & 0xFFFFu;
    const int consumed = ctx.bit_offset + n;
    ctx.wordpointer += consumed >> 3;
    ctx.bit_offset = consumed & 7;
    return window >> (16 - n);
}

inline unsigned read_bit(DecoderState& ctx) {
    const unsigned bit = ((unsigned(*ctx.wordpointer) << ctx.bit_offset) >> 7) & 1u;
    if (++ctx.bit_offset == 8) {
        ctx.bit_offset = 0;
        ++ctx.wordpointer;
    }
    return bit;
}

// A cache of the bits ahead of the reader in a 64-bit register, for the
// Huffman decoding, which takes many short fields in a row. A refill loads the
// eight bytes from the one holding the next bit, so that at least
// BIT_CACHE_MIN_BITS bits are cached; callers refill before each group of
// fields that fits in them. Positions count bits from the first bit of
// `origin`, the reader's byte when the cache was opened; the reader itself
// stays put until the cache is closed.
struct BitCache {
    uint64_t bits;   // the bits from `position` on, the next one in the top place
    int position;
    unsigned char* origin;
};

constexpr int BIT_CACHE_MIN_BITS = 57;
// Bytes a refill reads beyond the one holding the next bit.
constexpr int BIT_CACHE_LOOKAHEAD = 7;

// How far into its frame buffer the bits of a frame's granules reach, at the
// most: past the back room, the longest side information (MPEG-1 stereo,
// 32 bytes, and the CRC word) and four part2_3_length fields of at most 4095
// bits. The readers of a granule's parts check that their refills stay
// inside the frame buffer from there.
constexpr int MAIN_DATA_END_MAX = FRAME_BACK_ROOM + 32 + 2 + (4 * 4095 + 7) / 8;

// Written out byte by byte, which compilers turn into one load and a byte swap.
inline uint64_t load_big_endian_64(const unsigned char* p) {
    return (uint64_t(p[0]) << 56) | (uint64_t(p[1]) << 48) | (uint64_t(p[2]) << 40) | (uint64_t(p[3]) << 32) |
           (uint64_t(p[4]) << 24) | (uint64_t(p[5]) << 16) | (uint64_t(p[6]) << 8) | uint64_t(p[7]);
}

inline void refill(BitCache& cache) {
    cache.bits = load_big_endian_64(cache.origin + (cache.position >> 3)) << (cache.position & 7);
}

// The next n bits (1 to 32), without taking them.
inline unsigned peek_bits(const BitCache& cache, int n) { return unsigned(cache.bits >> (64 - n)); }

// Takes n bits (0 to 63).
inline void skip_bits(BitCache& cache, int n) {
    cache.bits <<= n;
    cache.position += n;
}

inline unsigned take_bits(BitCache& cache, int n) {
    const unsigned value = peek_bits(cache, n);
    skip_bits(cache, n);
    return value;
}

// Opens a cache at the reader's position, filled.
inline BitCache open_bit_cache(const DecoderState& ctx) {
    BitCache cache{0, ctx.bit_offset, ctx.wordpointer};
    refill(cache);
    return cache;
}

// Moves the reader to `position` of the cache.
inline void close_bit_cache(DecoderState& ctx, const BitCache& cache, int position) {
    ctx.wordpointer = cache.origin + (position >> 3);
    ctx.bit_offset = position & 7;
}

// Puts the last `backstep` bytes of the previous frame in front of the
// current frame's main data and moves the reader onto them. Only the last
// ctx.reservoir_bytes of them continue the stream (ctx.rewound_bytes counts
// those moved): when backstep reaches beyond them, it reports and returns
// -1, having moved what the previous frame's buffer holds, so that the part
// that continues the stream stays in front of the main data for the frames
// behind. Before the first frame's buffer is filled it moves nothing.
int rewind_reservoir(DecoderState& ctx, int backstep);
