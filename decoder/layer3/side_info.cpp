#include "decoder/layer3/side_info.hpp"

#include <cstdio>

#include "decoder/bit_reader.hpp"
#include "decoder/diagnostics.hpp"
#include "decoder/layer3/scale_band_layouts.hpp"

namespace {

constexpr int MAX_BIG_VALUES = 288;  // 576 values in pairs

// What the granule readers share about the frame.
struct FrameTraits {
    int selector;        // channel_select, 0 for single-channel frames
    int channels;
    int ms_stereo;
    int sample_rate_index;
};

// gain_table steps by 2^(-1/4): +2 folds in the 1/sqrt(2) of mid/side
// reconstruction, +4 the halving of the two-channel mix of selector 3.
int gain_position_of(int global_gain, const FrameTraits& frame) {
    const int bias = frame.selector == 3 ? 4 : 0;
    return bias - global_gain + (frame.ms_stereo ? 2 : 0);
}

int read_big_values(DecoderState& ctx) {
    const int big_values = int(read_bits(ctx, 9));
    if (big_values > MAX_BIG_VALUES) {
        report(ctx, MP3_DIAG_BIG_VALUES_TOO_LARGE, "big_values too large! %i\n", big_values);
        return MAX_BIG_VALUES;
    }
    return big_values;
}

// block_type, mixed_block_flag, two table_selects and the subblock gains of a
// granule with window switching; the region starts are set by the caller.
void read_window_switching_fields(DecoderState& ctx, GranuleInfo& granule) {
    granule.block_type = int(read_bits_short(ctx, 2));
    granule.mixed_block_flag = int(read_bit(ctx));
    granule.table_select[0] = int(read_bits_short(ctx, 5));
    granule.table_select[1] = int(read_bits_short(ctx, 5));
    granule.table_select[2] = 0;
    for (int w = 0; w < 3; ++w) {
        const int subblock_gain = int(read_bits_short(ctx, 3));
        granule.subblock_gain_position[w] = granule.gain_position + 8 * subblock_gain;
    }
    if (granule.block_type == 0) {
        report(ctx, MP3_DIAG_BLOCK_TYPE_ZERO, "Blocktype == 0 and window-switching == 1 not allowed.\n");
    }
    granule.region2_start = MAX_BIG_VALUES;
}

// Three table_selects and the region counts of a granule without window
// switching. The region starts are band boundaries in value pairs; the second
// index may run past long_bounds into long_widths, which the spectral
// decoding reports as a bogus region length.
void read_long_block_fields(DecoderState& ctx, GranuleInfo& granule, int sample_rate_index) {
    for (int r = 0; r < 3; ++r) granule.table_select[r] = int(read_bits_short(ctx, 5));
    const int region0_count = int(read_bits_short(ctx, 4));
    const int region1_count = int(read_bits_short(ctx, 3));
    const int16_t* row = scale_band_layouts[sample_rate_index].values;
    granule.region1_start = row[region0_count + 1] / 2;
    granule.region2_start = row[region0_count + region1_count + 2] / 2;
    granule.block_type = 0;
    granule.mixed_block_flag = 0;
}

void read_granule_mpeg1(DecoderState& ctx, GranuleInfo& granule, const FrameTraits& frame) {
    granule.part2_3_length = int(read_bits(ctx, 12));
    granule.big_values = read_big_values(ctx);
    granule.gain_position = gain_position_of(int(read_bits_short(ctx, 8)), frame);
    granule.scalefac_compress = int(read_bits_short(ctx, 4));
    if (read_bit(ctx)) {  // window_switching_flag
        read_window_switching_fields(ctx, granule);
        granule.region1_start = 18;  // 36 lines: the 8 long bands of a mixed block
    } else {
        read_long_block_fields(ctx, granule, frame.sample_rate_index);
    }
    granule.preflag = int(read_bit(ctx));
    granule.scalefac_scale = int(read_bit(ctx));
    granule.count1table_select = int(read_bit(ctx));
}

void read_granule_lsf(DecoderState& ctx, GranuleInfo& granule, const FrameTraits& frame) {
    granule.part2_3_length = int(read_bits(ctx, 12));
    granule.big_values = read_big_values(ctx);
    granule.gain_position = gain_position_of(int(read_bits_short(ctx, 8)), frame);
    granule.scalefac_compress = int(read_bits_short(ctx, 9));
    if (read_bit(ctx)) {  // window_switching_flag
        read_window_switching_fields(ctx, granule);
        granule.region1_start = granule.block_type == 2 ? 18 : 27;
        if (frame.sample_rate_index == 8) granule.region1_start *= 2;  // 8 kHz bands are twice as wide
    } else {
        read_long_block_fields(ctx, granule, frame.sample_rate_index);
    }
    granule.scalefac_scale = int(read_bit(ctx));
    granule.count1table_select = int(read_bit(ctx));
}

void read_side_info_mpeg1(DecoderState& ctx, SideInfo& info, const FrameTraits& frame) {
    info.main_data_begin = read_bits(ctx, 9);
    info.private_bits = read_bits_short(ctx, frame.channels == 1 ? 5 : 3);
    for (int ch = 0; ch < frame.channels; ++ch) {
        info.granules[ch][0].scfsi = -1;
        info.granules[ch][1].scfsi = int(read_bits_short(ctx, 4));
    }
    for (int gr = 0; gr < 2; ++gr) {
        for (int ch = 0; ch < frame.channels; ++ch) read_granule_mpeg1(ctx, info.granules[ch][gr], frame);
    }
}

void read_side_info_lsf(DecoderState& ctx, SideInfo& info, const FrameTraits& frame) {
    info.main_data_begin = read_bits_short(ctx, 8);
    info.private_bits = read_bits_short(ctx, frame.channels == 1 ? 1 : 2);
    for (int ch = 0; ch < frame.channels; ++ch) read_granule_lsf(ctx, info.granules[ch][0], frame);
}

}  // namespace

int read_side_info(DecoderState& ctx) {
    const FrameHeader& header = ctx.frame_header;
    FrameTraits frame;
    frame.channels = header.channels;
    frame.selector = header.channels == 1 ? 0 : header.channel_select;
    frame.ms_stereo = header.mode == 1 && (header.mode_extension & 2) ? 1 : 0;
    frame.sample_rate_index = header.sample_rate_index;

    int granules = 2;
    if (header.low_sample_rate) {
        read_side_info_lsf(ctx, ctx.side_info, frame);
        granules = 1;
    } else {
        read_side_info_mpeg1(ctx, ctx.side_info, frame);
    }
    int bits = 0;
    for (int gr = 0; gr < granules; ++gr) {
        for (int ch = 0; ch < frame.channels; ++ch) bits += ctx.side_info.granules[ch][gr].part2_3_length;
    }
    return bits - 8 * int(ctx.side_info.main_data_begin);
}
