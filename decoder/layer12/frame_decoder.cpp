// Layer I and II frame decoding: allocation (and scfsi), CRC, the check
// that the frame holds every bit its fields demand, scale factors, then the
// samples in runs of time slots through the synthesis: one run of 12 slots
// for Layer I, two of 18 (6 granules each) for Layer II.
#include "decoder/layer12/frame_decoder.hpp"

#include <algorithm>

#include "decoder/diagnostics.hpp"
#include "decoder/layer12/bit_allocation.hpp"
#include "decoder/layer12/sample_requantisation.hpp"
#include "decoder/stream/crc_check.hpp"
#include "decoder/stream/frame_header.hpp"
#include "decoder/synthesis/pcm_output.hpp"
#include "decoder/synthesis/synthesis_filter.hpp"

namespace {

constexpr int CRC_WORD_BYTES = 2;

int reject_damaged_frame(const DecoderState& ctx) {
    report(ctx, MP3_DIAG_FRAME_DATA_DAMAGED, "frame data damaged: frame concealed\n");
    return LAYER12_FRAME_REJECTED;
}

// Synthesises the output channels' subband samples: one Layer I run of 12
// slots or one Layer II run of 18, written at pcm + *pcm_offset.
int synthesize_run(DecoderState& ctx, int layer, int channels, unsigned char* pcm, int* pcm_offset) {
    const int slots = layer == 1 ? LAYER1_SLOTS : LAYER2_RUN_SLOTS;
    const int clipped = layer == 1 ? synthesize_12_slots(ctx, channels, pcm + *pcm_offset)
                                   : synthesize_granule(ctx, channels, pcm + *pcm_offset);
    *pcm_offset += sample_bytes(ctx.sample_format) * 32 * slots * channels;
    return clipped;
}

// The allocation (and scfsi) of the frame: a protected Layer II frame's as
// its CRC check read them, others' read here. The bits it takes.
int read_allocation_once(const DecoderState& ctx, BodyReader& reader, Layer12Fields& fields) {
    const Layer2Codes& checked = ctx.layer2_codes;
    if (fields.layer == 1 || checked.bits == 0) return read_bit_allocation(reader, fields);
    reader.skip(checked.bits);
    take_layer2_codes(checked, fields);
    return checked.bits;
}

}  // namespace

int decode_layer12_frame(DecoderState& ctx, const unsigned char* body, int body_bytes, unsigned char* pcm,
                         int* pcm_offset) {
    const FrameHeader& header = ctx.frame_header;
    Layer12Fields fields;
    prepare_layer12_fields(header, fields);
    const int crc_bytes = header.crc_present ? CRC_WORD_BYTES : 0;
    if (body_bytes < crc_bytes) return reject_damaged_frame(ctx);

    BodyReader reader(body + crc_bytes, body_bytes - crc_bytes);
    const int protected_bits = read_allocation_once(ctx, reader, fields);
    if (reader.overrun()) return reject_damaged_frame(ctx);
    if (!crc_accepts_frame(ctx, body, protected_bits)) return LAYER12_FRAME_REJECTED;
    if (fields.forbidden_allocation) return reject_damaged_frame(ctx);
    // Every read from here on stays inside the body.
    if (fields.scalefactor_bits + fields.sample_bits > reader.bits_left()) return reject_damaged_frame(ctx);
    read_scalefactors(reader, fields);

    const ChannelRouting routing = channel_routing(header);
    const SampleScales scales = sample_scales(fields, routing);
    if (fields.layer == 1) {
        requantise_layer1_frame(reader, fields, scales, routing, ctx.subband_samples);
        return synthesize_run(ctx, 1, routing.output_channels, pcm, pcm_offset);
    }
    int clipped = 0;
    for (int first_granule = 0; first_granule < 12; first_granule += LAYER2_RUN_GRANULES) {
        requantise_layer2_run(reader, fields, scales, routing, first_granule, ctx.subband_samples);
        clipped += synthesize_run(ctx, 2, routing.output_channels, pcm, pcm_offset);
    }
    return clipped;
}

int layer12_protected_bits(const FrameHeader& header, const unsigned char* fields, int size, Layer2Codes& codes) {
    Layer12Fields layout;
    prepare_layer12_fields(header, layout);
    BodyReader reader(fields, size);
    const int bits = protected_field_bits(reader, layout, codes);
    if (bits <= 8 * size) return bits;
    codes.bits = 0;
    return -1;
}

void conceal_layer12_frame(DecoderState& ctx, unsigned char* pcm, int* pcm_offset) {
    const FrameHeader& header = ctx.frame_header;
    const int channels = output_channel_count(header);
    for (int ch = 0; ch < channels; ++ch) std::fill(ctx.subband_samples[ch], ctx.subband_samples[ch] + 576, 0.0f);
    const int runs = header.layer == 1 ? 1 : 2;
    for (int run = 0; run < runs; ++run) synthesize_run(ctx, header.layer, channels, pcm, pcm_offset);
}
