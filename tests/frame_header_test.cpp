#include "decoder/frame_header.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/captured_diagnostics.hpp"
#include "tests/support/stream_builder.hpp"

namespace {

// Parses in these tests report nothing; a context without a sink drops lines.
const DecoderContext& quiet_context() {
    static const DecoderContext ctx{};
    return ctx;
}

TEST(FrameHeader, ParsesMpeg1JointStereoWord) {
    ASSERT_TRUE(header_plausible(0xFFFB9064u, 0));
    FrameHeader h{};
    ASSERT_EQ(parse_frame_header(quiet_context(), h, 0xFFFB9064u), 1);
    EXPECT_EQ(h.channels, 2);
    EXPECT_EQ(h.low_sample_rate, 0);
    EXPECT_EQ(h.version_2_5, 0);
    EXPECT_EQ(h.crc_present, 0);
    EXPECT_EQ(h.sample_rate_index, 0);
    EXPECT_EQ(h.mode, 1);
    EXPECT_EQ(h.mode_extension, 2);
    EXPECT_EQ(h.bitrate_index, 9);
    EXPECT_EQ(h.body_size, 413);
}

struct BodySizeCase {
    MpegVersion version;
    int bitrate_index;
    int sampling_frequency;
    int padding_bit;
    int expected_body_size;
    int expected_sample_rate_index;
};

// How test listings show a case.
void PrintTo(const BodySizeCase& c, std::ostream* os) {
    *os << "bitrate_index " << c.bitrate_index << ", sample_rate_index " << c.expected_sample_rate_index
        << ", padding " << c.padding_bit;
}

class FrameHeaderBodySize : public ::testing::TestWithParam<BodySizeCase> {};

TEST_P(FrameHeaderBodySize, FollowsTheFrameLengthFormula) {
    const BodySizeCase& c = GetParam();
    HeaderFields f;
    f.version = c.version;
    f.bitrate_index = c.bitrate_index;
    f.sampling_frequency = c.sampling_frequency;
    f.padding_bit = c.padding_bit;
    const uint32_t word = header_word(f);
    ASSERT_TRUE(header_plausible(word, 3));
    FrameHeader h{};
    ASSERT_EQ(parse_frame_header(quiet_context(), h, word), 1);
    EXPECT_EQ(h.body_size, c.expected_body_size);
    EXPECT_EQ(h.sample_rate_index, c.expected_sample_rate_index);
    EXPECT_EQ(h.low_sample_rate, c.version == MpegVersion::MPEG1 ? 0 : 1);
    EXPECT_EQ(h.version_2_5, c.version == MpegVersion::MPEG25 ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(WorkedValues, FrameHeaderBodySize,
                         ::testing::Values(BodySizeCase{MpegVersion::MPEG1, 9, 0, 0, 413, 0},     // 128 kbit/s 44.1 kHz
                                           BodySizeCase{MpegVersion::MPEG1, 9, 0, 1, 414, 0},
                                           BodySizeCase{MpegVersion::MPEG1, 14, 2, 1, 1437, 2},   // 320 kbit/s 32 kHz
                                           BodySizeCase{MpegVersion::MPEG1, 1, 1, 0, 92, 1},      // 32 kbit/s 48 kHz
                                           BodySizeCase{MpegVersion::MPEG2, 8, 0, 0, 204, 3},     // 64 kbit/s 22.05 kHz
                                           BodySizeCase{MpegVersion::MPEG2, 1, 1, 0, 20, 4},      // 8 kbit/s 24 kHz
                                           BodySizeCase{MpegVersion::MPEG25, 14, 2, 1, 1437, 8},  // 160 kbit/s 8 kHz
                                           BodySizeCase{MpegVersion::MPEG25, 1, 1, 0, 44, 7},     // 8 kbit/s 12 kHz
                                           BodySizeCase{MpegVersion::MPEG25, 0, 0, 0, 0, 6}),     // free format
                         [](const ::testing::TestParamInfo<BodySizeCase>& info) {
                             return "rate" + std::to_string(info.param.expected_sample_rate_index) + "_index" +
                                    std::to_string(info.param.bitrate_index) + "_padding" +
                                    std::to_string(info.param.padding_bit);
                         });

struct PlausibilityCase {
    const char* name;
    uint32_t word;
    int required_layer;
    int expected;
};

TEST(FrameHeader, PlausibilityTable) {
    const PlausibilityCase cases[] = {
        {"MPEG-1 layer III", 0xFFFB9064u, 0, 1},
        {"layer III with layer 3 required", 0xFFFB9064u, 3, 1},
        {"layer III with layer 2 required", 0xFFFB9064u, 2, 0},
        {"layer II", 0xFFFD9064u, 0, 0},
        {"layer I", 0xFFFF9064u, 0, 0},
        {"reserved layer code", 0xFFF99064u, 0, 0},
        {"bitrate_index 15", 0xFFFBF064u, 0, 0},
        {"sampling_frequency 3", 0xFFFB9C64u, 0, 0},
        {"emphasis 2", 0xFFFB9066u, 0, 0},
        {"emphasis 1", 0xFFFB9065u, 0, 1},
        {"free format", 0xFFFB0064u, 0, 1},
        {"broken sync", 0xFF7B9064u, 0, 0},
        {"MPEG-2", 0xFFF39064u, 0, 1},
        {"MPEG-2.5", 0xFFE39064u, 0, 1},
        {"reserved version (bit 20 clear, bit 19 set)", 0xFFEB9064u, 0, 1},
    };
    for (const PlausibilityCase& c : cases) {
        EXPECT_EQ(header_plausible(c.word, c.required_layer), c.expected) << c.name;
    }
}

TEST(FrameHeader, ReservedVersionParsesAsMpeg25) {
    FrameHeader h{};
    ASSERT_EQ(parse_frame_header(quiet_context(), h, 0xFFEB9064u), 1);
    EXPECT_EQ(h.version_2_5, 1);
    EXPECT_EQ(h.low_sample_rate, 1);
    EXPECT_EQ(h.sample_rate_index, 6);
}

TEST(FrameHeader, FieldsOfAMonoFrameWithCrcAndFlags) {
    HeaderFields f;
    f.crc_present = 1;
    f.mode = 3;
    f.mode_extension = 1;
    f.emphasis = 3;
    FrameHeader h{};
    ASSERT_EQ(parse_frame_header(quiet_context(), h, header_word(f) | 0x10Cu), 1);  // private, copyright, original bits
    EXPECT_EQ(h.channels, 1);
    EXPECT_EQ(h.crc_present, 1);
    EXPECT_EQ(h.mode_extension, 1);
    EXPECT_EQ(h.emphasis, 3);
    EXPECT_EQ(h.private_bit, 1);
    EXPECT_EQ(h.copyright, 1);
    EXPECT_EQ(h.original, 1);
}

TEST(FrameHeader, OtherLayersAreRefusedAndKeepTheBodySize) {
    FrameHeader h{};
    h.body_size = 77;
    EXPECT_EQ(parse_frame_header(quiet_context(), h, 0xFFFD9064u), 0);
    EXPECT_EQ(h.layer, 2);
    EXPECT_EQ(h.body_size, 77);
}

TEST(FrameHeader, ReservedSamplingFrequencyIsReportedAndRefused) {
    auto ctx = std::make_unique<DecoderContext>();
    prepareMP3(ctx.get());
    CapturedDiagnostics diagnostics(*ctx);
    FrameHeader h{};
    EXPECT_EQ(parse_frame_header(*ctx, h, 0xFFFB9C64u), HEADER_RESERVED_FREQUENCY);
    EXPECT_EQ(diagnostics.lines, std::vector<std::string>{"Stream error\n"});
    releaseMP3(ctx.get());
}

}  // namespace
