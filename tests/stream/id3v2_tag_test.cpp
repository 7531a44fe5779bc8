/*
 * Checks how the total length of an ID3v2 tag is worked out from the ten-byte header at the front
 * of the input queue. Each case queues its bytes in a fresh DecoderState, sets input_finished and
 * compares the result. No tag body is ever queued, so the size must come from the header alone.
 */
#include "decoder/stream/id3v2_tag.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "decoder/stream/input_queue.hpp"

namespace {

using Bytes = std::vector<unsigned char>;

// The size counts the ten header bytes, and ten more for a version 2.4 footer: 1000 gives 1010 or
// 1020. 0 means no tag; TAG_UNDECIDED means more bytes are needed.
struct TagCase {
    const char* name;
    Bytes queued;
    int input_finished;
    int size;
};

// Declared size 1000 = 7 * 128 + 104 in four 7-bit groups.
const TagCase TAG_CASES[] = {
    {"version 2.3", {'I', 'D', '3', 3, 0, 0x00, 0, 0, 7, 104}, 0, 1010},
    {"version 2.4", {'I', 'D', '3', 4, 0, 0x00, 0, 0, 7, 104}, 0, 1010},
    {"version 2.4 with footer", {'I', 'D', '3', 4, 0, 0x10, 0, 0, 7, 104}, 0, 1020},
    {"version 2.3 knows no footer", {'I', 'D', '3', 3, 0, 0x10, 0, 0, 7, 104}, 0, 1010},
    {"largest size", {'I', 'D', '3', 4, 0, 0x00, 0x7F, 0x7F, 0x7F, 0x7F}, 0, 10 + (1 << 28) - 1},
    {"size byte with its top bit set", {'I', 'D', '3', 3, 0, 0x00, 0, 0, 0x87, 104}, 0, 0},
    {"version 0xFF", {'I', 'D', '3', 0xFF, 0, 0x00, 0, 0, 7, 104}, 0, 0},
    {"revision 0xFF", {'I', 'D', '3', 3, 0xFF, 0x00, 0, 0, 7, 104}, 0, 0},
    {"not ID3", {'T', 'A', 'G', 3, 0, 0x00, 0, 0, 7, 104}, 0, 0},
    {"a frame header", {0xFF, 0xFB, 0x90, 0x64}, 0, 0},
    {"a tag header not yet complete", {'I', 'D', '3', 3, 0}, 0, TAG_UNDECIDED},
    {"nothing queued yet", {}, 0, TAG_UNDECIDED},
    {"input ended inside the tag header", {'I', 'D', '3', 3, 0}, 1, 0},
    {"wrong byte before the header is complete", {'I', 'D', 'X'}, 0, 0},
};

TEST(Id3v2Tag, SizeFromTheHeader) {
    for (const TagCase& c : TAG_CASES) {
        auto ctx = std::make_unique<DecoderState>();
        if (!c.queued.empty()) queue_append(*ctx, c.queued.data(), int(c.queued.size()));
        ctx->input_finished = c.input_finished;
        EXPECT_EQ(id3v2_tag_size(*ctx), c.size) << c.name;
        queue_free_all(*ctx);
    }
}

}  // namespace
