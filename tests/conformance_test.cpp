// Decodes the ISO/IEC 11172-4 and 13818-4 conformance streams and compares
// the output with the reference decoder's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/decode_driver.hpp"
#include "tests/support/pcm_compare.hpp"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;

enum class StreamKind {
    LAYER3,          // a well-formed Layer III stream
    NONSTANDARD,     // Layer III with something unusual around the frames
    LAYER1_OR_2,     // a well-formed Layer I or II stream
};

struct ConformanceStream {
    const char* name;
    StreamKind kind;
    int channels;
    int frame_samples;        // per channel: 384 for Layer I; 1152 for Layer II and MPEG-1 Layer III, else 576
    int decode_ok_results;    // one per frame whose data is in the file
    int decoded_values;       // samples of all channels together
    int leading_frames;       // frames decoded in front of the reference's start
    int unmatched_reference_frames;  // reference frames at the start left out of the comparison
    int compared_frames;      // reference frames compared; 0: all
    long long reference_outlier = -1;  // a reference sample off its neighbours, which float output shows (see below)
};

// How test listings show a stream.
void PrintTo(const ConformanceStream& s, std::ostream* os) { *os << s.name; }

// l3-compl and l3-sin1k0db end in a frame cut short whose main data is
// complete: it is decoded. The references of l3-he_*, l3-si, l3-si_block and
// l3-hecommon end one frame early; the decoder outputs that frame too.
// l3-sin1k0db starts with 215 zero bytes, kept for the first frame's
// reservoir, but that frame's main data begins 461 bytes in front of it: it
// yields nothing, the second
// yields a frame the reference lacks, and the reference's first frame comes
// from a start-up state this decoder does not have. From the reference's
// second frame on, the outputs match.
// l3-hecommon: its eleventh frame carries the reserved emphasis value 2; it
// starts where the tenth ends and is decoded like every other frame.
// l3-nonstandard-vbrtag-corrupted: a single frame whose side information
// announces more main data than its body holds: it is taken and yields
// nothing, as the stream's first frame has nothing to conceal.
// l1-fl4 and l2-fl13: their references hold more samples than the streams
// give; the comparison covers the decoded frames.
// l3-nonstandard-id3v2: the reference's sample 1136 is 0 amid a run of -1,
// where this decoder computes -1.108 at 16-bit scale and libmad outputs -1
// too; rounded to 16 bits ours is within 1 of it, float output is not.
const ConformanceStream STREAMS[] = {
    {"l3-compl", StreamKind::LAYER3, 1, 1152, 217, 249984, 0, 0, 0},
    {"l3-he_32khz", StreamKind::LAYER3, 1, 1152, 150, 172800, 0, 0, 0},
    {"l3-he_48khz", StreamKind::LAYER3, 1, 1152, 150, 172800, 0, 0, 0},
    {"l3-hecommon", StreamKind::LAYER3, 2, 1152, 30, 69120, 0, 0, 0},
    {"l3-si", StreamKind::LAYER3, 1, 1152, 118, 135936, 0, 0, 0},
    {"l3-si_block", StreamKind::LAYER3, 1, 1152, 64, 73728, 0, 0, 0},
    {"l3-sin1k0db", StreamKind::LAYER3, 2, 1152, 318, 730368, 1, 1, 0},
    {"M2L3_compl24", StreamKind::LAYER3, 1, 576, 212, 122112, 0, 0, 0},
    {"M2L3_bitrate_22_all", StreamKind::LAYER3, 1, 576, 476, 274176, 0, 0, 0},
    {"l3-test46", StreamKind::LAYER3, 2, 576, 250, 288000, 0, 0, 0},
    {"l3-nonstandard-id3v2", StreamKind::NONSTANDARD, 1, 1152, 1, 1152, 0, 0, 0, 1136},
    {"l3-nonstandard-small", StreamKind::NONSTANDARD, 1, 1152, 0, 0, 0, 0, 0},
    {"l3-nonstandard-sideinfo-size", StreamKind::NONSTANDARD, 1, 1152, 0, 0, 0, 0, 0},
    {"l3-nonstandard-vbrtag-corrupted", StreamKind::NONSTANDARD, 2, 1152, 1, 0, 0, 0, 0},
    {"l1-fl4", StreamKind::LAYER1_OR_2, 1, 384, 49, 18816, 0, 0, 49},
    {"l2-fl13", StreamKind::LAYER1_OR_2, 1, 1152, 49, 56448, 0, 0, 49},
};

Bytes read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class Conformance : public ::testing::TestWithParam<ConformanceStream> {
protected:
    void SetUp() override {
        if (!fs::is_directory(MP3_CONFORMANCE_DIR)) {
            GTEST_SKIP() << "conformance streams not found at " MP3_CONFORMANCE_DIR;
        }
        const std::string base = std::string(MP3_CONFORMANCE_DIR) + "/" + GetParam().name;
        stream = read_file(base + ".bit");
        reference = samples_of(read_file(base + ".pcm"));
        ::testing::internal::CaptureStderr();
        whole = decode_whole(stream);
        ::testing::internal::GetCapturedStderr();
    }

    Bytes stream;
    std::vector<int16_t> reference;
    DecodeRun whole;
};

TEST_P(Conformance, DecodesOneResultPerFrame) {
    const ConformanceStream& s = GetParam();
    EXPECT_EQ(whole.failures, 0);
    EXPECT_EQ(int(whole.frame_bytes.size()), s.decode_ok_results);
}

TEST_P(Conformance, MatchesTheReference) {
    const ConformanceStream& s = GetParam();
    const std::vector<int16_t> decoded = samples_of(whole.pcm);
    const size_t frame_values = size_t(s.frame_samples) * size_t(s.channels);
    ASSERT_EQ(decoded.size(), size_t(s.decoded_values));
    const size_t first = frame_values * size_t(s.unmatched_reference_frames);
    const size_t end = s.compared_frames > 0 ? frame_values * size_t(s.compared_frames) : reference.size();
    const std::vector<int16_t> ours(decoded.begin() + std::ptrdiff_t(frame_values * size_t(s.leading_frames) + first),
                                    decoded.begin() + std::ptrdiff_t(frame_values * size_t(s.leading_frames) + end));
    const std::vector<int16_t> theirs(reference.begin() + std::ptrdiff_t(first), reference.begin() + std::ptrdiff_t(end));
    const PcmComparison c = compare_pcm(ours, theirs, theirs.size());
    std::printf("%-34s samples %zu, max diff %d, PSNR %.2f dB\n", s.name, decoded.size(), c.max_diff, c.psnr_db);
    EXPECT_LE(c.max_diff, 1);
    EXPECT_GE(c.psnr_db, 96.0);
}

// Float samples at 16-bit scale (x 32768), unrounded and limited to the
// 16-bit range the reference holds, within one unit of the reference: the
// float output is as exact as the 16-bit one.
TEST_P(Conformance, FloatOutputMatchesTheReference) {
    const ConformanceStream& s = GetParam();
    ::testing::internal::CaptureStderr();
    const DecodeRun floats = decode_whole(stream, [](DecoderContext* ctx) { formatMP3(ctx, MP3_SAMPLES_FLOAT); });
    ::testing::internal::GetCapturedStderr();
    const size_t frame_values = size_t(s.frame_samples) * size_t(s.channels);
    ASSERT_EQ(floats.pcm.size(), 4 * size_t(s.decoded_values));
    const size_t first = frame_values * size_t(s.unmatched_reference_frames);
    const size_t end = s.compared_frames > 0 ? frame_values * size_t(s.compared_frames) : reference.size();
    const size_t skipped = frame_values * size_t(s.leading_frames);
    double max_diff = 0.0;
    for (size_t i = first; i < end; ++i) {
        const double value = sample_at_16_bit_scale(floats.pcm.data() + 4 * (skipped + i), MP3_SAMPLES_FLOAT);
        const double limited = std::clamp(value, -32768.0, 32767.0);
        if ((long long)i == s.reference_outlier) {
            EXPECT_LE(std::fabs(limited - reference[i]), 1.2);
            continue;
        }
        max_diff = std::max(max_diff, std::fabs(limited - reference[i]));
    }
    std::printf("%-34s float: max diff %.3f\n", s.name, max_diff);
    EXPECT_LE(max_diff, 1.0);
}

TEST_P(Conformance, FeedingInPiecesGivesTheSameOutput) {
    ::testing::internal::CaptureStderr();
    const DecodeRun bytewise = decode_stream(stream, [] { return size_t(1); });
    std::mt19937 random(1234);
    const DecodeRun blocks = decode_stream(stream, [&random] { return size_t(1 + random() % 3000); });
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(bytewise.frame_bytes, whole.frame_bytes);
    EXPECT_TRUE(bytewise.pcm == whole.pcm);
    EXPECT_EQ(blocks.frame_bytes, whole.frame_bytes);
    EXPECT_TRUE(blocks.pcm == whole.pcm);
}

INSTANTIATE_TEST_SUITE_P(Streams, Conformance, ::testing::ValuesIn(STREAMS),
                         [](const ::testing::TestParamInfo<ConformanceStream>& info) {
                             std::string name = info.param.name;
                             for (char& c : name) {
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             }
                             return name;
                         });

}  // namespace
