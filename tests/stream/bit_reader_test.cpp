#include "decoder/stream/bit_reader.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/bit_writer.hpp"
#include "tests/support/captured_diagnostics.hpp"

namespace {

struct BitReaderTest : ::testing::Test {
    std::unique_ptr<DecoderState> ctx = std::make_unique<DecoderState>();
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
    EXPECT_EQ(read_bits_short(*ctx, 8), 0x50u);
    EXPECT_EQ(ctx->wordpointer, start + 1);
    EXPECT_EQ(ctx->bit_offset, 4);
}

TEST_F(BitReaderTest, SeventeenBitsAfterSevenBits) {
    ctx->bit_offset = 7;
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

TEST_F(BitReaderTest, EveryWidthMatchesBitByBitReading) {
    BitWriter w;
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
            if (width <= 9) {
                load_frame_buffer(*ctx, w.padded());
                ctx->bit_offset = offset;
                EXPECT_EQ(read_bits_short(*ctx, width), expected) << "short, width " << width;
            }
        }
    }
}

// ---------------------------------------------------------------- bit cache

// Bits of `bytes` from bit `position` on, read one at a time.
unsigned reference_bits(const std::vector<unsigned char>& bytes, long position, int width) {
    unsigned value = 0;
    for (int i = 0; i < width; ++i, ++position) value = (value << 1) | ((bytes[position / 8] >> (7 - position % 8)) & 1u);
    return value;
}

std::vector<unsigned char> pseudo_random_bytes(size_t count) {
    std::vector<unsigned char> bytes(count);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>((i * 2654435761u) >> 13);
    return bytes;
}

// Fields of many widths in a row from every starting bit, refilled whenever
// the next field would go beyond the bits a refill guarantees: reads that end
// right at a refill's last guaranteed bit, and fields across the bytes and
// the refills, all give the stream's bits.
TEST(BitCacheTest, FieldsAcrossRefillsMatchBitByBitReading) {
    const int widths[] = {1, 32, 24, 1, 7, 9, 17, 3, 8, 31, 2, 19, 5, 13, 1, 1, 11, 32, 6, 4};
    std::vector<unsigned char> bytes = pseudo_random_bytes(200);
    for (int start = 0; start < 8; ++start) {
        SCOPED_TRACE("starting bit " + std::to_string(start));
        auto ctx = std::make_unique<DecoderState>();
        ctx->wordpointer = bytes.data() + 3;
        ctx->bit_offset = start;
        BitCache cache = open_bit_cache(*ctx);
        long position = 3 * 8 + start;
        int since_refill = 0;
        for (int round = 0; round < 3; ++round) {
            for (int width : widths) {
                if (since_refill + width > BIT_CACHE_MIN_BITS) {
                    refill(cache);
                    since_refill = 0;
                }
                ASSERT_EQ(take_bits(cache, width), reference_bits(bytes, position, width)) << "width " << width;
                position += width;
                since_refill += width;
                ASSERT_EQ(cache.position, position - 3 * 8);
            }
        }
    }
}

// After a refill at any bit of a byte, BIT_CACHE_MIN_BITS bits are valid.
TEST(BitCacheTest, RefillHoldsTheGuaranteedBitsFromEveryBit) {
    std::vector<unsigned char> bytes = pseudo_random_bytes(24);
    for (int position = 0; position < 64; ++position) {
        BitCache cache{0, position, bytes.data()};
        refill(cache);
        const uint64_t expected = (uint64_t(reference_bits(bytes, position, 29)) << 28) |
                                  reference_bits(bytes, position + 29, 28);
        EXPECT_EQ(cache.bits >> (64 - BIT_CACHE_MIN_BITS), expected) << "position " << position;
    }
}

struct CloseCase {
    int bit_offset;   // of the reader when the cache opens
    int taken;        // bits taken through the cache
    int bytes_on;     // where the reader stands after closing
    int bit_after;
};

TEST(BitCacheTest, ClosingMovesTheReaderToTheCachePosition) {
    const CloseCase cases[] = {{0, 0, 0, 0}, {5, 0, 0, 5}, {0, 8, 1, 0}, {7, 1, 1, 0}, {3, 62, 8, 1}, {6, 100, 13, 2}};
    std::vector<unsigned char> bytes = pseudo_random_bytes(40);
    auto ctx = std::make_unique<DecoderState>();
    for (const CloseCase& c : cases) {
        ctx->wordpointer = bytes.data();
        ctx->bit_offset = c.bit_offset;
        BitCache cache = open_bit_cache(*ctx);
        for (int left = c.taken; left > 0; left -= 20) {
            skip_bits(cache, std::min(left, 20));
            refill(cache);
        }
        close_bit_cache(*ctx, cache, cache.position);
        EXPECT_EQ(ctx->wordpointer, bytes.data() + c.bytes_on) << c.bit_offset << " + " << c.taken;
        EXPECT_EQ(ctx->bit_offset, c.bit_after) << c.bit_offset << " + " << c.taken;
    }
}

// A refill at the last bit of a block reads BIT_CACHE_LOOKAHEAD bytes beyond
// the byte holding it and no more: with the block in a heap allocation of
// exactly its size, AddressSanitizer would report a read past it.
TEST(BitCacheTest, RefillStaysWithinTheLookahead) {
    const size_t size = 64;
    std::vector<unsigned char> bytes = pseudo_random_bytes(size);
    const int last_byte = int(size) - 1 - BIT_CACHE_LOOKAHEAD;
    for (int bit = 0; bit < 8; ++bit) {
        BitCache cache{0, 8 * last_byte + bit, bytes.data()};
        refill(cache);
        EXPECT_EQ(peek_bits(cache, 8 - bit), reference_bits(bytes, cache.position, 8 - bit)) << "bit " << bit;
    }
}

struct ReservoirTest : ::testing::Test {
    std::unique_ptr<DecoderState> ctx = std::make_unique<DecoderState>();

    void SetUp() override {
        *ctx = {};
        ctx->frame_space_index = 1;
        ctx->wordpointer = ctx->frame_space[1] + FRAME_BACK_ROOM + 32;
        ctx->bit_offset = 5;
    }
};

TEST_F(ReservoirTest, BackstepZeroWorksBeforeTheFirstFrame) {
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
    EXPECT_EQ(ctx->wordpointer, before);
    EXPECT_EQ(ctx->bit_offset, 5);
}

// Bytes in front of a break in the stream (where bytes were cut away or
// passed over) are of another part of it: a reach beyond the reservoir
// behind the break is refused, and of the bytes moved all the same only
// those count as reservoir.
struct RewindCase {
    int reservoir_bytes;
    int result;
    int rewound_bytes;
    std::vector<std::string> diagnostics;
};

TEST_F(ReservoirTest, CopiesTheLastBytesOfThePreviousFrame) {
    const RewindCase CASES[] = {
        {381, 0, 100, {}},
        {80, -1, 80, {"Can't step back 100!\n"}},
    };
    for (const RewindCase& c : CASES) {
        SCOPED_TRACE("reservoir of " + std::to_string(c.reservoir_bytes) + " bytes");
        SetUp();
        unsigned char* previous = ctx->frame_space[0] + FRAME_BACK_ROOM;
        for (int i = 0; i < 413; ++i) previous[i] = static_cast<unsigned char>(i * 7);
        ctx->prev_body_size = 413;
        ctx->reservoir_bytes = c.reservoir_bytes;
        unsigned char* main_data = ctx->wordpointer;
        CapturedDiagnostics diagnostics(*ctx);
        EXPECT_EQ(rewind_reservoir(*ctx, 100), c.result);
        EXPECT_EQ(diagnostics.lines, c.diagnostics);
        EXPECT_EQ(ctx->wordpointer, main_data - 100);
        EXPECT_EQ(ctx->rewound_bytes, c.rewound_bytes);
        for (int i = 0; i < 100; ++i) EXPECT_EQ(ctx->wordpointer[i], previous[313 + i]) << "i = " << i;
    }
}

TEST_F(ReservoirTest, ReachesIntoThePreviousBufferBackRoom) {
    unsigned char* previous = ctx->frame_space[0] + FRAME_BACK_ROOM;
    for (int i = -300; i < 200; ++i) previous[i] = static_cast<unsigned char>(i + 300);
    ctx->prev_body_size = 200;
    ctx->reservoir_bytes = 511;
    EXPECT_EQ(rewind_reservoir(*ctx, 511), 0);
    for (int i = 0; i < 511; ++i) EXPECT_EQ(ctx->wordpointer[i], previous[200 - 511 + i]) << "i = " << i;
}

}  // namespace
