/*
 * Checks reading bits from a decoder context and stepping back into the previous frame's bytes.
 * The read position is the pair of wordpointer, the current byte, and bit_offset, the bits of it
 * already used, counted from the highest; each read moves both. The first group of tests loads
 * known bytes and compares values and positions, the second sets up two frame buffers by hand and
 * checks what rewind_reservoir copies from one to the other.
 */
#include "decoder/bit_reader.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/bit_writer.hpp"
#include "tests/support/captured_diagnostics.hpp"

namespace {

struct BitReaderTest : ::testing::Test {
    std::unique_ptr<DecoderContext> ctx = std::make_unique<DecoderContext>();
    // Where the loaded bytes begin, so that a test can tell how many whole bytes a read has
    // passed.
    unsigned char* start = nullptr;

    void SetUp() override {
        *ctx = {};
        load_frame_buffer(*ctx, {0xA5, 0x0F, 0x3C, 0x00, 0x00});
        start = ctx->wordpointer;
    }
};

TEST_F(BitReaderTest, ShortReadsCrossByteBoundaries) {
    EXPECT_EQ(read_bits_short(*ctx, 4), 0xAu);
    EXPECT_EQ(ctx->bit_offset, 4);
    // The low half of 0xA5 and the high half of 0x0F give 0101 0000. The 4 + 8 bits end in the
    // middle of the second byte.
    EXPECT_EQ(read_bits_short(*ctx, 8), 0x50u);
    EXPECT_EQ(ctx->wordpointer, start + 1);
    EXPECT_EQ(ctx->bit_offset, 4);
}

TEST_F(BitReaderTest, SeventeenBitsAfterSevenBits) {
    ctx->bit_offset = 7;
    // The last bit of 0xA5 is 1, followed by the 16 bits of 0x0F3C, which makes 0x10F3C. The 7 +
    // 17 = 24 bits end exactly after three bytes.
    EXPECT_EQ(read_bits(*ctx, 17), 0x10F3Cu);
    EXPECT_EQ(ctx->wordpointer, start + 3);
    EXPECT_EQ(ctx->bit_offset, 0);
}

TEST_F(BitReaderTest, ZeroAndNegativeWidthsReadNothing) {
    ctx->bit_offset = 3;
    EXPECT_EQ(read_bits(*ctx, 0), 0u);
    EXPECT_EQ(read_bits(*ctx, -3), 0u);
    EXPECT_EQ(read_bits_short(*ctx, 0), 0u);
    EXPECT_EQ(ctx->wordpointer, start);
    EXPECT_EQ(ctx->bit_offset, 3);
}

TEST_F(BitReaderTest, SingleBitsWalkTheByte) {
    ctx->bit_offset = 7;
    EXPECT_EQ(read_bit(*ctx), 1u);  // lowest bit of 0xA5
    EXPECT_EQ(ctx->wordpointer, start + 1);
    EXPECT_EQ(ctx->bit_offset, 0);
    unsigned value = 0;
    for (int i = 0; i < 8; ++i) value = (value << 1) | read_bit(*ctx);
    EXPECT_EQ(value, 0x0Fu);
}

// Compares each width at each bit offset with the same bits read one at a time;
// SingleBitsWalkTheByte checks that reference against fixed values. The buffer is loaded anew
// before each read because the one before has moved the position.
TEST_F(BitReaderTest, EveryWidthMatchesBitByBitReading) {
    BitWriter w;
    // The product wraps in 32 bits, and the shift by 7 leaves the 25 bits that are put. Forty of
    // them make 1000 bits, far more than the 7 + 17 the widest case uses.
    for (int i = 0; i < 40; ++i) w.put(uint32_t(i * 2654435761u) >> 7, 25);
    for (int width = 1; width <= 17; ++width) {
        for (int offset = 0; offset < 8; ++offset) {
            load_frame_buffer(*ctx, w.padded());
            ctx->bit_offset = offset;
            const unsigned value = read_bits(*ctx, width);
            load_frame_buffer(*ctx, w.padded());
            ctx->bit_offset = offset;
            unsigned expected = 0;
            for (int i = 0; i < width; ++i) expected = (expected << 1) | read_bit(*ctx);
            EXPECT_EQ(value, expected) << "width " << width << " offset " << offset;
            // Nine bits at offset 7 end with the second byte, the furthest a short read is tested.
            if (width <= 9) {
                load_frame_buffer(*ctx, w.padded());
                ctx->bit_offset = offset;
                EXPECT_EQ(read_bits_short(*ctx, width), expected) << "short, width " << width;
            }
        }
    }
}

// Buffer 1 is the current frame and buffer 0 the previous one. The bit offset starts at 5 so that
// a test can see whether the call cleared it.
struct ReservoirTest : ::testing::Test {
    std::unique_ptr<DecoderContext> ctx = std::make_unique<DecoderContext>();

    void SetUp() override {
        *ctx = {};
        ctx->frame_space_index = 1;
        ctx->wordpointer = ctx->frame_space[1] + FRAME_BACK_ROOM + 32;
        ctx->bit_offset = 5;
    }
};

TEST_F(ReservoirTest, BackstepZeroWorksBeforeTheFirstFrame) {
    // Stands for no previous frame; stepping back by zero must still succeed and clear the bit
    // offset.
    ctx->prev_body_size = -1;
    unsigned char* before = ctx->wordpointer;
    EXPECT_EQ(rewind_reservoir(*ctx, 0), 0);
    EXPECT_EQ(ctx->wordpointer, before);
    EXPECT_EQ(ctx->bit_offset, 0);
}

TEST_F(ReservoirTest, NoReservoirBeforeTheFirstFrame) {
    ctx->prev_body_size = -1;
    unsigned char* before = ctx->wordpointer;
    CapturedDiagnostics diagnostics(*ctx);
    EXPECT_EQ(rewind_reservoir(*ctx, 10), -1);
    EXPECT_EQ(diagnostics.lines, std::vector<std::string>{"Can't step back 10!\n"});
    // A refused step leaves the position as it was, bit offset included.
    EXPECT_EQ(ctx->wordpointer, before);
    EXPECT_EQ(ctx->bit_offset, 5);
}

TEST_F(ReservoirTest, CopiesTheLastBytesOfThePreviousFrame) {
    unsigned char* previous = ctx->frame_space[0] + FRAME_BACK_ROOM;
    for (int i = 0; i < 413; ++i) previous[i] = static_cast<unsigned char>(i * 7);
    ctx->prev_body_size = 413;
    unsigned char* main_data = ctx->wordpointer;
    EXPECT_EQ(rewind_reservoir(*ctx, 100), 0);
    EXPECT_EQ(ctx->wordpointer, main_data - 100);
    // The last 100 of 413 bytes start at index 313. They now lie directly in front of the main
    // data, so reading runs on from them into the current frame.
    for (int i = 0; i < 100; ++i) EXPECT_EQ(ctx->wordpointer[i], previous[313 + i]) << "i = " << i;
}

// The previous body has just 200 bytes, so a step of 511 begins at index 200 - 511 = -311, and 311
// of the bytes come from the room in front of that body. The lowest 11 lie before the filled
// pattern and are still zero from SetUp.
TEST_F(ReservoirTest, ReachesIntoThePreviousBufferBackRoom) {
    unsigned char* previous = ctx->frame_space[0] + FRAME_BACK_ROOM;
    for (int i = -300; i < 200; ++i) previous[i] = static_cast<unsigned char>(i + 300);
    ctx->prev_body_size = 200;
    EXPECT_EQ(rewind_reservoir(*ctx, 511), 0);
    for (int i = 0; i < 511; ++i) EXPECT_EQ(ctx->wordpointer[i], previous[200 - 511 + i]) << "i = " << i;
}

}  // namespace
