// A bit reader over a Layer I or II frame body that never reads outside it.
#pragma once

#include <cstdint>

#include "decoder/stream/bit_reader.hpp"

// Reads fields most significant bit first from `size` bytes at `bytes`.
// Bits beyond the end read as 0 and are counted: after a read past the end,
// overrun() tells, so a caller can check once after a group of fields
// instead of before each.
//
// The bits ahead are kept in a 64-bit cache, loaded from the byte that holds
// the next bit (the bytes behind the body as 0), so that a field costs a
// shift. need(n) makes sure n bits are cached; take() then returns fields
// of n bits in all without looking at the bytes: the samples, many short
// codes in a row, are taken so in groups.
class BodyReader {
public:
    BodyReader(const unsigned char* bytes, int size) : bytes_(bytes), size_(size > 0 ? size : 0) {}

    // The next n bits, n = 0..16.
    unsigned read(int n) {
        if (n == 0) return 0;
        need(n);
        return take(n);
    }

    // Makes the next n bits (n = 0..BIT_CACHE_MIN_BITS) ready for take().
    void need(int n) {
        if (cached_ >= n) return;
        const int byte = position_ >> 3;
        const uint64_t bytes = byte + 8 <= size_ ? load_big_endian_64(bytes_ + byte) : bytes_at_end(bytes_, size_, byte);
        cache_ = bytes << (position_ & 7);
        cached_ = 64 - (position_ & 7);
    }

    // The next n bits (n = 1..32) of those need() made ready.
    unsigned take(int n) {
        const unsigned value = unsigned(cache_ >> (64 - n));
        cache_ <<= n;
        cached_ -= n;
        position_ += n;
        return value;
    }

    // Passes over the next n bits (n >= 0).
    void skip(int n) {
        position_ += n;
        cached_ = 0;
    }

    int position() const { return position_; }
    int bits_left() const { return 8 * size_ - position_; }
    bool overrun() const { return position_ > 8 * size_; }

private:
    // Out of line, and static so that a reader the caller keeps in registers
    // stays there: the last bytes of a body come once a frame.
    __attribute__((noinline)) static uint64_t bytes_at_end(const unsigned char* bytes, int size, int byte) {
        uint64_t loaded = 0;
        for (int i = byte; i < byte + 8; ++i) loaded = (loaded << 8) | (i < size ? bytes[i] : 0u);
        return loaded;
    }

    const unsigned char* bytes_;
    int size_;
    int position_ = 0;
    uint64_t cache_ = 0;
    int cached_ = 0;   // bits of cache_ ahead of the reader
};

// Calls read(copy) with a copy of `reader`, then moves `reader` on to where
// the copy got. A reader passed by reference lives in memory, and every
// field read stores its position there again, since the body bytes it loads
// and the records its caller fills could alias it; the copy, whose address
// the compiler knows is not taken elsewhere, stays in registers.
template <typename Read>
inline void read_in_registers(BodyReader& reader, Read read) {
    BodyReader copy = reader;
    read(copy);
    reader = copy;
}
