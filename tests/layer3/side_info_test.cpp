/*
 * Builds MPEG audio Layer III side information bit by bit, runs read_side_info on it and checks
 * the decoded fields. Each test first describes the frame with set_frame, then fills a
 * GranuleFields and passes it to read_mpeg1 or read_lsf, which lay out the bits by the frame's
 * channel count and hand them to read_with. That helper loads the buffer, parses it and checks
 * that exactly the written bytes were consumed. The results stay in the fixture's decoder state,
 * where the tests look them up by channel first, then granule.
 */
#include "decoder/layer3/side_info.hpp"

#include <gtest/gtest.h>

#include <memory>

#include "tests/support/bit_writer.hpp"
#include "tests/support/captured_diagnostics.hpp"

namespace {

// Fields of one granule as written into the side information.
struct GranuleFields {
    int part2_3_length = 0;
    int big_values = 0;
    int global_gain = 0;
    int scalefac_compress = 0;
    int window_switching_flag = 0;
    int block_type = 0;
    int mixed_block_flag = 0;
    int table_select[3] = {0, 0, 0};
    int subblock_gain[3] = {0, 0, 0};
    int region0_count = 0;
    int region1_count = 0;
    int preflag = 0;
    int scalefac_scale = 0;
    int count1table_select = 0;
};

// Fields go out in bitstream order, so the order of the calls is the format. A granule takes 59
// bits, or 63 with lsf: scalefac_compress grows from 4 to 9 bits and the preflag bit is dropped.
void write_granule(BitWriter& w, const GranuleFields& g, bool lsf) {
    w.put(uint32_t(g.part2_3_length), 12);
    w.put(uint32_t(g.big_values), 9);
    w.put(uint32_t(g.global_gain), 8);
    w.put(uint32_t(g.scalefac_compress), lsf ? 9 : 4);
    w.put(uint32_t(g.window_switching_flag), 1);
    // Both branches write 22 bits, so the flag never changes the granule's length. With the flag
    // set, table_select[2] and the region counts are not sent; with it clear, the block type,
    // mixed flag and subblock gains are not.
    if (g.window_switching_flag) {
        w.put(uint32_t(g.block_type), 2);
        w.put(uint32_t(g.mixed_block_flag), 1);
        w.put(uint32_t(g.table_select[0]), 5);
        w.put(uint32_t(g.table_select[1]), 5);
        for (int sg : g.subblock_gain) w.put(uint32_t(sg), 3);
    } else {
        for (int ts : g.table_select) w.put(uint32_t(ts), 5);
        w.put(uint32_t(g.region0_count), 4);
        w.put(uint32_t(g.region1_count), 3);
    }
    if (!lsf) w.put(uint32_t(g.preflag), 1);
    w.put(uint32_t(g.scalefac_scale), 1);
    w.put(uint32_t(g.count1table_select), 1);
}

struct SideInfoTest : ::testing::Test {
    std::unique_ptr<DecoderState> ctx = std::make_unique<DecoderState>();

    void SetUp() override {
        *ctx = {};
        // Value-initialising leaves 0 here. With -1 no two-channel mix is selected, so the
        // expected gain positions carry no mix bias unless a test sets the selector itself.
        ctx->frame_header.channel_select = -1;
    }

    // Call this before read_mpeg1 or read_lsf, which take the channel count from the header. It
    // leaves channel_select as it was.
    void set_frame(int low_sample_rate, int channels, int mode, int mode_extension, int sample_rate_index) {
        FrameHeader& h = ctx->frame_header;
        h.low_sample_rate = low_sample_rate;
        h.channels = channels;
        h.mode = mode;
        h.mode_extension = mode_extension;
        h.sample_rate_index = sample_rate_index;
    }

    // MPEG-1 side information with the same granule fields everywhere.
    int read_mpeg1(int main_data_begin, int scfsi, const GranuleFields& g) {
        const int channels = ctx->frame_header.channels;
        BitWriter w;
        w.put(uint32_t(main_data_begin), 9);
        // Private bits, whose number depends on the channel count. They bring the total to whole
        // bytes: 9 + 5 + 4 + 2 * 59 = 136 bits for mono, 9 + 3 + 8 + 4 * 59 = 256 for stereo.
        w.put(0, channels == 1 ? 5 : 3);
        for (int ch = 0; ch < channels; ++ch) w.put(uint32_t(scfsi), 4);
        // The stream holds both channels of granule 0 before those of granule 1, the reverse of
        // the [ch][gr] indexing of the parsed result.
        for (int gr = 0; gr < 2; ++gr) {
            for (int ch = 0; ch < channels; ++ch) write_granule(w, g, false);
        }
        EXPECT_EQ(w.bit_count, channels == 1 ? 136 : 256);
        return read_with(w);
    }

    // The low sample rate layout has one granule per channel, no scfsi and an 8-bit
    // main_data_begin: 8 + 1 + 63 = 72 bits for mono, 8 + 2 + 126 = 136 for stereo.
    int read_lsf(int main_data_begin, const GranuleFields& g) {
        const int channels = ctx->frame_header.channels;
        BitWriter w;
        w.put(uint32_t(main_data_begin), 8);
        w.put(0, channels == 1 ? 1 : 2);
        for (int ch = 0; ch < channels; ++ch) write_granule(w, g, true);
        EXPECT_EQ(w.bit_count, channels == 1 ? 72 : 136);
        return read_with(w);
    }

    int read_with(const BitWriter& w) {
        load_frame_buffer(*ctx, w.padded());
        // Taken after loading, because the check below measures how far parsing alone moves the
        // pointer.
        unsigned char* start = ctx->wordpointer;
        const int bits = read_side_info(*ctx);
        EXPECT_EQ(ctx->wordpointer - start, w.bit_count / 8);
        EXPECT_EQ(ctx->bit_offset, 0);
        return bits;
    }
};

TEST_F(SideInfoTest, Mpeg1StereoFieldsAndMainDataBits) {
    set_frame(0, 2, 0, 0, 0);
    GranuleFields g;
    g.part2_3_length = 1000;
    g.big_values = 200;
    g.global_gain = 150;
    g.scalefac_compress = 11;
    g.table_select[0] = 15;
    g.table_select[1] = 24;
    g.table_select[2] = 7;
    g.region0_count = 5;
    g.region1_count = 2;
    g.preflag = 1;
    g.scalefac_scale = 1;
    g.count1table_select = 1;
    // The result is the sum of part2_3_length over all granules and channels, less the bits that
    // main_data_begin reaches back: 4 * 1000 - 8 * 100 = 3200.
    EXPECT_EQ(read_mpeg1(100, 0x9, g), 4000 - 800);
    EXPECT_EQ(ctx->side_info.main_data_begin, 100u);
    for (int ch = 0; ch < 2; ++ch) {
        // Granule 0 has no earlier granule to share scalefactors with, so it is marked -1; the
        // transmitted value 0x9 lands in granule 1.
        EXPECT_EQ(ctx->side_info.granules[ch][0].scfsi, -1);
        EXPECT_EQ(ctx->side_info.granules[ch][1].scfsi, 9);
        for (int gr = 0; gr < 2; ++gr) {
            const GranuleInfo& info = ctx->side_info.granules[ch][gr];
            EXPECT_EQ(info.part2_3_length, 1000);
            EXPECT_EQ(info.big_values, 200);
            EXPECT_EQ(info.gain_position, -150);
            EXPECT_EQ(info.scalefac_compress, 11);
            EXPECT_EQ(info.block_type, 0);
            EXPECT_EQ(info.table_select[2], 7);
            EXPECT_EQ(info.region1_start, 24 / 2);  // long_bounds[6] at 44.1 kHz
            EXPECT_EQ(info.region2_start, 44 / 2);  // long_bounds[9]
            EXPECT_EQ(info.preflag, 1);
            EXPECT_EQ(info.scalefac_scale, 1);
            EXPECT_EQ(info.count1table_select, 1);
        }
    }
}

TEST_F(SideInfoTest, RegionIndexRunningIntoTheWidths) {
    set_frame(0, 1, 3, 0, 0);
    GranuleFields g;
    // The largest counts the fields can hold. Region 1 starts at index 15 + 1 = 16 and region 2 at
    // 15 + 7 + 2 = 24, past the last long band bound, so the expected region 2 start is below that
    // of region 1.
    g.region0_count = 15;
    g.region1_count = 7;
    read_mpeg1(0, 0, g);
    EXPECT_EQ(ctx->side_info.granules[0][0].region1_start, 81);
    EXPECT_EQ(ctx->side_info.granules[0][0].region2_start, 2);
}

TEST_F(SideInfoTest, WindowSwitchingFields) {
    set_frame(0, 1, 3, 0, 1);
    GranuleFields g;
    g.window_switching_flag = 1;
    g.block_type = 2;
    g.mixed_block_flag = 1;
    g.table_select[0] = 5;
    g.table_select[1] = 6;
    g.subblock_gain[0] = 1;
    g.subblock_gain[1] = 0;
    g.subblock_gain[2] = 7;
    g.global_gain = 10;
    read_mpeg1(0, 0, g);
    const GranuleInfo& info = ctx->side_info.granules[0][1];
    EXPECT_EQ(info.block_type, 2);
    EXPECT_EQ(info.mixed_block_flag, 1);
    EXPECT_EQ(info.table_select[1], 6);
    EXPECT_EQ(info.table_select[2], 0);
    // Each window's position is the gain position plus 8 per subblock gain step: -10 + 8 = -2, -10
    // + 0 = -10 and -10 + 56 = 46.
    EXPECT_EQ(info.subblock_gain_position[0], -2);
    EXPECT_EQ(info.subblock_gain_position[1], -10);
    EXPECT_EQ(info.subblock_gain_position[2], 46);
    EXPECT_EQ(info.region1_start, 18);
    EXPECT_EQ(info.region2_start, 288);
}

TEST_F(SideInfoTest, WindowSwitchingWithBlockTypeZeroIsReported) {
    set_frame(0, 1, 3, 0, 0);
    GranuleFields g;
    g.window_switching_flag = 1;
    g.mixed_block_flag = 1;
    // Has to exist before the read so that the message is captured.
    CapturedDiagnostics diagnostics(*ctx);
    read_mpeg1(0, 0, g);
    EXPECT_TRUE(diagnostics.contains("Blocktype == 0 and window-switching == 1 not allowed.\n"));
    EXPECT_EQ(ctx->side_info.granules[0][0].block_type, 0);
    EXPECT_EQ(ctx->side_info.granules[0][0].mixed_block_flag, 1);
    EXPECT_EQ(ctx->side_info.granules[0][0].region1_start, 18);
}

TEST_F(SideInfoTest, BigValuesAreClamped) {
    set_frame(0, 1, 3, 0, 0);
    GranuleFields g;
    // Fits the 9-bit field but exceeds 288, the number of value pairs in a granule's 576 lines.
    // The message reports the value as read, while the stored one is the limit.
    g.big_values = 300;
    CapturedDiagnostics diagnostics(*ctx);
    read_mpeg1(0, 0, g);
    EXPECT_TRUE(diagnostics.contains("big_values too large! 300\n"));
    EXPECT_EQ(ctx->side_info.granules[0][0].big_values, 288);
}

struct LsfRegionCase {
    int sample_rate_index;
    int block_type;
    int expected_region1_start;
};

TEST_F(SideInfoTest, LsfWindowSwitchingRegionStarts) {
    // Region 1 starts earlier for block type 2 than for types 1 and 3, and at index 8 each start
    // is twice that at index 3.
    const LsfRegionCase cases[] = {{3, 2, 18}, {3, 1, 27}, {3, 3, 27}, {8, 2, 36}, {8, 1, 54}, {8, 3, 54}};
    for (const LsfRegionCase& c : cases) {
        set_frame(1, 1, 3, 0, c.sample_rate_index);
        GranuleFields g;
        g.window_switching_flag = 1;
        g.block_type = c.block_type;
        g.part2_3_length = 801;
        g.scalefac_compress = 500;
        EXPECT_EQ(read_lsf(0, g), 801);
        EXPECT_EQ(ctx->side_info.granules[0][0].region1_start, c.expected_region1_start)
            << "sample rate " << c.sample_rate_index << ", block type " << c.block_type;
        EXPECT_EQ(ctx->side_info.granules[0][0].region2_start, 288);
        EXPECT_EQ(ctx->side_info.granules[0][0].scalefac_compress, 500);
    }
}

TEST_F(SideInfoTest, LsfStereoLeavesScfsiAndGranuleOneAlone) {
    set_frame(1, 2, 1, 2, 4);
    // Marker values that a one-granule read must not overwrite: scfsi is not transmitted here, and
    // granule 1 does not exist in the stream.
    ctx->side_info.granules[0][0].scfsi = 77;
    ctx->side_info.granules[1][1].part2_3_length = 1234;
    GranuleFields g;
    g.part2_3_length = 500;
    g.global_gain = 100;
    g.region0_count = 3;
    g.region1_count = 1;
    EXPECT_EQ(read_lsf(25, g), 1000 - 200);
    EXPECT_EQ(ctx->side_info.main_data_begin, 25u);
    EXPECT_EQ(ctx->side_info.granules[0][0].scfsi, 77);
    EXPECT_EQ(ctx->side_info.granules[1][1].part2_3_length, 1234);
    EXPECT_EQ(ctx->side_info.granules[1][0].gain_position, -98);  // mid/side bias
    EXPECT_EQ(ctx->side_info.granules[1][0].region1_start, 24 / 2);  // long_bounds[4] at 24 kHz
    EXPECT_EQ(ctx->side_info.granules[1][0].region2_start, 36 / 2);  // long_bounds[6]
}

struct GainBiasCase {
    const char* name;
    int channels;
    int mode;
    int mode_extension;
    int channel_select;
    int expected_bias;
};

// The position is the bias minus global_gain. Mid/side adds 2, only in mode 1 with bit 2 of the
// extension set; selector 3 adds 4, only with two channels. Both together give 6 - 200 = -194.
TEST_F(SideInfoTest, GainPositionBiases) {
    const GainBiasCase cases[] = {
        {"joint stereo, mid/side", 2, 1, 2, -1, 2},
        {"joint stereo, mid/side and intensity", 2, 1, 3, -1, 2},
        {"joint stereo, intensity only", 2, 1, 1, -1, 0},
        {"stereo with extension bits", 2, 0, 3, -1, 0},
        {"dual channel with extension bits", 2, 2, 2, -1, 0},
        {"two-channel mix", 2, 0, 0, 3, 4},
        {"two-channel mix with mid/side", 2, 1, 2, 3, 6},
        {"single channel ignores the selector", 1, 3, 0, 3, 0},
    };
    for (const GainBiasCase& c : cases) {
        set_frame(0, c.channels, c.mode, c.mode_extension, 0);
        // Set for every case, since set_frame would let the previous case's selector carry over.
        ctx->frame_header.channel_select = c.channel_select;
        GranuleFields g;
        g.global_gain = 200;
        read_mpeg1(0, 0, g);
        for (int ch = 0; ch < c.channels; ++ch) {
            EXPECT_EQ(ctx->side_info.granules[ch][1].gain_position, c.expected_bias - 200) << c.name;
        }
    }
}

struct MainDataCase {
    // Must be even, as it is halved between the two granules.
    int part2_3_length_sum;
    int main_data_begin;
    int expected_bits;
};

TEST_F(SideInfoTest, MainDataBitsOfTheFrame) {
    // Mono MPEG-1: two granules, so each carries half of the sum.
    const MainDataCase cases[] = {{700, 100, -100}, {802, 0, 802}, {1000, 100, 200}, {0, 100, -800}};
    // The result goes negative when main_data_begin reaches back further than the frame's own data
    // is long: 700 - 8 * 100 = -100, and an empty frame gives -800.
    for (const MainDataCase& c : cases) {
        set_frame(0, 1, 3, 0, 0);
        GranuleFields g;
        g.part2_3_length = c.part2_3_length_sum / 2;
        EXPECT_EQ(read_mpeg1(c.main_data_begin, 0, g), c.expected_bits);
    }
}

}  // namespace
