// Layer III frame decoding: reservoir, then per granule scale factors and
// spectrum of each channel, stereo processing, alias reduction, hybrid
// synthesis and the polyphase filter.
#include "decoder/layer3/frame_decoder.hpp"

#include <algorithm>

#include "decoder/layer3/alias_reduction.hpp"
#include "decoder/layer3/imdct.hpp"
#include "decoder/layer3/intensity_stereo.hpp"
#include "decoder/layer3/requantisation.hpp"
#include "decoder/layer3/scale_factors.hpp"
#include "decoder/layer3/side_info.hpp"
#include "decoder/stream/bit_reader.hpp"
#include "decoder/stream/frame_header.hpp"
#include "decoder/synthesis/pcm_output.hpp"
#include "decoder/synthesis/synthesis_filter.hpp"

namespace {

struct FrameSetup {
    int granules;
    int ms_stereo;
    int intensity_stereo;
    int selection;        // channel_select; 0 for single-channel frames
    int output_channels;
};

FrameSetup frame_setup(const FrameHeader& header) {
    FrameSetup setup;
    setup.granules = header.low_sample_rate ? 1 : 2;
    const bool joint_stereo = header.mode == 1;
    setup.ms_stereo = joint_stereo && (header.mode_extension & 2) ? 1 : 0;
    setup.intensity_stereo = joint_stereo && (header.mode_extension & 1) ? 1 : 0;
    setup.selection = header.channels == 1 ? 0 : header.channel_select;
    setup.output_channels = output_channel_count(header);
    return setup;
}

// Scale factors and spectrum of one channel; returns 1 when the Huffman data
// overran the granule.
int decode_channel(DecoderState& ctx, int ch, GranuleInfo& granule, int* scalefacs, int intensity_flag) {
    const FrameHeader& header = ctx.frame_header;
    const int part2_bits = header.low_sample_rate
                               ? read_scalefactors_lsf(granule, scalefacs, intensity_flag, ctx)
                               : read_scalefactors_mpeg1(scalefacs, granule, ctx);
    return decode_spectrum(ctx, ctx.spectral_lines[ch], scalefacs, granule, header.sample_rate_index, part2_bits);
}

// The 1/sqrt(2) of mid/side reconstruction is already in both channels' gains.
void reconstruct_mid_side(float (&spectral_lines)[2][576]) {
    float* mid = spectral_lines[0];
    float* side = spectral_lines[1];
    for (int i = 0; i < 576; ++i) {
        const float m = mid[i];
        const float s = side[i];
        mid[i] = m + s;
        side[i] = m - s;
    }
}

// Folds channel 1 into channel 0 when a single channel of a stereo frame is
// output: selector 1 takes channel 1, selector 3 their sum (the halving is
// in the gains).
void select_channel(float (&spectral_lines)[2][576], int selection, int subbands_used) {
    const int lines = 18 * subbands_used;
    if (selection == 1) {
        for (int i = 0; i < lines; ++i) spectral_lines[0][i] = spectral_lines[1][i];
    } else if (selection == 3) {
        for (int i = 0; i < lines; ++i) spectral_lines[0][i] += spectral_lines[1][i];
    }
}

void process_stereo(DecoderState& ctx, const FrameSetup& setup, int gr, const int* right_scalefacs) {
    GranuleInfo& left = ctx.side_info.granules[0][gr];
    GranuleInfo& right = ctx.side_info.granules[1][gr];
    if (setup.ms_stereo) reconstruct_mid_side(ctx.spectral_lines);
    if (setup.intensity_stereo) {
        apply_intensity_stereo(ctx.spectral_lines, setup.ms_stereo, ctx.frame_header.sample_rate_index, right_scalefacs,
                               right, ctx.frame_header.low_sample_rate);
    }
    // The stereo tools and the mix spread data from one channel into the
    // other, so both must be processed as far up as either reaches.
    if (setup.ms_stereo || setup.intensity_stereo || setup.selection == 3) {
        const int used = left.subbands_used > right.subbands_used ? left.subbands_used : right.subbands_used;
        left.subbands_used = used;
        right.subbands_used = used;
    }
    select_channel(ctx.spectral_lines, setup.selection, right.subbands_used);
}

}  // namespace

int decode_layer3_frame(DecoderState& ctx, unsigned char* pcm_buffer, int* pcm_offset) {
    if (rewind_reservoir(ctx, int(ctx.side_info.main_data_begin)) == -1) return 0;

    const FrameSetup setup = frame_setup(ctx.frame_header);
    // Granule 1 of an MPEG-1 frame reuses granule 0's scale factors where scfsi says so.
    int (&scalefac_list)[2][39] = ctx.scalefac_list;
    std::fill(&scalefac_list[0][0], &scalefac_list[0][0] + 2 * 39, 0);
    int clipped = 0;
    for (int gr = 0; gr < setup.granules; ++gr) {
        if (decode_channel(ctx, 0, ctx.side_info.granules[0][gr], scalefac_list[0], 0)) return clipped;
        if (ctx.frame_header.channels == 2) {
            if (decode_channel(ctx, 1, ctx.side_info.granules[1][gr], scalefac_list[1], setup.intensity_stereo)) {
                return clipped;
            }
            process_stereo(ctx, setup, gr, scalefac_list[1]);
        }
        for (int ch = 0; ch < setup.output_channels; ++ch) {
            const GranuleInfo& granule = ctx.side_info.granules[ch][gr];
            reduce_aliases(ctx.spectral_lines[ch], granule);
            hybrid_transform(ctx.spectral_lines[ch], granule, ctx.overlap[ch], ctx.subband_samples[ch]);
        }
        clipped += synthesize_granule(ctx, setup.output_channels, pcm_buffer + *pcm_offset);
        *pcm_offset += sample_bytes(ctx.sample_format) * 18 * 32 * setup.output_channels;
    }
    return clipped;
}

void conceal_layer3_granules(DecoderState& ctx, int first_granule, unsigned char* pcm_buffer, int* pcm_offset) {
    const FrameSetup setup = frame_setup(ctx.frame_header);
    GranuleInfo silent{};
    silent.subbands_used = 0;
    for (int gr = first_granule; gr < setup.granules; ++gr) {
        for (int ch = 0; ch < setup.output_channels; ++ch) {
            hybrid_transform(ctx.spectral_lines[ch], silent, ctx.overlap[ch], ctx.subband_samples[ch]);
        }
        synthesize_granule(ctx, setup.output_channels, pcm_buffer + *pcm_offset);
        *pcm_offset += sample_bytes(ctx.sample_format) * 18 * 32 * setup.output_channels;
    }
}
