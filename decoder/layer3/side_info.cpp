#include "decoder/layer3/side_info.hpp"

#include <cstdio>

#include "decoder/diagnostics.hpp"
#include "decoder/layer3/scale_band_layouts.hpp"
#include "decoder/stream/bit_reader.hpp"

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

// The fields are read through a bit cache refilled before each group of
// fields that fits in BIT_CACHE_MIN_BITS: the frame's bits up to a
// granule's window_switching_flag (at most 39), the rest of a granule (at
// most 25), and the frame's fields before its granules (at most 22).
static_assert(12 + 9 + 8 + 9 + 1 <= BIT_CACHE_MIN_BITS, "a granule's first fields must fit one refill");

int read_big_values(const DecoderState& ctx, BitCache& cache) {
    const int big_values = int(take_bits(cache, 9));
    if (big_values > MAX_BIG_VALUES) {
        report(ctx, MP3_DIAG_BIG_VALUES_TOO_LARGE, "big_values too large! %i\n", big_values);
        return MAX_BIG_VALUES;
    }
    return big_values;
}

// block_type, mixed_block_flag, two table_selects and the subblock gains of a
// granule with window switching; the region starts are set by the caller.
void read_window_switching_fields(const DecoderState& ctx, BitCache& cache, GranuleInfo& granule) {
    granule.block_type = int(take_bits(cache, 2));
    granule.mixed_block_flag = int(take_bits(cache, 1));
    granule.table_select[0] = int(take_bits(cache, 5));
    granule.table_select[1] = int(take_bits(cache, 5));
    granule.table_select[2] = 0;
    for (int w = 0; w < 3; ++w) {
        const int subblock_gain = int(take_bits(cache, 3));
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
void read_long_block_fields(BitCache& cache, GranuleInfo& granule, int sample_rate_index) {
    for (int r = 0; r < 3; ++r) granule.table_select[r] = int(take_bits(cache, 5));
    const int region0_count = int(take_bits(cache, 4));
    const int region1_count = int(take_bits(cache, 3));
    const int16_t* row = scale_band_layouts[sample_rate_index].values;
    granule.region1_start = row[region0_count + 1] / 2;
    granule.region2_start = row[region0_count + region1_count + 2] / 2;
    granule.block_type = 0;
    granule.mixed_block_flag = 0;
}

// part2_3_length to scalefac_compress (4 bits in MPEG-1, 9 in MPEG-2/2.5),
// then the fields that window_switching_flag chooses, in a refill of their
// own; true with window switching.
bool read_granule_fields(const DecoderState& ctx, BitCache& cache, GranuleInfo& granule, const FrameTraits& frame,
                         int scalefac_compress_bits) {
    refill(cache);
    granule.part2_3_length = int(take_bits(cache, 12));
    granule.big_values = read_big_values(ctx, cache);
    granule.gain_position = gain_position_of(int(take_bits(cache, 8)), frame);
    granule.scalefac_compress = int(take_bits(cache, scalefac_compress_bits));
    const bool window_switching = take_bits(cache, 1);
    refill(cache);
    if (window_switching) {
        read_window_switching_fields(ctx, cache, granule);
    } else {
        read_long_block_fields(cache, granule, frame.sample_rate_index);
    }
    return window_switching;
}

void read_granule_mpeg1(const DecoderState& ctx, BitCache& cache, GranuleInfo& granule, const FrameTraits& frame) {
    if (read_granule_fields(ctx, cache, granule, frame, 4)) {
        granule.region1_start = 18;  // 36 lines: the 8 long bands of a mixed block
    }
    granule.preflag = int(take_bits(cache, 1));
    granule.scalefac_scale = int(take_bits(cache, 1));
    granule.count1table_select = int(take_bits(cache, 1));
}

void read_granule_lsf(const DecoderState& ctx, BitCache& cache, GranuleInfo& granule, const FrameTraits& frame) {
    if (read_granule_fields(ctx, cache, granule, frame, 9)) {
        granule.region1_start = granule.block_type == 2 ? 18 : 27;
        if (frame.sample_rate_index == 8) granule.region1_start *= 2;  // 8 kHz bands are twice as wide
    }
    granule.scalefac_scale = int(take_bits(cache, 1));
    granule.count1table_select = int(take_bits(cache, 1));
}

void read_side_info_mpeg1(const DecoderState& ctx, BitCache& cache, SideInfo& info, const FrameTraits& frame) {
    info.main_data_begin = take_bits(cache, 9);
    info.private_bits = take_bits(cache, frame.channels == 1 ? 5 : 3);
    for (int ch = 0; ch < frame.channels; ++ch) {
        info.granules[ch][0].scfsi = -1;
        info.granules[ch][1].scfsi = int(take_bits(cache, 4));
    }
    for (int gr = 0; gr < 2; ++gr) {
        for (int ch = 0; ch < frame.channels; ++ch) read_granule_mpeg1(ctx, cache, info.granules[ch][gr], frame);
    }
}

void read_side_info_lsf(const DecoderState& ctx, BitCache& cache, SideInfo& info, const FrameTraits& frame) {
    info.main_data_begin = take_bits(cache, 8);
    info.private_bits = take_bits(cache, frame.channels == 1 ? 1 : 2);
    for (int ch = 0; ch < frame.channels; ++ch) read_granule_lsf(ctx, cache, info.granules[ch][0], frame);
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
    BitCache cache = open_bit_cache(ctx);
    if (header.low_sample_rate) {
        read_side_info_lsf(ctx, cache, ctx.side_info, frame);
        granules = 1;
    } else {
        read_side_info_mpeg1(ctx, cache, ctx.side_info, frame);
    }
    close_bit_cache(ctx, cache, cache.position);
    int bits = 0;
    for (int gr = 0; gr < granules; ++gr) {
        for (int ch = 0; ch < frame.channels; ++ch) bits += ctx.side_info.granules[ch][gr].part2_3_length;
    }
    return bits - 8 * int(ctx.side_info.main_data_begin);
}
