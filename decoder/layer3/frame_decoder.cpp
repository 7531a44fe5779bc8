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

// A concealed granule puts out the overlap of the granule before it alone,
// and the first granule decoded behind concealed ones adds its first half
// to a silent overlap: each is half an IMDCT block without the half that
// cancels its aliasing. Where the sine window w(t) = sin t meets its
// mirror cos t, the alias adds up to sin t cos t to the sin^2 t of the
// signal, up to (1 + sqrt 2) / 2 of its amplitude at t = 3 pi / 8. Such a
// half is scaled by min(1, 1 / (sin^2 t + sin t cos t)) at each time slot,
// which keeps it within the signal's amplitude and leaves the slots that
// stay within it as they are, so that the gain meets 1 at the granule's
// edge rather than stepping there (a step makes the synthesis filter
// overshoot in the granule behind). By time slot of a rising half,
// t = (n + 1/2) pi / 36 (long window) or (n + 1/2) pi / 12 (short window);
// a falling half takes them in reverse. Where the window is 1 or 0 the
// half has no alias.
constexpr float LONG_LONE_HALF_GAINS[18] = {
    1.00000000f, 1.00000000f, 1.00000000f, 1.00000000f, 1.00000000f, 1.00000000f,
    1.00000000f, 1.00000000f, 1.00000000f, 0.95999212f, 0.89897949f, 0.85876492f,
    0.83586584f, 0.82842712f, 0.83586584f, 0.85876492f, 0.89897949f, 0.95999212f,
};
constexpr float SHORT_LONE_HALF_GAINS[6] = {1.00000000f, 1.00000000f, 1.00000000f,
                                            0.89897949f, 0.82842712f, 0.89897949f};
// The short window's rising half lies in time slots 6..11 of a block's
// first half (block types 2 and 3), its falling half in slots 6..11 of the
// second half (block types 1 and 2).
constexpr int SHORT_HALF_FIRST_SLOT = 6;

enum class Half { rising, falling };

// Whether subband `subband` of a granule of `block_type` takes the long
// window in the given half.
bool long_window_half(int block_type, int mixed, int subband, Half half) {
    if (block_type == SHORT_BLOCK_TYPE) return mixed && subband < 2;
    return block_type == 0 || block_type == (half == Half::rising ? 1 : 3);
}

// Scales the given half of a granule's IMDCT blocks, by subband_sample_index
// in `samples`, as a half without its aliasing partner.
void fade_lone_half(float* samples, int block_type, int mixed, Half half) {
    for (int subband = 0; subband < 32; ++subband) {
        const bool long_window = long_window_half(block_type, mixed, subband, half);
        const int slots = long_window ? 18 : 6;
        const float* gains = long_window ? LONG_LONE_HALF_GAINS : SHORT_LONE_HALF_GAINS;
        const int first = long_window ? 0 : SHORT_HALF_FIRST_SLOT;
        for (int n = 0; n < slots; ++n) {
            const float gain = gains[half == Half::rising ? n : slots - 1 - n];
            samples[subband_sample_index(subband, first + n)] *= gain;
        }
    }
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
            if (ctx.after_concealment) {
                fade_lone_half(ctx.subband_samples[ch], granule.block_type, granule.mixed_block_flag, Half::rising);
            }
            ctx.overlap_block_type[ch] = granule.block_type;
            ctx.overlap_mixed[ch] = granule.mixed_block_flag;
        }
        ctx.after_concealment = 0;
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
            fade_lone_half(ctx.overlap[ch], ctx.overlap_block_type[ch], ctx.overlap_mixed[ch], Half::falling);
            hybrid_transform(ctx.spectral_lines[ch], silent, ctx.overlap[ch], ctx.subband_samples[ch]);
            ctx.overlap_block_type[ch] = 0;
            ctx.overlap_mixed[ch] = 0;
        }
        ctx.after_concealment = 1;
        synthesize_granule(ctx, setup.output_channels, pcm_buffer + *pcm_offset);
        *pcm_offset += sample_bytes(ctx.sample_format) * 18 * 32 * setup.output_channels;
    }
}
