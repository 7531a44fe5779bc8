/*
 * Computes a 16-bit CRC over a frame's header tail and its protected fields, compares it with the
 * word stored in front of those fields, and turns the result into a decode-or-conceal answer.
 * Whole bytes go through a table built at compile time, and leftover bits through the same one-bit
 * step that built it. The answer depends on flags and a verdict kept in the decoder state, which
 * are only read while a frame is judged.
 */
#include "decoder/stream/crc_check.hpp"

#include "decoder/context_state.hpp"
#include "decoder/diagnostics.hpp"

namespace {

constexpr unsigned CRC_GENERATOR = 0x8005u;
constexpr unsigned CRC_PRESET = 0xFFFFu;

unsigned crc_word_of(const unsigned char* body) { return (unsigned(body[0]) << 8) | body[1]; }

constexpr unsigned crc16_of_bit(unsigned crc, unsigned bit) {
    const unsigned top = (crc >> 15) & 1u;
    crc = (crc << 1) & 0xFFFFu;
    return top != bit ? crc ^ CRC_GENERATOR : crc;
}

// The register after eight bits, by the eight bits that leave it xor the
// byte that comes in: whole bytes then cost one lookup.
struct CrcByteTable {
    unsigned short of[256];
};
constexpr CrcByteTable crc_byte_table() {
    CrcByteTable table{};
    for (unsigned top = 0; top < 256; ++top) {
        unsigned crc = top << 8;
        // Zero bits suffice, since the lookup has already xored the incoming byte into the index.
        // For top = 1 the set bit reaches bit 15 after seven shifts, and the eighth gives 0x8005.
        for (int i = 0; i < 8; ++i) crc = crc16_of_bit(crc, 0);
        table.of[top] = static_cast<unsigned short>(crc);
    }
    return table;
}
constexpr CrcByteTable CRC_BYTES = crc_byte_table();

}  // namespace

unsigned crc16_update(unsigned crc, const unsigned char* bytes, int bit_count) {
    const int whole_bytes = bit_count >> 3;
    for (int i = 0; i < whole_bytes; ++i) crc = ((crc << 8) & 0xFFFFu) ^ CRC_BYTES.of[((crc >> 8) ^ bytes[i]) & 0xFFu];
    // The last bit_count % 8 bits, high bit first: with bit_count 12, bits 7 to 4 of bytes[1].
    for (int i = 8 * whole_bytes; i < bit_count; ++i) crc = crc16_of_bit(crc, (bytes[i >> 3] >> (7 - (i & 7))) & 1u);
    return crc;
}

unsigned frame_crc(uint32_t header_word, const unsigned char* fields, int bit_count) {
    const unsigned char header_tail[2] = {static_cast<unsigned char>(header_word >> 8),
                                          static_cast<unsigned char>(header_word)};
    return crc16_update(crc16_update(CRC_PRESET, header_tail, 16), fields, bit_count);
}

bool crc_word_matches(uint32_t header_word, const unsigned char* body, int bit_count) {
    return frame_crc(header_word, body + 2, bit_count) == crc_word_of(body);
}

bool crc_accepts_frame(DecoderState& ctx, const unsigned char* body, int bit_count) {
    if (!ctx.frame_header.crc_present || ctx.crc_ignored) return true;
    // A verdict already reached is not computed again, and CRC_NOT_CHECKED counts as a pass.
    const bool passed = ctx.crc_verdict == CRC_UNJUDGED ? crc_word_matches(ctx.header_word, body, bit_count)
                                                         : ctx.crc_verdict != CRC_FAILED;
    if (passed || ctx.crc_overruled) return true;
    report(ctx, MP3_DIAG_CRC_MISMATCH, "CRC mismatch: frame concealed\n");
    return false;
}

void restart_crc_checking(DecoderState& ctx) { ctx.crc_trust = CRC_UNTRIED; }

int ignoreCrcMP3(DecoderContext* context) {
    DecoderState* ctx = prepared_state(context);
    if (ctx == nullptr) return 0;
    ctx->crc_ignored = 1;
    return 1;
}
