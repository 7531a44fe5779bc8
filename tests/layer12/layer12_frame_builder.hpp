// Test helper: Layer I and II frames written field by field in the order of
// ISO/IEC 11172-3, the PCM a frame must decode to (its samples requantised
// by the standard's formula in long double, through the synthesis), and a
// call of decode_layer12_frame on a body of exactly its size.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "decoder/layer12/frame_decoder.hpp"
#include "decoder/layer12/layer12_tables.hpp"
#include "decoder/stream/crc_check.hpp"
#include "decoder/stream/frame_header.hpp"
#include "decoder/synthesis/synthesis_filter.hpp"
#include "tests/support/bit_writer.hpp"
#include "tests/support/decode_driver.hpp"

// A Layer I or II header with these fields, as parse_frame_header fills
// them (sample_rate_index 0..2 in MPEG-1, 3..5 in MPEG-2), without a CRC
// word, both channels output.
inline FrameHeader layer12_header(int layer, int low_sample_rate, int sample_rate_index, int bitrate_index, int mode,
                                  int mode_extension = 0) {
    FrameHeader h{};
    h.layer = layer;
    h.low_sample_rate = low_sample_rate;
    h.sample_rate_index = sample_rate_index;
    h.bitrate_index = bitrate_index;
    h.mode = mode;
    h.mode_extension = mode_extension;
    h.channels = mode == 3 ? 1 : 2;
    h.channel_select = -1;
    return h;
}

struct Layer12Frame {
    int layer = 2;
    int low_sample_rate = 0;
    int sample_rate_code = 1;     // the header's field: 0 = 44.1 (22.05), 1 = 48 (24), 2 = 32 (16) kHz
    int bitrate_index = 14;
    int mode = 3;                 // 0 stereo, 1 joint stereo, 2 dual channel, 3 single channel
    int mode_extension = 0;
    int crc_present = 0;
    int channel_select = -1;
    // Allocation field values by channel and subband; from the bound up only channel 0's is sent.
    int allocation[2][32] = {};
    int scfsi[2][32] = {};               // Layer II
    int scalefactor[2][32][3] = {};      // index by part; Layer I uses part 0
    // Code v of every sample by time slot: 12 (Layer I) or 36 (Layer II); from
    // the bound up only channel 0's are sent, for both channels.
    int code[2][32][36] = {};

    int channels() const { return mode == 3 ? 1 : 2; }
    int slots() const { return layer == 1 ? 12 : 36; }

    FrameHeader header() const {
        FrameHeader h = layer12_header(layer, low_sample_rate, sample_rate_code + 3 * low_sample_rate, bitrate_index,
                                       mode, mode_extension);
        h.crc_present = crc_present;
        h.channel_select = channel_select;
        return h;
    }

    uint32_t header_word() const {
        return 0xFFF00000u | uint32_t(low_sample_rate ? 0 : 1) << 19 | uint32_t(4 - layer) << 17 |
               uint32_t(crc_present ? 0 : 1) << 16 | uint32_t(bitrate_index) << 12 | uint32_t(sample_rate_code) << 10 |
               uint32_t(mode) << 6 | uint32_t(mode_extension) << 4;
    }

    const AllocationTable* table() const {
        return layer == 2 ? &layer2_allocation_table(layer2_table_id(header())) : nullptr;
    }
    int sblimit() const { return layer == 1 ? 32 : table()->sblimit; }
    int bound() const { return channels() == 2 ? joint_stereo_bound(header(), sblimit()) : sblimit(); }
    // The channel whose fields a subband sends for channel `ch`.
    int sender(int ch, int sb) const { return sb < bound() ? ch : 0; }
    int steps(int ch, int sb) const {
        const int a = allocation[sender(ch, sb)][sb];
        if (a == 0 || sb >= sblimit()) return 0;
        return layer == 1 ? (2 << a) - 1 : table()->rows[sb]->steps[a - 1];
    }
    int code_bits(int steps) const {
        int bits = 0;
        while ((1 << bits) <= steps) ++bits;
        return bits;
    }
    bool grouped(int steps) const { return layer == 2 && (steps == 3 || steps == 5 || steps == 9); }

    // Bits of the allocation and scfsi: those the CRC covers after the header.
    int protected_bits = 0;

    // The body: CRC word (when present), allocation, scfsi, scale factors, samples.
    std::vector<unsigned char> body() {
        BitWriter w;
        if (crc_present) w.put(0, 16);
        for (int sb = 0; sb < sblimit(); ++sb) {
            const int width = layer == 1 ? 4 : table()->rows[sb]->nbal;
            for (int ch = 0; ch < (sb < bound() ? channels() : 1); ++ch) w.put(uint32_t(allocation[ch][sb]), width);
        }
        if (layer == 2) {
            for (int sb = 0; sb < sblimit(); ++sb) {
                for (int ch = 0; ch < channels(); ++ch) {
                    if (steps(ch, sb) != 0) w.put(uint32_t(scfsi[ch][sb]), 2);
                }
            }
        }
        protected_bits = w.bit_count - (crc_present ? 16 : 0);
        static const int SENT_PARTS[4][3] = {{0, 1, 2}, {0, 2, -1}, {0, -1, -1}, {0, 1, -1}};
        for (int sb = 0; sb < sblimit(); ++sb) {
            for (int ch = 0; ch < channels(); ++ch) {
                if (steps(ch, sb) == 0) continue;
                const int* parts = SENT_PARTS[layer == 1 ? 2 : scfsi[ch][sb]];
                for (int i = 0; i < 3 && parts[i] >= 0; ++i) w.put(uint32_t(scalefactor[ch][sb][parts[i]]), 6);
            }
        }
        for (int t = 0; t < slots(); t += layer == 1 ? 1 : 3) {
            for (int sb = 0; sb < sblimit(); ++sb) {
                for (int ch = 0; ch < (sb < bound() ? channels() : 1); ++ch) {
                    const int n = steps(ch, sb);
                    if (n == 0) continue;
                    const int* v = &code[ch][sb][t];
                    if (layer == 1) {
                        w.put(uint32_t(v[0]), code_bits(n));
                    } else if (grouped(n)) {
                        w.put(uint32_t(v[0] + n * v[1] + n * n * v[2]), n == 3 ? 5 : n == 5 ? 7 : 10);
                    } else {
                        for (int i = 0; i < 3; ++i) w.put(uint32_t(v[i]), code_bits(n));
                    }
                }
            }
        }
        std::vector<unsigned char> bytes = w.bytes;
        if (crc_present) {
            const unsigned crc = frame_crc(header_word(), bytes.data() + 2, protected_bits);
            bytes[0] = static_cast<unsigned char>(crc >> 8);
            bytes[1] = static_cast<unsigned char>(crc);
        }
        return bytes;
    }

    // The scale factor index part 0, 1 or 2 (granules 0-3, 4-7, 8-11) takes:
    // Layer I has one; Layer II scfsi 0 sends one per part, 1 one for parts
    // 0 and 1 and one for part 2, 2 one for all, 3 one for part 0 and one
    // for parts 1 and 2 (the first of each group is the one sent).
    int scalefactor_of_part(int ch, int sb, int part) const {
        if (layer == 1) return scalefactor[ch][sb][0];
        static const int SOURCE[4][3] = {{0, 1, 2}, {0, 0, 2}, {0, 0, 0}, {0, 1, 1}};
        return scalefactor[ch][sb][SOURCE[scfsi[ch][sb]][part]];
    }

    // Sample of channel `ch`, subband `sb`, slot `t` by the standard's
    // formula, exactly: scalefactor x (2v + 1 - n) / n.
    long double sample(int ch, int sb, int t) const {
        const int n = steps(ch, sb);
        if (n == 0) return 0.0L;
        const int index = scalefactor_of_part(ch, sb, t / 12);
        const long double scalefactor_value = std::exp2l((3.0L - index) / 3.0L);
        return scalefactor_value * (2.0L * code[sender(ch, sb)][sb][t] + 1.0L - n) / n;
    }
};

// The synthesis a frame's output must come from: a context of its own into
// which the test puts the frame's subband samples.
struct ReferenceSynthesis {
    PreparedContext ctx;
    int clipped = 0;   // of the last frame

    // The PCM of `frame` (output channels as decode_layer12_frame gives them).
    std::vector<unsigned char> next(const Layer12Frame& frame) {
        const FrameHeader header = frame.header();
        const int outputs = output_channel_count(header);
        const int run_slots = frame.layer == 1 ? 12 : 18;
        std::vector<unsigned char> pcm(size_t(2 * 32 * frame.slots() * outputs));
        clipped = 0;
        for (int first = 0; first < frame.slots(); first += run_slots) {
            for (int out = 0; out < outputs; ++out) {
                for (int sb = 0; sb < 32; ++sb) {
                    for (int t = 0; t < run_slots; ++t) {
                        long double value = frame.sample(out, sb, first + t);
                        if (outputs == 1 && frame.channels() == 2) {
                            const long double left = frame.sample(0, sb, first + t);
                            const long double right = frame.sample(1, sb, first + t);
                            value = frame.channel_select == 1 ? right
                                    : frame.channel_select == 3 ? (left + right) / 2 : left;
                        }
                        ctx->subband_samples[out][subband_sample_index(sb, t)] = static_cast<float>(value);
                    }
                }
            }
            unsigned char* at = pcm.data() + 2 * 32 * first * outputs;
            clipped += frame.layer == 1 ? synthesize_12_slots(ctx.state(), outputs, at)
                                        : synthesize_granule(ctx.state(), outputs, at);
        }
        return pcm;
    }
};

constexpr int PCM_START = 6;          // where the decoder is asked to write, behind untouched bytes
constexpr unsigned char PCM_FILL = 0xAA;

struct Layer12Result {
    int result;
    int pcm_offset;                   // PCM_START + the bytes written
    std::vector<unsigned char> pcm;   // those bytes
    std::vector<unsigned char> buffer;   // the whole output buffer
};

// Decodes `body` (copied into a block of exactly its size) as the frame
// of `frame`'s header.
inline Layer12Result decode_body(DecoderState& ctx, const Layer12Frame& frame, const std::vector<unsigned char>& body) {
    ctx.frame_header = frame.header();
    ctx.header_word = frame.header_word();
    std::vector<unsigned char> exact(body);
    Layer12Result r;
    r.buffer.assign(PCM_START + MP3_OUTPUT_SPACE_MIN + 16, PCM_FILL);
    r.pcm_offset = PCM_START;
    r.result = decode_layer12_frame(ctx, exact.data(), int(exact.size()), r.buffer.data(), &r.pcm_offset);
    r.pcm.assign(r.buffer.begin() + PCM_START, r.buffer.begin() + r.pcm_offset);
    return r;
}

inline Layer12Result decode_frame(DecoderState& ctx, Layer12Frame& frame) {
    return decode_body(ctx, frame, frame.body());
}
