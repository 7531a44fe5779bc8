// What a taken frame yields, with the kept range set by hand.
#include "decoder/frame_output.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "decoder/stream/frame_header.hpp"
#include "tests/support/decode_driver.hpp"
#include "tests/support/stream_builder.hpp"

namespace {

// The timeline advances by what each frame yields: a first frame that
// yields nothing takes no place on it, so the end cut at 1152 + 100 falls
// 100 samples into the third frame, the second one that yields.
TEST(FrameOutput, TheTimelineAdvancesByWhatEachFrameYields) {
    PreparedContext ctx;
    DecoderState& c = ctx.state();
    HeaderFields mono;
    mono.mode = 3;
    parse_frame_header(c, c.frame_header, header_word(mono));
    c.totals.frames = 1;  // past the stream's first frame, whose facts begin_stream would read
    c.keep_from = 0;
    c.keep_until = 1152 + 100;
    std::vector<unsigned char> output(MP3_OUTPUT_SPACE_MIN);
    const int lengths[] = {0, 1152, 1152};
    const int kept_bytes[] = {0, 2 * 1152, 2 * 100};
    for (int i = 0; i < 3; ++i) {
        int done = 2 * lengths[i];
        account_frame(c, output.data(), &done, lengths[i]);
        EXPECT_EQ(done, kept_bytes[i]) << "frame " << i;
    }
    EXPECT_EQ(c.timeline_position, 2 * 1152);
    EXPECT_EQ(c.totals.samples, 1152 + 100);
    EXPECT_EQ(c.totals.frames, 4);
}

// What a frame yields follows from its header, its side information and
// the bytes around it, before it is decoded.
struct LengthCase {
    const char* name;
    long long frames_before;   // frames of the stream taken in front of it
    int layer;
    int held;                  // bytes held in front of it (prev_body_size; -1: none)
    unsigned main_data_begin;
    int main_data_overrun;
    int cut_by_new_stream;
    int crc_failed;
    int expected;
};

const LengthCase LENGTH_CASES[] = {
    {"FirstFrameReservoirBeforeTheStream", 0, 3, -1, 10, 0, 0, 0, 0},
    {"FirstFrameReachingPastTheBytesHeld", 0, 3, 215, 461, 0, 0, 0, 0},
    {"FirstFrameReservoirAllHeld", 0, 3, 215, 215, 0, 0, 0, 1152},
    {"FirstFrameWithoutReservoir", 0, 3, -1, 0, 0, 0, 0, 1152},
    {"FirstFrameMainDataOverrun", 0, 3, -1, 0, 1, 0, 0, 0},
    {"FirstFrameFailingItsCrcIsConcealed", 0, 3, -1, 10, 0, 0, 1, 1152},
    {"FirstLayer2FrameHasNoReservoir", 0, 2, -1, 10, 0, 0, 0, 1152},
    {"LaterFrameReachingPastTheBytesHeldIsConcealed", 5, 3, 100, 461, 0, 0, 0, 1152},
    {"LaterFrameMainDataOverrunIsConcealed", 5, 3, 400, 0, 1, 0, 0, 1152},
    {"LastFrameCutShortByTheNextStream", 5, 3, 400, 0, 1, 1, 0, 0},
    {"Layer2FrameCutShortByTheNextStream", 5, 2, 400, 0, 1, 1, 0, 0},
    {"CompleteFrameBeforeAnotherStream", 5, 3, 400, 0, 0, 1, 0, 1152},
};

class FrameLength : public testing::TestWithParam<LengthCase> {};

TEST_P(FrameLength, FollowsFromWhatTheWalkReads) {
    const LengthCase& l = GetParam();
    PreparedContext ctx;
    DecoderState& c = ctx.state();
    HeaderFields fields;
    fields.layer = l.layer;
    parse_frame_header(c, c.frame_header, header_word(fields));
    c.totals.frames = l.frames_before;
    c.prev_body_size = l.held;
    c.side_info.main_data_begin = l.main_data_begin;
    c.main_data_overrun = l.main_data_overrun;
    c.cut_by_new_stream = l.cut_by_new_stream;
    c.crc_failed = l.crc_failed;
    EXPECT_EQ(frame_output_length(c), l.expected);
}

INSTANTIATE_TEST_SUITE_P(Frames, FrameLength, testing::ValuesIn(LENGTH_CASES),
                         [](const testing::TestParamInfo<LengthCase>& info) { return std::string(info.param.name); });

}  // namespace
