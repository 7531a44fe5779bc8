#include "decoder/layer3/huffman_tables.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "decoder/stream/bit_reader.hpp"
#include "tests/layer3/huffman_code_words.hpp"
#include "tests/support/bit_writer.hpp"

namespace {


// ISO/IEC 11172-3 Table B.7: the code each table_select uses (0: none) and its linbits.
constexpr int CODE_OF_TABLE[32] = {0,  1,  2,  3,  0,  5,  6,  7,  8,  9,  10, 11, 12, 13, 0,  15,
                                   16, 16, 16, 16, 16, 16, 16, 16, 24, 24, 24, 24, 24, 24, 24, 24};
constexpr int LINBITS[32] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                             1, 2, 3, 4, 6, 8, 10, 13, 4, 5, 6, 7, 8, 9, 11, 13};
// The tables whose code word for (0, 0) is 1.
const std::set<int> ZERO_PAIR_CODED_ONE = {1, 2, 5, 7, 10, 13, 16};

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
int decode(DecoderState& ctx, const int16_t* tree) {
    int index = 0;
    while (tree[index] < 0) {
        const int zero_subtree_size = -tree[index];
        ++index;
        if (read_bit(ctx)) index += zero_subtree_size;
    }
    return tree[index];
}

long bits_read(const DecoderState& ctx) {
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

// The stream a lookup test decodes: `code`, then the `filler_bits` bits of
// `filler`, then zeros.
std::array<unsigned char, 16> code_then_filler(const std::string& code, unsigned filler, int filler_bits) {
    uint64_t word = 0;
    int length = 0;
    for (char bit : code) word |= uint64_t(bit == '1') << (63 - length++);
    word |= uint64_t(filler) << (64 - length - filler_bits);
    std::array<unsigned char, 16> bytes{};
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<unsigned char>(word >> (56 - 8 * i));
    return bytes;
}

// Every code word, followed by every value of the next PAIR_LOOKUP_BITS bits,
// decodes through the table's lookup to its value and takes exactly its own
// bits. Every first-level entry begins one of these streams, and every
// deeper entry is reached by the code words through it.
void expect_lookup_decodes_every_code_word(const PairLookupEntry* lookup, const std::vector<Entry>& codes) {
    for (const Entry& entry : codes) {
        for (unsigned filler = 0; filler < (1u << PAIR_LOOKUP_BITS); ++filler) {
            std::array<unsigned char, 16> bytes = code_then_filler(entry.code, filler, PAIR_LOOKUP_BITS);
            BitCache cache{0, 0, bytes.data()};
            refill(cache);
            ASSERT_EQ(int(decode_pair_code(cache, lookup)), entry.value)
                << "code word " << entry.code << ", filler " << filler;
            ASSERT_EQ(cache.position, int(entry.code.size())) << "code word " << entry.code << ", filler " << filler;
        }
    }
}

// Levels of `lookup` that the decoding of `code` passes through.
int levels_of(const PairLookupEntry* lookup, const std::string& code) {
    const std::string bits = code + std::string(32, '0');
    int at = 0;
    int levels = 1;
    PairLookupEntry entry = lookup[std::stoi(bits.substr(0, PAIR_LOOKUP_BITS), nullptr, 2)];
    while (entry.next_level != 0) {
        at += entry.bits;
        entry = lookup[entry.next_level + std::stoi(bits.substr(at, entry.value), nullptr, 2)];
        ++levels;
    }
    return levels;
}

class HuffmanTablesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ctx = std::make_unique<DecoderState>();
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

    std::unique_ptr<DecoderState> ctx;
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
        std::vector<unsigned char> bytes = writer.padded(8);
        BitCache cache{0, 0, bytes.data()};
        refill(cache);
        EXPECT_EQ(decode_pair_code(cache, pair_lookups[select]), 0u) << "table_select " << select;
        EXPECT_EQ(cache.position, 0) << "table_select " << select;
    }
}

// Tables 17 to 23 and 25 to 31 share the lookups of 16 and 24 (checked below).
TEST(HuffmanTables, PairLookupsDecodeEveryCodeWordOfEveryTable) {
    for (const auto& table : pair_codes_by_table()) {
        SCOPED_TRACE("table " + std::to_string(table.first));
        expect_lookup_decodes_every_code_word(pair_lookups[table.first], table.second);
    }
}

// The first level takes PAIR_LOOKUP_BITS bits and each further level up to
// MAX_LEVEL_BITS, so that no code word passes through more levels than its
// length needs: the longest, 19 bits, through three.
TEST(HuffmanTables, CodeWordsPassThroughNoMoreLevelsThanTheirLengthNeeds) {
    for (const auto& table : pair_codes_by_table()) {
        for (const Entry& entry : table.second) {
            const int beyond_first = std::max(int(entry.code.size()) - PAIR_LOOKUP_BITS, 0);
            const int most = 1 + (beyond_first + MAX_LEVEL_BITS - 1) / MAX_LEVEL_BITS;
            EXPECT_LE(levels_of(pair_lookups[table.first], entry.code), most)
                << "table " << table.first << ", code word " << entry.code;
        }
    }
}

TEST(HuffmanTables, TablesSharingCodeWordsShareTheirLookup) {
    for (int select = 1; select < 32; ++select) {
        const int first = CODE_OF_TABLE[select] == 0 ? 0 : select < 16 ? select : select < 24 ? 16 : 24;
        if (first == select) continue;
        EXPECT_EQ(pair_lookups[select], pair_lookups[first]) << "table_select " << select;
    }
}

// Each quadruple code word, followed by every value of the bits that fill
// the lookup's index, gives its values, its length, and its length with one
// sign bit per 1.
TEST(HuffmanTables, QuadLookupsHoldEveryCodeWordOfBothTables) {
    for (int select = 0; select < 2; ++select) {
        SCOPED_TRACE("count1table_select " + std::to_string(select));
        for (const Entry& entry : quad_codes(select)) {
            const int length = int(entry.code.size());
            ASSERT_LE(length, QUAD_LOOKUP_BITS);
            const int free_bits = QUAD_LOOKUP_BITS - length;
            int ones = 0;
            for (int bit = 0; bit < 4; ++bit) ones += (entry.value >> bit) & 1;
            for (int rest = 0; rest < (1 << free_bits); ++rest) {
                const int index = (std::stoi(entry.code, nullptr, 2) << free_bits) | rest;
                const QuadLookupEntry& found = quad_lookups[select][index];
                EXPECT_EQ(found.values, entry.value) << "code word " << entry.code << ", index " << index;
                EXPECT_EQ(found.code_bits, length) << "code word " << entry.code << ", index " << index;
                EXPECT_EQ(found.all_bits, length + ones) << "code word " << entry.code << ", index " << index;
            }
        }
    }
}

// The index of a signed lookup whose bits begin with `bits`, the rest
// `filler`.
int signed_index(const std::string& bits, int filler, int width) {
    return (std::stoi(bits, nullptr, 2) << (width - int(bits.size()))) | filler;
}

// Leading ones of the `width` bits of `index`.
int leading_ones(int index, int width) {
    int ones = 0;
    while (ones < width && ((index >> (width - 1 - ones)) & 1)) ++ones;
    return ones;
}

// Every code word of every table_select, with every sign of its nonzero
// values and every value of the bits after them: a pair whose code word
// and signs fit the lookup's bits and that takes no linbits comes whole,
// signs applied; any other pair whose code word fits gives its length and
// magnitudes; a longer code word gives nothing. In the tables that code
// (0, 0) as 1, bits beginning with two or more ones give the run instead.
// The streams reach every entry of every lookup.
TEST(HuffmanTables, SignedPairLookupsTakeEveryPairThatFitsWhole) {
    const auto codes = pair_codes_by_table();
    for (int select = 0; select < 32; ++select) {
        if (CODE_OF_TABLE[select] == 0) continue;
        SCOPED_TRACE("table_select " + std::to_string(select));
        const SignedPairEntry* lookup = signed_pair_lookups[select];
        bool zero_coded_one = false;
        for (const Entry& entry : codes.at(CODE_OF_TABLE[select])) zero_coded_one |= entry.code == "1";
        EXPECT_EQ(zero_coded_one, ZERO_PAIR_CODED_ONE.count(CODE_OF_TABLE[select]) == 1);
        for (int index = 0; index < (1 << SIGNED_PAIR_BITS); ++index) {
            const int ones = leading_ones(index, SIGNED_PAIR_BITS);
            EXPECT_EQ(lookup[index].zero_run, zero_coded_one && ones >= 2 ? ones : 0) << "index " << index;
        }
        for (const Entry& entry : codes.at(CODE_OF_TABLE[select])) {
            const int x = entry.value >> 4, y = entry.value & 15;
            const int length = int(entry.code.size());
            if (length > SIGNED_PAIR_BITS) {
                const int index = signed_index(entry.code.substr(0, SIGNED_PAIR_BITS), 0, SIGNED_PAIR_BITS);
                const SignedPairEntry& found = lookup[index];
                EXPECT_EQ(found.bits, 0) << "code word " << entry.code;
                EXPECT_EQ(found.code_bits, 0) << "code word " << entry.code;
                continue;
            }
            const int sign_bits = (x != 0) + (y != 0);
            const bool escaped = LINBITS[select] > 0 && (x == 15 || y == 15);
            const bool whole = !escaped && length + sign_bits <= SIGNED_PAIR_BITS;
            const int tail_bits = whole ? sign_bits : 0;
            for (int signs = 0; signs < (1 << tail_bits); ++signs) {
                std::string bits = entry.code;
                for (int k = tail_bits - 1; k >= 0; --k) bits += (signs >> k) & 1 ? '1' : '0';
                const int free_bits = SIGNED_PAIR_BITS - int(bits.size());
                for (int filler = 0; filler < (1 << free_bits); ++filler) {
                    const SignedPairEntry& found = lookup[signed_index(bits, filler, SIGNED_PAIR_BITS)];
                    SCOPED_TRACE("code word " + entry.code + ", signs and filler " + bits.substr(length) + " " +
                                 std::to_string(filler));
                    ASSERT_EQ(found.code_bits, length);
                    if (found.zero_run != 0) {
                        EXPECT_EQ(entry.code, "1");
                        EXPECT_EQ(found.bits, 0);
                        continue;
                    }
                    if (!whole) {
                        EXPECT_EQ(found.bits, 0);
                        EXPECT_EQ(found.x, x);
                        EXPECT_EQ(found.y, y);
                        continue;
                    }
                    const bool x_negative = x != 0 && bits[length] == '1';
                    const bool y_negative = y != 0 && bits[length + (x != 0)] == '1';
                    EXPECT_EQ(found.bits, length + sign_bits);
                    EXPECT_EQ(found.x, x_negative ? -x : x);
                    EXPECT_EQ(found.y, y_negative ? -y : y);
                }
            }
        }
    }
}

TEST(HuffmanTables, TablesSharingCodeWordsShareTheirSignedLookup) {
    for (int select = 17; select < 32; ++select) {
        const int first = select < 24 ? 16 : 24;
        if (first == select) continue;
        EXPECT_EQ(signed_pair_lookups[select], signed_pair_lookups[first]) << "table_select " << select;
    }
}

// Each quadruple code word, followed by every value of the bits that fill
// the signed lookup's index, gives its length with one sign bit per 1, its
// values, and the four bits after the code word, whose first ones are the
// signs. Table A codes 0000 as 1: there bits beginning with two or more
// ones tell the run too.
TEST(HuffmanTables, SignedQuadLookupsTakeEveryQuadrupleWithItsSigns) {
    for (int select = 0; select < 2; ++select) {
        SCOPED_TRACE("count1table_select " + std::to_string(select));
        for (int index = 0; index < (1 << SIGNED_QUAD_BITS); ++index) {
            const int ones = leading_ones(index, SIGNED_QUAD_BITS);
            EXPECT_EQ(signed_quad_lookups[select][index].zero_run, select == 0 && ones >= 2 ? ones : 0)
                << "index " << index;
        }
        for (const Entry& entry : quad_codes(select)) {
            const int length = int(entry.code.size());
            int ones = 0;
            for (int bit = 0; bit < 4; ++bit) ones += (entry.value >> bit) & 1;
            const int free_bits = SIGNED_QUAD_BITS - length;
            for (int rest = 0; rest < (1 << free_bits); ++rest) {
                const int index = signed_index(entry.code, rest, SIGNED_QUAD_BITS);
                const SignedQuadEntry& found = signed_quad_lookups[select][index];
                EXPECT_EQ(found.bits, length + ones) << "code word " << entry.code << ", rest " << rest;
                EXPECT_EQ(found.signs >> 4, entry.value) << "code word " << entry.code << ", rest " << rest;
                EXPECT_EQ(found.signs & 15, rest >> (free_bits - 4)) << "code word " << entry.code << ", rest " << rest;
            }
        }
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
