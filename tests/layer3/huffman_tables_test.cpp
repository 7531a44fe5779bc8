#include "decoder/layer3/huffman_tables.hpp"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "decoder/bit_reader.hpp"
#include "tests/layer3/huffman_code_words.hpp"
#include "tests/support/bit_writer.hpp"

namespace {


// ISO/IEC 11172-3 Table B.7: the code each table_select uses (0: none) and its linbits.
constexpr int CODE_OF_TABLE[32] = {0,  1,  2,  3,  0,  5,  6,  7,  8,  9,  10, 11, 12, 13, 0,  15,
                                   16, 16, 16, 16, 16, 16, 16, 16, 24, 24, 24, 24, 24, 24, 24, 24};
constexpr int LINBITS[32] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                             1, 2, 3, 4, 6, 8, 10, 13, 4, 5, 6, 7, 8, 9, 11, 13};

struct Entry {
    int value;
    std::string code;
};

std::map<int, std::vector<Entry>> pair_codes_by_table() {
    std::map<int, std::vector<Entry>> codes;
    for (const PairCodeWord& word : PAIR_CODE_WORDS) codes[word.table].push_back({16 * word.x + word.y, word.code});
    return codes;
}

std::vector<Entry> quad_codes(int table) {
    std::vector<Entry> codes;
    for (const QuadCodeWord& word : QUAD_CODE_WORDS)
        if (word.table == table) codes.push_back({8 * word.v + 4 * word.w + 2 * word.x + word.y, word.code});
    return codes;
}

// The decoding walk: one bit per inner node through the real bit reader.
int decode(DecoderContext& ctx, const int16_t* tree) {
    int index = 0;
    while (tree[index] < 0) {
        const int zero_subtree_size = -tree[index];
        ++index;
        if (read_bit(ctx)) index += zero_subtree_size;
    }
    return tree[index];
}

long bits_read(const DecoderContext& ctx) {
    return (ctx.wordpointer - (ctx.frame_space[0] + FRAME_BACK_ROOM)) * 8L + ctx.bit_offset;
}

// Size of the subtree at `index`, checking that every inner node's skip lands
// on its 1-subtree and that no walk can leave the `size` entries; -1 if not.
int subtree_size(const int16_t* tree, int index, int size) {
    if (index >= size) return -1;
    if (tree[index] >= 0) return 1;
    const int zero_size = subtree_size(tree, index + 1, size);
    if (zero_size != -tree[index]) return -1;
    const int one_size = subtree_size(tree, index + 1 + zero_size, size);
    return one_size < 0 ? -1 : 1 + zero_size + one_size;
}

class HuffmanTablesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ctx = std::make_unique<DecoderContext>();
        *ctx = {};
    }

    // Writes every code word in a row, decodes them in the same order and
    // checks each value and where each code word ends.
    void expect_decodes_every_code_word(const HuffmanTable& table, const std::vector<Entry>& codes) {
        BitWriter writer;
        for (const Entry& entry : codes) writer.put_code(entry.code);
        load_frame_buffer(*ctx, writer.padded());
        long end = 0;
        for (const Entry& entry : codes) {
            end += long(entry.code.size());
            EXPECT_EQ(decode(*ctx, table.tree), entry.value) << "code word " << entry.code;
            ASSERT_EQ(bits_read(*ctx), end) << "code word " << entry.code;
        }
    }

    std::unique_ptr<DecoderContext> ctx;
};

TEST_F(HuffmanTablesTest, EveryPairCodeWordDecodesToItsValueInEveryTableUsingIt) {
    const auto codes = pair_codes_by_table();
    for (int select = 0; select < 32; ++select) {
        if (CODE_OF_TABLE[select] == 0) continue;
        SCOPED_TRACE("table_select " + std::to_string(select));
        expect_decodes_every_code_word(pair_tables[select], codes.at(CODE_OF_TABLE[select]));
    }
}

TEST_F(HuffmanTablesTest, EveryQuadrupleCodeWordDecodesToItsValue) {
    for (int select = 0; select < 2; ++select) {
        SCOPED_TRACE("count1table_select " + std::to_string(select));
        const auto codes = quad_codes(select);
        ASSERT_EQ(codes.size(), 16u);
        expect_decodes_every_code_word(quad_tables[select], codes);
    }
}

TEST_F(HuffmanTablesTest, TablesWithoutCodeWordsDecodeZeroWithoutReadingABit) {
    for (int select : {0, 4, 14}) {
        BitWriter writer;
        writer.put(0xFFFF, 16);
        load_frame_buffer(*ctx, writer.padded());
        EXPECT_EQ(decode(*ctx, pair_tables[select].tree), 0) << "table_select " << select;
        EXPECT_EQ(bits_read(*ctx), 0) << "table_select " << select;
    }
}

// With two children at every inner node and 2L - 1 entries, every bit
// sequence ends on a leaf inside the tree, so no input can lead the walk out.
TEST(HuffmanTables, EveryTreeIsCompleteAndHoldsTwoEntriesPerCodeWordLessOne) {
    const auto codes = pair_codes_by_table();
    for (int select = 0; select < 32; ++select) {
        const int code_words = CODE_OF_TABLE[select] == 0 ? 1 : int(codes.at(CODE_OF_TABLE[select]).size());
        EXPECT_EQ(subtree_size(pair_tables[select].tree, 0, 2 * code_words - 1), 2 * code_words - 1)
            << "table_select " << select;
    }
    for (int select = 0; select < 2; ++select)
        EXPECT_EQ(subtree_size(quad_tables[select].tree, 0, 31), 31) << "count1table_select " << select;
}

TEST(HuffmanTables, LinbitsFollowTheStandard) {
    for (int select = 0; select < 32; ++select) EXPECT_EQ(pair_tables[select].linbits, LINBITS[select]) << select;
    EXPECT_EQ(quad_tables[0].linbits, 0);
    EXPECT_EQ(quad_tables[1].linbits, 0);
}

TEST(HuffmanTables, TableOneHasThePreOrderLayout) {
    // Codes 1 -> (0,0), 001 -> (0,1), 01 -> (1,0), 000 -> (1,1).
    const int16_t expected[7] = {-5, -3, -1, 17, 1, 16, 0};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(pair_tables[1].tree[i], expected[i]) << "entry " << i;
}

}  // namespace
