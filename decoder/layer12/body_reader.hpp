// A bit reader over a Layer I or II frame body that never reads outside it.
#pragma once

#include <cstdint>

// Reads fields most significant bit first from `size` bytes at `bytes`.
// Bits beyond the end read as 0 and are counted: after a read past the end,
// overrun() tells, so a caller can check once after a group of fields
// instead of before each.
class BodyReader {
public:
    BodyReader(const unsigned char* bytes, int size) : bytes_(bytes), size_(size > 0 ? size : 0) {}

    // The next n bits, n = 0..16.
    unsigned read(int n) {
        const int byte = position_ >> 3;
        uint32_t window = (byte_at(byte) << 16) | (byte_at(byte + 1) << 8) | byte_at(byte + 2);
        window = (window << (position_ & 7)) & 0xFFFFFFu;
        position_ += n;
        return window >> (24 - n);
    }

    int position() const { return position_; }
    int bits_left() const { return 8 * size_ - position_; }
    bool overrun() const { return position_ > 8 * size_; }

private:
    uint32_t byte_at(int index) const { return index < size_ ? bytes_[index] : 0u; }

    const unsigned char* bytes_;
    int size_;
    int position_ = 0;
};
