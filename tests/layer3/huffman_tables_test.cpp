#include "decoder/layer3/huffman_tables.hpp"

#include <gtest/gtest.h>

#include <algorithm>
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

// Follows the bits of `code` from `node` one inner node per bit.
const int16_t* walk_bits(const int16_t* node, const std::string& code) {
    for (char bit : code) {
        if (*node >= 0) return nullptr;
        const int zero_subtree_size = -*node;
        ++node;
        if (bit == '1') node += zero_subtree_size;
    }
    return node;
}

// Every LOOKUP_BITS-bit value begins with exactly one code word, or with the
// first LOOKUP_BITS bits of longer ones. Its jump must consume the code word
// (or those first bits) and stand where the rest of the code word leads to
// its leaf.
void expect_jumps_follow_the_code_words(const HuffmanTable& table, const TreeJumps& jumps,
                                        const std::vector<Entry>& codes) {
    std::vector<bool> covered(jumps.size(), false);
    for (const Entry& entry : codes) {
        const int prefix_bits = std::min(int(entry.code.size()), LOOKUP_BITS);
        const int prefix = std::stoi(entry.code.substr(0, prefix_bits), nullptr, 2);
        const int free_bits = LOOKUP_BITS - prefix_bits;
        for (int rest = 0; rest < (1 << free_bits); ++rest) {
            const int value = (prefix << free_bits) | rest;
            covered[value] = true;
            const TreeJump jump = jumps[value];
            ASSERT_EQ(jump.bits, prefix_bits) << "code word " << entry.code << ", value " << value;
            const int16_t* leaf = walk_bits(table.tree + jump.node, entry.code.substr(prefix_bits));
            ASSERT_NE(leaf, nullptr) << "code word " << entry.code << ", value " << value;
            EXPECT_EQ(*leaf, entry.value) << "code word " << entry.code << ", value " << value;
        }
    }
    for (std::size_t value = 0; value < covered.size(); ++value) EXPECT_TRUE(covered[value]) << "value " << value;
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

TEST(HuffmanTables, JumpTablesFollowTheCodeWordsOfEveryTable) {
    const auto codes = pair_codes_by_table();
    for (int select = 0; select < 32; ++select) {
        SCOPED_TRACE("table_select " + std::to_string(select));
        if (CODE_OF_TABLE[select] == 0) {
            // No code word: every value stays at the root leaf and consumes no bit.
            for (const TreeJump& jump : pair_jumps[select]) {
                EXPECT_EQ(jump.node, 0);
                EXPECT_EQ(jump.bits, 0);
            }
            continue;
        }
        expect_jumps_follow_the_code_words(pair_tables[select], pair_jumps[select], codes.at(CODE_OF_TABLE[select]));
    }
    for (int select = 0; select < 2; ++select) {
        SCOPED_TRACE("count1table_select " + std::to_string(select));
        expect_jumps_follow_the_code_words(quad_tables[select], quad_jumps[select], quad_codes(select));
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
