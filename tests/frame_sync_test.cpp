#include "decoder/frame_sync.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "decoder/frame_header.hpp"
#include "decoder/input_queue.hpp"
#include "tests/support/stream_builder.hpp"

namespace {

using Bytes = std::vector<unsigned char>;

Bytes word_bytes(uint32_t word) {
    Bytes out;
    append_word(out, word);
    return out;
}

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Gives a test its own context with an empty queue. The queued chunks are released explicitly in
// TearDown, so a test that resets the context midway has to call queue_free_all before it does.
struct FrameSyncTest : ::testing::Test {
    std::unique_ptr<DecoderContext> ctx = std::make_unique<DecoderContext>();

    void SetUp() override { *ctx = {}; }
    void TearDown() override { queue_free_all(*ctx); }

    void append(const Bytes& block) { queue_append(*ctx, block.data(), int(block.size())); }

    // The current frame: 44.1 kHz joint stereo MPEG-1.
    void parse_current(uint32_t word) { parse_frame_header(*ctx, ctx->frame_header, word); }
};

// 0xFFFB is the sync pattern with MPEG-1, Layer III and no CRC; 0x90 is bitrate index 9 (128
// kbit/s) at 44.1 kHz without padding; 0x64 is joint stereo with mode extension 2 and the original
// bit set.
const uint32_t STEREO_44100 = 0xFFFB9064u;

uint32_t with(HeaderFields f) { return header_word(f); }

TEST_F(FrameSyncTest, HeaderAtTheReadPosition) {
    append(concat({word_bytes(STEREO_44100), Bytes(10, 0)}));
    EXPECT_EQ(find_frame_start(*ctx, 0), 0);
    parse_current(STEREO_44100);
    EXPECT_EQ(find_frame_start(*ctx, 1), 0);
}

TEST_F(FrameSyncTest, SkipsLeadingBytes) {
    append(concat({Bytes(5, 0), word_bytes(STEREO_44100)}));
    EXPECT_EQ(find_frame_start(*ctx, 0), 5);
}

// A header takes four bytes, so the first three bytes of a valid one are not reported yet.
TEST_F(FrameSyncTest, NothingFound) {
    EXPECT_EQ(find_frame_start(*ctx, 0), -1);
    append({0xFF, 0xFB, 0x90});
    EXPECT_EQ(find_frame_start(*ctx, 0), -1);
}

// The 48 kHz header lies at 3 and the other at 3 + 4 + 7 = 14. The loose search takes the first.
// The strict one passes it over but accepts the second, because bitrate, padding, CRC and plain
// against joint stereo may change from frame to frame within a stream.
TEST_F(FrameSyncTest, StrictSearchSkipsHeadersOfAnotherStream) {
    HeaderFields other_rate;
    other_rate.sampling_frequency = 1;  // 48 kHz
    HeaderFields other_bitrate;
    other_bitrate.bitrate_index = 5;
    other_bitrate.padding_bit = 1;
    other_bitrate.mode = 0;
    other_bitrate.crc_present = 1;
    parse_current(STEREO_44100);
    append(concat({Bytes(3, 0), word_bytes(with(other_rate)), Bytes(7, 0), word_bytes(with(other_bitrate))}));
    EXPECT_EQ(find_frame_start(*ctx, 0), 3);
    EXPECT_EQ(find_frame_start(*ctx, 1), 14);
}

TEST_F(FrameSyncTest, StrictSearchComparesVersionButFollowsAChannelChange) {
    HeaderFields mono;
    mono.mode = 3;
    HeaderFields mpeg2;
    mpeg2.version = MpegVersion::MPEG2;
    parse_current(STEREO_44100);
    append(concat({word_bytes(with(mpeg2)), word_bytes(with(mono)), word_bytes(STEREO_44100)}));
    EXPECT_EQ(find_frame_start(*ctx, 1), 4);
}

TEST_F(FrameSyncTest, HeaderSplitAcrossChunksAfterConsumedBytes) {
    append({9, 9, 0, 0xFF});
    append({0xFB, 0x90});
    append({0x64});
    queue_read_byte(*ctx);
    queue_read_byte(*ctx);
    EXPECT_EQ(find_frame_start(*ctx, 0), 1);
}

TEST_F(FrameSyncTest, LayerTwoHeadersAreNotFrameStarts) {
    append(concat({word_bytes(0xFFFD9064u), word_bytes(STEREO_44100)}));
    EXPECT_EQ(find_frame_start(*ctx, 0), 4);
}

}  // namespace
