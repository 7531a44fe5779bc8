// Test helper: writes bitstream fields most significant bit first, to build
// side information, scale factors and Huffman data of crafted granules.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "decoder/decoder_state.hpp"

struct BitWriter {
    std::vector<unsigned char> bytes;
    int bit_count = 0;

    // The low `width` bits of `value`; widths above 32 write leading zeros.
    void put(uint32_t value, int width) {
        for (int i = width - 1; i >= 0; --i) put_bit(i < 32 ? (value >> i) & 1u : 0u);
    }

    // A code word given as '0'/'1' characters, first transmitted bit first.
    void put_code(const std::string& code) {
        for (char c : code) put_bit(c == '1');
    }

    void put_bit(unsigned bit) {
        if (bit_count % 8 == 0) bytes.push_back(0);
        if (bit) bytes.back() |= static_cast<unsigned char>(0x80u >> (bit_count % 8));
        ++bit_count;
    }

    // The bytes written, followed by `padding` zero bytes so that readers
    // looking ahead stay inside the buffer.
    std::vector<unsigned char> padded(int padding = 4) const {
        std::vector<unsigned char> out = bytes;
        out.resize(out.size() + padding, 0);
        return out;
    }
};

// Points the context's bit reader at the frame start of frame buffer 0 and
// copies `bytes` there.
inline void load_frame_buffer(DecoderState& ctx, const std::vector<unsigned char>& bytes) {
    unsigned char* start = ctx.frame_space[0] + FRAME_BACK_ROOM;
    for (size_t i = 0; i < bytes.size() && i < size_t(MAXFRAMESIZE); ++i) start[i] = bytes[i];
    ctx.frame_space_index = 0;
    ctx.wordpointer = start;
    ctx.bit_offset = 0;
}
