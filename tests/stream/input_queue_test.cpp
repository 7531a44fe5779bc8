/*
 * Checks the input queue, a list of chunks between queue_head and queue_tail, through its append,
 * read, move, discard and peek calls. Bytes must come out in the order they went in, whichever
 * chunks they lie in, and queued_bytes must count what is still unread. Several tests fill a chunk
 * to CHUNK_MIN_CAPACITY and discard all but its last two bytes, so that the next read crosses into
 * the following chunk.
 */
#include "decoder/stream/input_queue.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/captured_diagnostics.hpp"

namespace {

// A block that fills a chunk to its capacity and ends in `tail`, so that
// the next block starts a chunk of its own.
std::vector<unsigned char> filling_a_chunk(const std::vector<unsigned char>& tail) {
    std::vector<unsigned char> block(size_t(CHUNK_MIN_CAPACITY) - tail.size(), 0);
    block.insert(block.end(), tail.begin(), tail.end());
    return block;
}

struct InputQueueTest : ::testing::Test {
    std::unique_ptr<DecoderState> ctx = std::make_unique<DecoderState>();

    void SetUp() override { *ctx = {}; }
    void TearDown() override { queue_free_all(*ctx); }

    // A failed assertion here ends only this helper; the calling test is marked as failed but goes
    // on.
    void append(std::vector<unsigned char> block) { ASSERT_NE(queue_append(*ctx, block.data(), int(block.size())), nullptr); }
};

TEST_F(InputQueueTest, MoveDeliversBytesInOrderAcrossChunksAndEmptiesTheQueue) {
    append({1, 2, 3});
    append({4});
    append({5, 6, 7, 8, 9});
    EXPECT_EQ(ctx->queued_bytes, 9);
    unsigned char out[9] = {};
    queue_move(*ctx, 9, out);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(out[i], i + 1) << "i = " << i;
    EXPECT_EQ(ctx->queued_bytes, 0);
    EXPECT_EQ(ctx->queue_head, nullptr);
    EXPECT_EQ(ctx->queue_tail, nullptr);
}

TEST_F(InputQueueTest, SmallBlocksShareAChunkUntilItIsFull) {
    append({1, 2, 3});
    append({4});
    EXPECT_EQ(ctx->queue_head, ctx->queue_tail);
    // 3 + 1 + (CHUNK_MIN_CAPACITY - 4) fills the first chunk exactly, so only the byte after it
    // needs a new one.
    append(std::vector<unsigned char>(size_t(CHUNK_MIN_CAPACITY) - 4, 5));
    EXPECT_EQ(ctx->queue_head, ctx->queue_tail);
    append({6});
    ASSERT_NE(ctx->queue_head, ctx->queue_tail);
    EXPECT_EQ(ctx->queue_head->byte_count, CHUNK_MIN_CAPACITY);
    EXPECT_EQ(ctx->queue_tail->byte_count, 1);
    EXPECT_EQ(ctx->queued_bytes, CHUNK_MIN_CAPACITY + 1);
    // The word takes the last three bytes of the first chunk and the single byte of the second.
    EXPECT_EQ(queue_peek_word(*ctx, CHUNK_MIN_CAPACITY - 3), 0x05050506u);
}

TEST_F(InputQueueTest, ChunkWhoseLastByteWasReadStaysUntilTheNextRead) {
    append(filling_a_chunk({10, 11}));
    append({12});
    queue_discard(*ctx, CHUNK_MIN_CAPACITY - 2);
    InputChunk* first = ctx->queue_head;
    ASSERT_NE(first, ctx->queue_tail);
    EXPECT_EQ(queue_read_byte(*ctx), 10);
    EXPECT_EQ(queue_read_byte(*ctx), 11);
    // The used-up chunk is still the head although none of its bytes are left. The head must
    // therefore not be taken to hold unread data; the next read unlinks it.
    EXPECT_EQ(ctx->queue_head, first);
    EXPECT_EQ(queue_read_byte(*ctx), 12);
    EXPECT_EQ(ctx->queue_head, ctx->queue_tail);
    EXPECT_EQ(ctx->queue_head->prev_chunk, nullptr);
    EXPECT_EQ(ctx->queued_bytes, 0);
}

TEST_F(InputQueueTest, HeaderWordIsAssembledAcrossAChunkBoundary) {
    append(filling_a_chunk({0xFF, 0xFB}));
    append({0x90, 0x64, 0x00});
    queue_discard(*ctx, CHUNK_MIN_CAPACITY - 2);
    ASSERT_NE(ctx->queue_head, ctx->queue_tail);
    EXPECT_TRUE(queue_read_header_word(*ctx));
    EXPECT_EQ(ctx->header_word, 0xFFFB9064u);
    EXPECT_EQ(ctx->queued_bytes, 1);
}

TEST_F(InputQueueTest, MoveOfNothingOrOfMoreThanQueued) {
    append({1, 2, 3});
    unsigned char out[8] = {9, 9, 9, 9, 9, 9, 9, 9};
    queue_move(*ctx, 0, out);
    // A count of zero or less moves nothing and leaves both queue and output as they were.
    queue_move(*ctx, -4, out);
    EXPECT_EQ(ctx->queued_bytes, 3);
    EXPECT_EQ(out[0], 9);
    // Only the three queued bytes are delivered; the rest of the output keeps its 9s.
    queue_move(*ctx, 8, out);
    EXPECT_EQ(out[2], 3);
    EXPECT_EQ(out[3], 9);
    EXPECT_EQ(ctx->queued_bytes, 0);
    EXPECT_EQ(ctx->queue_head, nullptr);
}

TEST_F(InputQueueTest, MoveContinuesAfterPartlyReadHead) {
    append({1, 2, 3});
    append({4, 5});
    // Takes the 1, so the move must start at the head's read position and not at its first byte.
    queue_read_byte(*ctx);
    unsigned char out[3] = {};
    queue_move(*ctx, 3, out);
    EXPECT_EQ(out[0], 2);
    EXPECT_EQ(out[2], 4);
    EXPECT_EQ(ctx->queued_bytes, 1);
}

TEST_F(InputQueueTest, ReadingPastTheEndIsReportedAndRefused) {
    CapturedDiagnostics diagnostics(*ctx);
    append({7, 8, 9});
    queue_read_byte(*ctx);
    // Two bytes are left and a header word needs four. The failed read reports one line and leaves
    // the queue empty, so the single-byte read after it reports the second line and returns -1.
    EXPECT_FALSE(queue_read_header_word(*ctx));
    EXPECT_EQ(queue_read_byte(*ctx), -1);
    EXPECT_EQ(diagnostics.lines, std::vector<std::string>(2, "Fatal error! tried to read past mp buffer\n"));
    EXPECT_EQ(ctx->queued_bytes, 0);
    EXPECT_EQ(ctx->queue_head, nullptr);
}

}  // namespace
