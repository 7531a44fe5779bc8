// What a taken frame yields, with the kept range set by hand.
#include "decoder/frame_output.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "decoder/stream/frame_header.hpp"
#include "tests/support/decode_driver.hpp"
#include "tests/support/stream_builder.hpp"

namespace {

// The end cut falls 100 samples into the third frame of the timeline, even
// though the first frame lost its second granule: a frame decoded short keeps
// its full length on the timeline, so the cut stays where the encoder's
// padding begins.
TEST(FrameOutput, AFrameDecodedShortKeepsItsPlaceOnTheTimeline) {
    PreparedContext ctx;
    DecoderState& c = ctx.state();
    HeaderFields mono;
    mono.mode = 3;
    parse_frame_header(c, c.frame_header, header_word(mono));
    c.totals.frames = 1;  // past the stream's first frame
    c.keep_from = 0;
    c.keep_until = 2 * 1152 + 100;
    std::vector<unsigned char> output(MP3_OUTPUT_SPACE_MIN);
    const int produced_bytes[] = {2 * 576, 2 * 1152, 2 * 1152};
    const int kept_bytes[] = {2 * 576, 2 * 1152, 2 * 100};
    for (int i = 0; i < 3; ++i) {
        int done = produced_bytes[i];
        account_frame(c, output.data(), &done);
        EXPECT_EQ(done, kept_bytes[i]) << "frame " << i;
    }
    EXPECT_EQ(c.totals.samples, 576 + 1152 + 100);
    EXPECT_EQ(c.totals.frames, 4);
}

}  // namespace
