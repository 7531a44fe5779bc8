#include "decoder/stream/frame_header.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/captured_diagnostics.hpp"
#include "tests/support/stream_builder.hpp"

namespace {

// Parses in these tests report nothing; a context without a sink drops lines.
const DecoderState& quiet_context() {
    static const DecoderState ctx{};
    return ctx;
}

// Every field parse_frame_header fills, by name.
std::vector<std::pair<std::string, int>> parsed_fields(const FrameHeader& h) {
    return {{"channels", h.channels},
            {"low_sample_rate", h.low_sample_rate},
            {"version_2_5", h.version_2_5},
            {"layer", h.layer},
            {"crc_present", h.crc_present},
            {"bitrate_index", h.bitrate_index},
            {"sample_rate_index", h.sample_rate_index},
            {"padding_bit", h.padding_bit},
            {"private_bit", h.private_bit},
            {"mode", h.mode},
            {"mode_extension", h.mode_extension},
            {"copyright", h.copyright},
            {"original", h.original},
            {"emphasis", h.emphasis},
            {"body_size", h.body_size}};
}

TEST(FrameHeader, ParsesEveryField) {
    struct Case {
        const char* name;
        uint32_t word;
        FrameHeader expected;
    };
    // The expected fields in FrameHeader's order: channels, channel_select (not parsed: 0),
    // low_sample_rate, version_2_5, layer, crc_present, bitrate_index, sample_rate_index, padding_bit,
    // private_bit, mode, mode_extension, copyright, original, emphasis, body_size.
    const Case cases[] = {
        {"MPEG-1 Layer III joint stereo, 128 kbit/s 44.1 kHz", 0xFFFB9064u,
         {2, 0, 0, 0, 3, 0, 9, 0, 0, 0, 1, 2, 0, 1, 0, 413}},
        {"reserved version (bit 20 clear, bit 19 set) parses as MPEG-2.5: 80 kbit/s 11.025 kHz", 0xFFEB9064u,
         {2, 0, 1, 1, 3, 0, 9, 6, 0, 0, 1, 2, 0, 1, 0, 518}},
        {"single channel with a CRC word, the private, copyright and original bits and emphasis 3", 0xFFFA91DFu,
         {1, 0, 0, 0, 3, 1, 9, 0, 0, 1, 3, 1, 1, 1, 3, 413}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(header_plausible(c.word, 0));
        FrameHeader h{};
        ASSERT_EQ(parse_frame_header(quiet_context(), h, c.word), 1);
        EXPECT_EQ(parsed_fields(h), parsed_fields(c.expected));
    }
}

struct BodySizeCase {
    MpegVersion version;
    int layer;
    int bitrate_index;
    int sampling_frequency;
    int padding_bit;
    int expected_body_size;
    int expected_sample_rate_index;
};

// How test listings show a case.
void PrintTo(const BodySizeCase& c, std::ostream* os) {
    *os << "layer " << c.layer << ", bitrate_index " << c.bitrate_index << ", sample_rate_index " << c.expected_sample_rate_index
        << ", padding " << c.padding_bit;
}

class FrameHeaderBodySize : public ::testing::TestWithParam<BodySizeCase> {};

TEST_P(FrameHeaderBodySize, FollowsTheFrameLengthFormula) {
    const BodySizeCase& c = GetParam();
    HeaderFields f;
    f.version = c.version;
    f.layer = c.layer;
    f.bitrate_index = c.bitrate_index;
    f.sampling_frequency = c.sampling_frequency;
    f.padding_bit = c.padding_bit;
    const uint32_t word = header_word(f);
    ASSERT_TRUE(header_plausible(word, c.layer));
    FrameHeader h{};
    ASSERT_EQ(parse_frame_header(quiet_context(), h, word), 1);
    EXPECT_EQ(h.body_size, c.expected_body_size);
    EXPECT_EQ(h.sample_rate_index, c.expected_sample_rate_index);
    EXPECT_EQ(h.low_sample_rate, c.version == MpegVersion::MPEG1 ? 0 : 1);
    EXPECT_EQ(h.version_2_5, c.version == MpegVersion::MPEG25 ? 1 : 0);
    EXPECT_EQ(h.layer, c.layer);
}

INSTANTIATE_TEST_SUITE_P(WorkedValues, FrameHeaderBodySize,
                         ::testing::Values(BodySizeCase{MpegVersion::MPEG1, 3, 9, 0, 0, 413, 0},     // 128 kbit/s 44.1 kHz
                                           BodySizeCase{MpegVersion::MPEG1, 3, 9, 0, 1, 414, 0},
                                           BodySizeCase{MpegVersion::MPEG1, 3, 14, 2, 1, 1437, 2},   // 320 kbit/s 32 kHz
                                           BodySizeCase{MpegVersion::MPEG1, 3, 1, 1, 0, 92, 1},      // 32 kbit/s 48 kHz
                                           BodySizeCase{MpegVersion::MPEG2, 3, 8, 0, 0, 204, 3},     // 64 kbit/s 22.05 kHz
                                           BodySizeCase{MpegVersion::MPEG2, 3, 1, 1, 0, 20, 4},      // 8 kbit/s 24 kHz
                                           BodySizeCase{MpegVersion::MPEG25, 3, 14, 2, 1, 1437, 8},  // 160 kbit/s 8 kHz
                                           BodySizeCase{MpegVersion::MPEG25, 3, 1, 1, 0, 44, 7},     // 8 kbit/s 12 kHz
                                           BodySizeCase{MpegVersion::MPEG25, 3, 0, 0, 0, 0, 6},      // free format
                                           // Layer II: 144 x bitrate / fs bytes, the padding slot one byte.
                                           BodySizeCase{MpegVersion::MPEG1, 2, 10, 1, 0, 572, 1},    // 192 kbit/s 48 kHz: 576
                                           BodySizeCase{MpegVersion::MPEG1, 2, 14, 2, 1, 1725, 2},   // 384 kbit/s 32 kHz
                                           BodySizeCase{MpegVersion::MPEG1, 2, 8, 0, 1, 414, 0},     // 128 kbit/s 44.1 kHz
                                           BodySizeCase{MpegVersion::MPEG2, 2, 8, 1, 0, 380, 4},     // 64 kbit/s 24 kHz: 384
                                           BodySizeCase{MpegVersion::MPEG2, 2, 1, 2, 0, 68, 5},      // 8 kbit/s 16 kHz: 72
                                           // Layer I: 12 x bitrate / fs slots of 4 bytes, the padding slot 4 bytes.
                                           BodySizeCase{MpegVersion::MPEG1, 1, 12, 0, 0, 412, 0},    // 384 kbit/s 44.1 kHz: 416
                                           BodySizeCase{MpegVersion::MPEG1, 1, 12, 0, 1, 416, 0},    // padded: 420
                                           BodySizeCase{MpegVersion::MPEG1, 1, 1, 2, 0, 44, 2},      // 32 kbit/s 32 kHz: 48
                                           BodySizeCase{MpegVersion::MPEG2, 1, 14, 0, 1, 556, 3},    // 256 kbit/s 22.05 kHz
                                           BodySizeCase{MpegVersion::MPEG1, 1, 0, 1, 0, 0, 1}),      // free format
                         [](const ::testing::TestParamInfo<BodySizeCase>& info) {
                             return "layer" + std::to_string(info.param.layer) + "_rate" +
                                    std::to_string(info.param.expected_sample_rate_index) + "_index" +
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
        {"layer II", 0xFFFD9064u, 0, 1},
        {"layer I", 0xFFFF9064u, 0, 1},
        {"layer II with layer 3 required", 0xFFFD9064u, 3, 0},
        {"MPEG-2 layer I", 0xFFF79064u, 0, 1},
        {"MPEG-2.5 layer II", 0xFFE59064u, 0, 0},
        {"MPEG-2.5 layer I", 0xFFE79064u, 0, 0},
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

// Samples per channel and the largest body of each layer, which bound the
// output space and the search's look-ahead.
TEST(FrameHeader, SamplesAndLargestBodyOfEachLayer) {
    struct Case {
        uint32_t word;
        int samples;
        int largest_body;
    };
    const Case cases[] = {
        {0xFFFF9004u, 384, 484},                // Layer I 44.1 kHz: 448 kbit/s, padded
        {0xFFFF9804u, 384, 672},                // Layer I 32 kHz: 448 kbit/s, padded
        {0xFFFD9804u, 1152, 1725},              // Layer II 32 kHz: 384 kbit/s, padded
        {0xFFFB9804u, 1152, 1437},              // Layer III 32 kHz: 320 kbit/s, padded
        {0xFFF39804u, 576, 717},                // Layer III MPEG-2 16 kHz: 160 kbit/s, padded
        {0xFFF59804u, 1152, 1437},              // Layer II MPEG-2 16 kHz: 160 kbit/s, padded
    };
    for (const Case& c : cases) {
        FrameHeader h{};
        ASSERT_EQ(parse_frame_header(quiet_context(), h, c.word), 1) << std::hex << c.word;
        EXPECT_EQ(frame_sample_count(h), c.samples) << std::hex << c.word;
        EXPECT_EQ(largest_body_size(h), c.largest_body) << std::hex << c.word;
        EXPECT_LE(4 + largest_body_size(h), LARGEST_FRAME_BYTES) << std::hex << c.word;
    }
}

// The public names of versions and layers (versionNameMP3, layerNameMP3),
// as "MPEG-%s Layer %s" prints them; any other number is "?", never null.
TEST(FrameHeader, VersionAndLayerNames) {
    struct Name {
        int number;
        const char* name;
    };
    const Name versions[] = {{1, "1"},  {2, "2"},  {25, "2.5"}, {0, "?"},       {3, "?"},
                             {24, "?"}, {26, "?"}, {-1, "?"},   {INT_MIN, "?"}, {INT_MAX, "?"}};
    for (const Name& v : versions) EXPECT_STREQ(versionNameMP3(v.number), v.name) << "version " << v.number;
    const Name layers[] = {{1, "I"}, {2, "II"}, {3, "III"}, {0, "?"}, {4, "?"}, {-1, "?"}, {INT_MIN, "?"}, {INT_MAX, "?"}};
    for (const Name& l : layers) EXPECT_STREQ(layerNameMP3(l.number), l.name) << "layer " << l.number;

    // A parsed header's numbers name its version and layer.
    const struct {
        uint32_t word;
        const char* version;
        const char* layer;
    } headers[] = {
        {0xFFFB9064u, "1", "III"}, {0xFFFD9064u, "1", "II"}, {0xFFFF9064u, "1", "I"},
        {0xFFF39064u, "2", "III"}, {0xFFF79064u, "2", "I"},  {0xFFE39064u, "2.5", "III"},
    };
    for (const auto& c : headers) {
        FrameHeader h{};
        ASSERT_EQ(parse_frame_header(quiet_context(), h, c.word), 1) << std::hex << c.word;
        EXPECT_STREQ(versionNameMP3(mpeg_version_number(h)), c.version) << std::hex << c.word;
        EXPECT_STREQ(layerNameMP3(h.layer), c.layer) << std::hex << c.word;
    }
}

TEST(FrameHeader, ReservedSamplingFrequencyIsReportedAndRefused) {
    auto ctx = std::make_unique<DecoderContext>();
    prepareMP3(ctx.get());
    CapturedDiagnostics diagnostics(*ctx);
    FrameHeader h{};
    EXPECT_EQ(parse_frame_header(*state_of(ctx.get()), h, 0xFFFB9C64u), HEADER_RESERVED_FREQUENCY);
    EXPECT_EQ(diagnostics.lines, std::vector<std::string>{"Stream error\n"});
    releaseMP3(ctx.get());
}

}  // namespace
