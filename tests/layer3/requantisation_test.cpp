#include "decoder/layer3/requantisation.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "decoder/layer3/huffman_decoding.hpp"
#include "decoder/layer3/huffman_tables.hpp"
#include "decoder/layer3/scale_band_layouts.hpp"
#include "decoder/stream/bit_reader.hpp"
#include "tests/layer3/huffman_code_words.hpp"
#include "tests/support/bit_writer.hpp"
#include "tests/support/captured_diagnostics.hpp"

namespace {


// ISO/IEC 11172-3 Table B.7: tables 17 to 23 use the code words of table 16,
// tables 25 to 31 those of table 24.
int code_of_table(int table_select) { return table_select > 23 ? 24 : table_select > 16 ? 16 : table_select; }

// ISO/IEC 11172-3 Table B.6.
constexpr int PRETAB[22] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 3, 3, 3, 2, 0};

// The block_type that selects the short or mixed band order. The tests expect type 1, a start
// block, to decode like a long block.
constexpr int SHORT_BLOCK = 2;

// Searches the list for the shared code table, so x and y must be magnitudes already clipped to
// 15. A pair that is not listed records a failure but does not end the test.
std::string pair_code(int table_select, int x, int y) {
    const int table = code_of_table(table_select);
    for (const PairCodeWord& word : PAIR_CODE_WORDS)
        if (word.table == table && word.x == x && word.y == y) return word.code;
    ADD_FAILURE() << "no code word for (" << x << ", " << y << ") in table " << table_select;
    return "";
}

// v, w, x and y are 0 or 1 here and tell which values are nonzero. The signs are not part of the
// code word.
std::string quad_code(int count1table_select, int v, int w, int x, int y) {
    for (const QuadCodeWord& word : QUAD_CODE_WORDS)
        if (word.table == count1table_select && word.v == v && word.w == w && word.x == x && word.y == y)
            return word.code;
    ADD_FAILURE() << "no quadruple code word";
    return "";
}

// What follows the code word for one value: linbits of a magnitude of 15 or
// more, then the sign of a nonzero value.
void put_value_tail(BitWriter& writer, int value, int linbits) {
    const int magnitude = std::abs(value);
    // Example: 18 with 2 linbits is coded as 15 in the code word, then 3 in two bits. A magnitude
    // of exactly 15 still writes its linbits, as zeros. With linbits 0 nothing follows but the
    // sign, and 15 is the largest magnitude the table can code.
    if (magnitude >= 15 && linbits > 0) writer.put(uint32_t(magnitude - 15), linbits);
    if (magnitude != 0) writer.put(value < 0 ? 1 : 0, 1);
}

// One pair as an encoder writes it: code word, x's tail, y's tail.
void put_pair(BitWriter& writer, int table_select, int x, int y) {
    // Linbits come from the table asked for, not from the one whose code words it borrows: tables
    // 16, 17 and 23 share code words but have 1, 2 and 13 linbits.
    const int linbits = pair_tables[table_select].linbits;
    writer.put_code(pair_code(table_select, std::min(std::abs(x), 15), std::min(std::abs(y), 15)));
    put_value_tail(writer, x, linbits);
    put_value_tail(writer, y, linbits);
}

// One quadruple of values -1, 0 or 1: code word, then the signs in order.
void put_quad(BitWriter& writer, int count1table_select, int v, int w, int x, int y) {
    // The comparisons turn -1 and 1 both into 1, which is how the code word list names a nonzero
    // value.
    writer.put_code(quad_code(count1table_select, v != 0, w != 0, x != 0, y != 0));
    for (int value : {v, w, x, y})
        if (value != 0) writer.put(value < 0 ? 1 : 0, 1);
}

// A higher position means a smaller gain: four positions halve it. Position -210 gives 1, and -190
// gives 2^-5, or 1/32.
double gain_formula(int position) { return std::pow(2.0, -(position + 210) / 4.0); }

// Zeros must be +0, as the cleared spectrum: a -0 would change the output's
// bits where it meets another -0.
void expect_positive_zero(float actual, int position) {
    EXPECT_TRUE(actual == 0.0f && !std::signbit(actual)) << "position " << position << ": " << actual;
}

// The tolerance is relative, a few units in the last place of a float, so it serves tiny and huge
// gains alike. For an expected 0 it would shrink to nothing and would not tell -0 from +0, hence
// the separate branch.
void expect_value(float actual, double expected, int position) {
    if (expected == 0.0) {
        expect_positive_zero(actual, position);
    } else {
        EXPECT_NEAR(actual, expected, 3e-7 * std::fabs(expected)) << "position " << position;
    }
}

// Number of floats on either side of the spectrum that decoding must leave untouched.
constexpr int GUARD = 8;
// Also fills the spectrum itself before decoding, so a line that decoding fails to write shows up
// as 99 and cannot pass for a cleared zero.
constexpr float SENTINEL = 99.0f;

class SpectrumTest : public ::testing::Test {
protected:
    void SetUp() override {
        ctx = std::make_unique<DecoderState>();
        *ctx = {};
        granule = {};
        granule.gain_position = -210;   // gain 1
        for (int& position : granule.subblock_gain_position) position = -210;
        granule.region1_start = 288;
        granule.region2_start = 288;
        std::fill(std::begin(storage), std::end(storage), SENTINEL);
        std::fill(std::begin(scalefacs), std::end(scalefacs), 0);
    }

    // Covers tests that call decode_spectrum directly. Those that go through decode() have had the
    // guards checked after each call.
    void TearDown() override { expect_guards_intact(); }

    void expect_guards_intact() {
        for (int i = 0; i < GUARD; ++i) {
            EXPECT_EQ(storage[i], SENTINEL) << "written before the spectrum";
            EXPECT_EQ(storage[GUARD + 576 + i], SENTINEL) << "written after the spectrum";
        }
    }

    float* lines() { return storage + GUARD; }

    // Loads the bits and decodes them as one granule whose budget is what was
    // written after `part2_bits` bits of scale factors, plus `extra_budget`.
    int decode(const BitWriter& writer, int sample_rate_index, int part2_bits = 0, int extra_budget = 0) {
        load_frame_buffer(*ctx, writer.padded());
        // Moves the reader past the scale factors, so the Huffman data starts at whatever bit
        // follows them.
        read_bits(*ctx, part2_bits);
        // part2_3_length counts the scale factor bits as well. A negative extra_budget leaves the
        // last written bits outside the granule: 33 bits written with -16 give a length of 17, and
        // with 17 scale factor bits no Huffman data remains.
        granule.part2_3_length = writer.bit_count + extra_budget;
        const int result = decode_spectrum(*ctx, lines(), scalefacs, granule, sample_rate_index, part2_bits);
        expect_guards_intact();
        return result;
    }

    // Position of the reader in bits from the first loaded byte. The part 2 bits that decode()
    // skips are included, so tests compare it with the writer's full count.
    long bits_read() const {
        return (ctx->wordpointer - (ctx->frame_space[0] + FRAME_BACK_ROOM)) * 8L + ctx->bit_offset;
    }

    // Looks only at the positions not listed. The caller has to check the listed ones itself, and
    // an empty list demands a fully cleared spectrum.
    void expect_all_zero_except(const std::vector<int>& nonzero_positions) {
        for (int i = 0; i < 576; ++i) {
            if (std::find(nonzero_positions.begin(), nonzero_positions.end(), i) == nonzero_positions.end()) {
                expect_positive_zero(lines()[i], i);
            }
        }
    }

    // The three sizes are counts of pairs, not of values: region 0 is [0, region1_start), region 1
    // runs to region2_start, and region 2 to big_values. A start of 288 leaves the regions after
    // it empty.
    void set_regions(int big_values, int region1_start, int region2_start, int table0, int table1, int table2) {
        granule.big_values = big_values;
        granule.region1_start = region1_start;
        granule.region2_start = region2_start;
        granule.table_select[0] = table0;
        granule.table_select[1] = table1;
        granule.table_select[2] = table2;
    }

    std::unique_ptr<DecoderState> ctx;
    // Both input and output: decoding reads the side information from it and stores the used-band
    // fields in it.
    GranuleInfo granule;
    float storage[GUARD + 576 + GUARD];
    // Sized for the longest map, a short block with 13 bands of three windows. Long blocks use 22
    // entries, mixed blocks 38 or 36.
    int scalefacs[39];
};

// ---------------------------------------------------------------- tables

TEST_F(SpectrumTest, GainTableFollowsItsFormulaOverEveryReachablePosition) {
    // global_gain 255 gives -255; bias 4, mid/side 2, subblock gain 7 and a
    // 5-bit scale factor with scalefac_scale give 4 + 2 + 56 + (31 << 2) = 186.
    ASSERT_LE(GAIN_POSITION_MIN, -255);
    ASSERT_GE(GAIN_POSITION_MAX, 186);
    // Compared without tolerance: an entry has to be the formula's double result rounded to float.
    for (int p = GAIN_POSITION_MIN; p <= GAIN_POSITION_MAX; ++p)
        EXPECT_EQ(gain_at(p), float(gain_formula(p))) << "position " << p;
    // The fixture's default gain rests on this. With a factor of exactly 1, tests can compare
    // lines with whole numbers by plain equality.
    EXPECT_EQ(gain_at(-210), 1.0f);
}

TEST_F(SpectrumTest, FourThirdsTableCoversEveryMagnitude) {
    // The largest index is 8206, a 15 from the code word plus 8191 from 13 linbits.
    ASSERT_EQ(FOUR_THIRDS_TABLE_SIZE, 15 + (1 << 13));
    // The tolerance of 6e-8 is about half a unit in the last place of a float, so entries must be
    // correctly rounded or very nearly so. At i = 0 it is 0 and the entry must be exactly 0.
    for (int i = 0; i < FOUR_THIRDS_TABLE_SIZE; ++i)
        EXPECT_NEAR(four_thirds_table[i], std::pow(double(i), 4.0 / 3.0), 6e-8 * std::pow(double(i), 4.0 / 3.0))
            << "i = " << i;
}

// The signed powers are four_thirds_table's values with the sign of x, bit
// for bit (0 as +0), so that a pair decoded whole gets the value a pair
// decoded field by field gets.
TEST_F(SpectrumTest, SignedPowersAreTheFourThirdsPowersWithTheirSigns) {
    const auto bits_of = [](float value) {
        uint32_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        return bits;
    };
    for (int x = -SIGNED_POWERS_OFFSET; x <= SIGNED_POWERS_OFFSET; ++x) {
        const float magnitude = four_thirds_table[std::abs(x)];
        EXPECT_EQ(bits_of(signed_four_thirds_table[x + SIGNED_POWERS_OFFSET]), bits_of(x < 0 ? -magnitude : magnitude))
            << "x " << x;
    }
}

// One kind of map with its entry counts by sample-rate index. A mixed map has 8 or 6 long bands
// plus short bands 3 to 12 in three windows: 8 + 30 = 38, or 6 + 30 = 36.
struct MapCase {
    const char* name;
    const BandMap* maps;
    int entry_count[9];
};

// Each entry also carries its step, the index of its first value in
// decoding order, and its pretab (none in a short window).
TEST_F(SpectrumTest, EveryBandMapCoversTheSpectrumOnceInHuffmanOrder) {
    const MapCase cases[] = {
        {"long", long_band_map.data(), {22, 22, 22, 22, 22, 22, 22, 22, 22}},
        {"short", short_band_map.data(), {39, 39, 39, 39, 39, 39, 39, 39, 39}},
        {"mixed", mixed_band_map.data(), {38, 38, 38, 36, 36, 36, 36, 36, 36}},
    };
    for (const MapCase& c : cases) {
        for (int sr = 0; sr < 9; ++sr) {
            SCOPED_TRACE(std::string(c.name) + " map, sample-rate index " + std::to_string(sr));
            const BandMap& map = c.maps[sr];
            ASSERT_EQ(map.entry_count, c.entry_count[sr]);
            std::vector<int> hits(576, 0);
            int long_end = 0;
            int short_entries = 0;
            int first = 0;
            for (int e = 0; e < map.entry_count; ++e) {
                const BandMapEntry& entry = map.entries[e];
                ASSERT_GE(entry.pair_count, 1) << "entry " << e;
                const int step = entry.window == LONG_WINDOW ? 1 : 3;
                EXPECT_EQ(entry.step, step) << "entry " << e;
                EXPECT_EQ(entry.first, first) << "entry " << e;
                EXPECT_EQ(entry.pretab, entry.window == LONG_WINDOW ? PRETAB[entry.band] : 0) << "entry " << e;
                first += 2 * entry.pair_count;
                if (entry.window == LONG_WINDOW) {
                    EXPECT_EQ(entry.position, long_end) << "entry " << e;
                    long_end = entry.position + 2 * entry.pair_count;
                } else {
                    const ScaleBandLayout& layout = scale_band_layouts[sr];
                    EXPECT_EQ(entry.window, short_entries++ % 3) << "entry " << e;
                    EXPECT_EQ(entry.position, layout.short_bounds()[entry.band] + entry.window) << "entry " << e;
                }
                for (int j = 0; j < 2 * entry.pair_count; ++j) {
                    const int position = entry.position + step * j;
                    ASSERT_LT(position, 576) << "entry " << e;
                    ++hits[position];
                }
            }
            for (int i = 0; i < 576; ++i) EXPECT_EQ(hits[i], 1) << "position " << i;
        }
    }
}

TEST_F(SpectrumTest, MixedBlocksSwitchToShortBandThreeWhereTheLongPartEnds) {
    const struct {
        int sr;
        int long_bands;
        int short_start;
    } cases[] = {{0, 8, 36}, {1, 8, 36}, {2, 8, 36}, {3, 6, 36}, {5, 6, 36}, {8, 6, 72}};
    for (const auto& c : cases) {
        // Entries count from 0, so the entry numbered long_bands is the first one behind the long
        // part.
        const BandMapEntry& first_short = mixed_band_map[c.sr].entries[c.long_bands];
        EXPECT_EQ(mixed_band_map[c.sr].entries[c.long_bands - 1].window, LONG_WINDOW) << "sr " << c.sr;
        EXPECT_EQ(first_short.window, 0) << "sr " << c.sr;
        EXPECT_EQ(first_short.band, 3) << "sr " << c.sr;
        EXPECT_EQ(first_short.position, c.short_start) << "sr " << c.sr;
    }
}

// The second index is a number of used bands, not a band, which is why it runs to 22 for long and
// 13 for short blocks. The result is how many of the 32 subbands of 18 lines are needed.
TEST_F(SpectrumTest, SubbandLimitsFollowTheBandBoundsAndTheLimit) {
    EXPECT_EQ(short_subband_limits[0][0], 1);
    EXPECT_EQ(short_subband_limits[0][3], 2);    // short band 3 starts at 36
    EXPECT_EQ(short_subband_limits[8][3], 4);    // at 8 kHz at 72
    EXPECT_EQ(long_subband_limits[0][0], 1);
    EXPECT_EQ(long_subband_limits[0][13], 6);    // (90 + 7) / 18 + 1
    EXPECT_EQ(long_subband_limits[0][22], 32);   // (576 + 7) / 18 + 1 = 33, capped
    for (int sr = 0; sr < 9; ++sr) {
        const ScaleBandLayout& layout = scale_band_layouts[sr];
        for (int k = 0; k < 23; ++k) {
            // The 7 added to a long bound matters at subband edges. Bound 90 is 5 * 18, yet it
            // gives 97 / 18 + 1 = 6 subbands, where the short formula below would give 89 / 18 + 1
            // = 5.
            const int expected = std::min((layout.long_bounds()[k] + 7) / 18 + 1, 32);
            EXPECT_EQ(long_subband_limits[sr][k], expected) << "sr " << sr << ", long entry " << k;
        }
        // The first short entry, bound 0, gives (0 - 1) / 18 + 1 = 1.
        for (int k = 0; k < 14; ++k) {
            // Relies on integer division truncating towards zero: -1 / 18 is 0, so bound 0 still
            // gives one subband. Bound 36 gives 35 / 18 + 1 = 2.
            const int expected = std::min((layout.short_bounds()[k] - 1) / 18 + 1, 32);
            EXPECT_EQ(short_subband_limits[sr][k], expected) << "sr " << sr << ", short entry " << k;
        }
    }
}

// ---------------------------------------------------------------- decoding

struct EmptyCase {
    const char* name;
    int sr;
    int block_type;
    int mixed_block_flag;
    // The expected values after decoding. 77 is the preset, so it stands for a field that decoding
    // did not touch.
    int short_bands_used[3];
    int subbands_used;
};

TEST_F(SpectrumTest, GranuleWithoutHuffmanDataReadsNothingAndClearsTheSpectrum) {
    const EmptyCase cases[] = {
        {"long", 0, 0, 0, {77, 77, 77}, 1},   // short_bands_used left alone
        {"short", 0, SHORT_BLOCK, 0, {0, 0, 0}, 1},
        {"mixed 44.1 kHz", 0, SHORT_BLOCK, 1, {3, 3, 3}, 2},
        {"mixed 22.05 kHz", 3, SHORT_BLOCK, 1, {3, 3, 3}, 2},
        {"mixed 8 kHz", 8, SHORT_BLOCK, 1, {3, 3, 3}, 4},
    };
    for (const EmptyCase& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        granule.block_type = c.block_type;
        granule.mixed_block_flag = c.mixed_block_flag;
        // Presets that no result equals, so a field that was set to 0 or 3 can be told from one
        // that was left alone.
        for (int& used : granule.short_bands_used) used = 77;
        granule.long_bands_used = 77;
        BitWriter writer;
        writer.put(0x1FFFF, 17);   // scale factors
        writer.put(0xFFFF, 16);    // bits beyond the granule
        // 33 bits are written and 16 taken off the budget, which leaves just the 17 scale factor
        // bits. The ones behind them would decode as something if they were read.
        EXPECT_EQ(decode(writer, c.sr, 17, -16), 0);
        EXPECT_EQ(bits_read(), 17);
        expect_all_zero_except({});
        // In a mixed block the short bands start at 3, so 3 means that no short band is used. A
        // pure short block starts from 0.
        for (int w = 0; w < 3; ++w) EXPECT_EQ(granule.short_bands_used[w], c.short_bands_used[w]) << "window " << w;
        EXPECT_EQ(granule.long_bands_used, 0);
        EXPECT_EQ(granule.subbands_used, c.subbands_used);
    }
}

TEST_F(SpectrumTest, RegionsWithATableWithoutCodeWordsAreZeroAndTakeNoBits) {
    for (int table : {0, 4, 14}) {
        SCOPED_TRACE("table_select " + std::to_string(table));
        SetUp();
        // Pairs 0 and 1 use the table under test and must leave values 0 to 3 zero. Pairs 2 and 3
        // use table 1, so the first written bit belongs to value 4; if region 0 took a bit, they
        // would decode wrongly.
        set_regions(4, 2, 4, table, 1, 1);
        BitWriter writer;
        put_pair(writer, 1, 1, -1);
        put_pair(writer, 1, -1, 0);
        EXPECT_EQ(decode(writer, 0), 0);
        EXPECT_EQ(bits_read(), writer.bit_count);
        expect_all_zero_except({4, 5, 6});
        EXPECT_EQ(lines()[4], 1.0f);
        EXPECT_EQ(lines()[5], -1.0f);
        EXPECT_EQ(lines()[6], -1.0f);
    }
}

struct MagnitudeCase {
    int table;
    int x;
    int y;
};

// Runs both ends of the linbits range: a 15 whose linbits are zeros, and 8206 = 15 + 8191, whose
// 13 linbits are ones. Tables with linbits 0 must take a 15 as it is, without reading on.
TEST_F(SpectrumTest, MagnitudesOfFifteenTakeTheirTablesLinbits) {
    const MagnitudeCase cases[] = {
        {13, 15, -15},     // linbits 0: 15 is itself
        {15, -15, 3},      // linbits 0
        {16, 16, -15},     // linbits 1
        {17, 18, 1},       // linbits 2
        {24, 30, 0},       // linbits 4
        {23, 8206, -8206}, // linbits 13, every extra bit 1
        {31, -8206, 15},   // linbits 13
    };
    for (const MagnitudeCase& c : cases) {
        SCOPED_TRACE("table " + std::to_string(c.table) + ", x " + std::to_string(c.x) + ", y " + std::to_string(c.y));
        SetUp();
        // Gives a gain of 2^-2.5, which is no power of two, so the product of gain and magnitude
        // really gets rounded.
        granule.gain_position = -200;
        set_regions(1, 288, 288, c.table, 0, 0);
        BitWriter writer;
        put_pair(writer, c.table, c.x, c.y);
        EXPECT_EQ(decode(writer, 0), 0);
        EXPECT_EQ(bits_read(), writer.bit_count);
        const double gain = gain_formula(-200);
        expect_value(lines()[0], std::copysign(gain * std::pow(std::abs(c.x), 4.0 / 3.0), c.x), 0);
        expect_value(lines()[1], std::copysign(gain * std::pow(std::abs(c.y), 4.0 / 3.0), c.y), 1);
        expect_all_zero_except({0, 1});
    }
    // At gain 1 the largest magnitude has to come out as its table entry, bit for bit, so this
    // check needs no tolerance.
    SetUp();
    set_regions(1, 288, 288, 23, 0, 0);
    BitWriter writer;
    put_pair(writer, 23, 8206, 0);
    decode(writer, 0);
    EXPECT_EQ(lines()[0], four_thirds_table[8206]);
}

// Every code word of every pair table through the big-values decoding, in
// the order of the standard's list, with alternating signs: code words longer
// and shorter than the decoder's lookahead, and linbits, all come out as the
// values they code, and exactly the written bits are read.
TEST_F(SpectrumTest, EveryPairCodeWordDecodesToItsValues) {
    // Tables 0, 4 and 14 have no code words, and 17 to 23 and 25 to 31 borrow those of 16 and 24.
    // The list holds what remains.
    for (int table : {1, 2, 3, 5, 6, 7, 8, 9, 10, 11, 12, 13, 15, 16, 24}) {
        SCOPED_TRACE("table " + std::to_string(table));
        SetUp();
        BitWriter writer;
        std::vector<int> expected;
        for (const PairCodeWord& word : PAIR_CODE_WORDS) {
            if (word.table != table) continue;
            // expected grows by two values a pair, so its size modulo 4 alternates between 0 and 2
            // and the sign flips with every pair. y gets the opposite sign of x.
            const int sign = expected.size() % 4 == 0 ? -1 : 1;
            put_pair(writer, table, sign * word.x, -sign * word.y);
            expected.push_back(sign * word.x);
            expected.push_back(-sign * word.y);
        }
        // A full table of 16 by 16 code words makes 512 values, so one granule can hold any of
        // them.
        ASSERT_LE(expected.size(), 576u);
        set_regions(int(expected.size() / 2), 288, 288, table, 0, 0);
        EXPECT_EQ(decode(writer, 0), 0);
        EXPECT_EQ(bits_read(), writer.bit_count);
        const double gain = gain_formula(-210);
        for (size_t i = 0; i < expected.size(); ++i) {
            const int x = expected[i];
            expect_value(lines()[i], std::copysign(gain * std::pow(std::abs(x), 4.0 / 3.0), x), int(i));
        }
    }
}

// Positions of the values in the order the Huffman data visits them.
std::vector<int> positions_in_order(const BandMap& map) {
    std::vector<int> positions;
    for (int e = 0; e < map.entry_count; ++e) {
        const BandMapEntry& entry = map.entries[e];
        const int step = entry.window == LONG_WINDOW ? 1 : 3;
        // Example: an entry at position 37 in window 1 visits 37, 40, 43 and so on, while a long
        // entry visits neighbouring lines.
        for (int j = 0; j < 2 * entry.pair_count; ++j) positions.push_back(entry.position + step * j);
    }
    return positions;
}

// Every quadruple of values -1, 0 and 1, so every code word of both count1
// tables with every sign of its values, in long and short blocks; also when
// the granule's bits end inside a code word: the quadruple then counts as
// 0000.
TEST_F(SpectrumTest, EveryQuadrupleOfValuesDecodes) {
    for (int select = 0; select < 2; ++select) {
        for (int block_type : {0, SHORT_BLOCK}) {
            SCOPED_TRACE("count1 table " + std::to_string(select) + ", block type " + std::to_string(block_type));
            SetUp();
            granule.count1table_select = select;
            granule.block_type = block_type;
            BitWriter writer;
            std::vector<int> expected;
            // Reads the counter as four digits in base 3, less 1 each: 0 gives -1, -1, -1, -1 and
            // 40 gives four zeros. The 81 quadruples make 324 values, well inside the spectrum.
            for (int quad = 0; quad < 81; ++quad) {
                const int v = quad / 27 - 1, w = quad / 9 % 3 - 1, x = quad / 3 % 3 - 1, y = quad % 3 - 1;
                put_quad(writer, select, v, w, x, y);
                for (int value : {v, w, x, y}) expected.push_back(value);
            }
            EXPECT_EQ(decode(writer, 0), 0);
            EXPECT_EQ(bits_read(), writer.bit_count);
            const std::vector<int> positions =
                positions_in_order(block_type == SHORT_BLOCK ? short_band_map[0] : long_band_map[0]);
            // Runs over the whole spectrum in decoding order, so the lines behind the 324 coded
            // values are checked to be zero as well.
            for (size_t i = 0; i < positions.size(); ++i) {
                expect_value(lines()[positions[i]], i < expected.size() ? expected[i] : 0, positions[i]);
            }
        }

        // A last code word cut after its first bit: nothing more is stored.
        SetUp();
        granule.count1table_select = select;
        BitWriter cut;
        put_quad(cut, select, 1, 1, 1, 1);
        const std::string code = quad_code(select, 1, 1, 1, 1);
        cut.put_code(code);
        // The budget ends after the first bit of the second code word. Its other bits are still in
        // the buffer, so the end has to come from the granule's length and not from the data.
        EXPECT_EQ(decode(cut, 0, 0, -int(code.size()) + 1), 0);
        for (int i = 0; i < 4; ++i) expect_value(lines()[i], 1.0, i);
        for (int i = 4; i < 8; ++i) expect_positive_zero(lines()[i], i);
    }
}

struct GainCase {
    const char* name;
    int sr;
    int block_type;
    int mixed_block_flag;
    int preflag;
    int scalefac_scale;
    int long_part_bands;   // long bands of a mixed block
};

// Block types and sampling frequencies whose band layouts differ, with the
// fields that shape the gains.
const GainCase GAIN_LAYOUTS[] = {
    {"long 44.1 kHz, preflag, scalefac_scale", 0, 0, 0, 1, 1, 0},
    {"long 48 kHz", 1, 0, 0, 0, 0, 0},
    {"long 8 kHz", 8, 0, 0, 0, 0, 0},
    {"start block 32 kHz, preflag", 2, 1, 0, 1, 0, 0},
    {"short 44.1 kHz", 0, SHORT_BLOCK, 0, 1, 0, 0},
    {"short 22.05 kHz, scalefac_scale", 3, SHORT_BLOCK, 0, 0, 1, 0},
    {"short 8 kHz, scalefac_scale", 8, SHORT_BLOCK, 0, 0, 1, 0},
    {"mixed 44.1 kHz", 0, SHORT_BLOCK, 1, 0, 1, 8},
    {"mixed 22.05 kHz, preflag", 3, SHORT_BLOCK, 1, 1, 0, 6},
    {"mixed 8 kHz", 8, SHORT_BLOCK, 1, 0, 0, 6},
};

// The block type and the fields that shape the gains of a case, with
// gain_position -190 and the windows' subblock gains.
void set_block(GranuleInfo& granule, const GainCase& c, const int (&subblock_gains)[3]) {
    granule.block_type = c.block_type;
    granule.mixed_block_flag = c.mixed_block_flag;
    granule.preflag = c.preflag;
    granule.scalefac_scale = c.scalefac_scale;
    granule.gain_position = -190;
    for (int w = 0; w < 3; ++w) granule.subblock_gain_position[w] = -190 + 8 * subblock_gains[w];
}

// Where a value of the spectrum belongs: its band, its window and its index
// within the band's window, found from the band bounds alone.
struct Place {
    int band;
    int window;
    int index;
};

// Scans upwards for the band whose next bound lies above the position. The position must be below
// 576, the last bound, or the scan would run off the list.
Place long_place(const ScaleBandLayout& layout, int position) {
    int band = 0;
    while (layout.long_bounds()[band + 1] <= position) ++band;
    return {band, LONG_WINDOW, position - layout.long_bounds()[band]};
}

// The offset within the band counts all three windows, so the remainder by 3 is the window and the
// quotient the index. Position 67 at 44.1 kHz lies 1 past the start of band 5, which makes it
// window 1, index 0.
Place short_place(const ScaleBandLayout& layout, int position) {
    int band = 0;
    while (layout.short_bounds()[band + 1] <= position) ++band;
    const int offset = position - layout.short_bounds()[band];
    return {band, offset % 3, offset / 3};
}

// The gain position of the value at `position`, found from the band bounds
// alone, and its place.
int gain_position_at(const GainCase& c, const GranuleInfo& granule, const int* scalefacs, int position,
                     Place& place) {
    const ScaleBandLayout& layout = scale_band_layouts[c.sr];
    const bool short_block = c.block_type == SHORT_BLOCK;
    const int shift = c.scalefac_scale + 1;
    const int long_part_end = c.mixed_block_flag ? layout.short_bounds()[3] : short_block ? 0 : 576;
    if (position < long_part_end) {
        place = long_place(layout, position);
        const int pretab = c.preflag && !short_block ? PRETAB[place.band] : 0;
        return granule.gain_position + ((scalefacs[place.band] + pretab) << shift);
    }
    place = short_place(layout, position);
    const int first_band = c.mixed_block_flag ? 3 : 0;
    const int scalefac = scalefacs[c.long_part_bands + 3 * (place.band - first_band) + place.window];
    return granule.subblock_gain_position[place.window] + (scalefac << shift);
}

// Every pair of the big-values part is (1, 0): x marks the first value of
// each pair, and its value is the gain of its band and window.
TEST_F(SpectrumTest, EveryValueGoesToItsBandAndWindowWithItsGain) {
    for (const GainCase& c : GAIN_LAYOUTS) {
        SCOPED_TRACE(c.name);
        SetUp();
        const bool short_block = c.block_type == SHORT_BLOCK;
        set_block(granule, c, {0, 3, 7});
        for (int i = 0; i < 39; ++i) scalefacs[i] = (5 * i + 3) % 16;
        // Region changes that fall inside bands.
        if (short_block)
            set_regions(288, 37, 288, 1, 2, 0);
        else
            set_regions(288, 101, 201, 1, 2, 3);
        BitWriter writer;
        for (int pair = 0; pair < 288; ++pair) {
            const int region = pair < granule.region1_start ? 0 : pair < granule.region2_start ? 1 : 2;
            put_pair(writer, granule.table_select[region], 1, 0);
        }
        EXPECT_EQ(decode(writer, c.sr), 0);
        EXPECT_EQ(bits_read(), writer.bit_count);

        for (int position = 0; position < 576; ++position) {
            Place place{};
            const int gain_position = gain_position_at(c, granule, scalefacs, position, place);
            expect_value(lines()[position], place.index % 2 == 0 ? gain_formula(gain_position) : 0.0, position);
        }
        if (short_block) {
            for (int w = 0; w < 3; ++w) EXPECT_EQ(granule.short_bands_used[w], 13);
            EXPECT_EQ(granule.long_bands_used, c.long_part_bands);
        } else {
            EXPECT_EQ(granule.long_bands_used, 22);
        }
        EXPECT_EQ(granule.subbands_used, 32);
    }
}

// The expected value at each position of a spectrum whose values in
// decoding order are `factors` times the gains of their bands and windows.
std::vector<double> expected_spectrum(const GainCase& c, const GranuleInfo& granule, const int* scalefacs,
                                      const std::vector<int>& factors) {
    const bool short_block = c.block_type == SHORT_BLOCK;
    const BandMap& map = short_block ? (c.mixed_block_flag ? mixed_band_map[c.sr] : short_band_map[c.sr])
                                     : long_band_map[c.sr];
    const std::vector<int> positions = positions_in_order(map);
    std::vector<double> expected(576, 0.0);
    for (size_t i = 0; i < factors.size(); ++i) {
        Place place{};
        const int gain_position = gain_position_at(c, granule, scalefacs, positions[i], place);
        expected[positions[i]] = factors[i] * gain_formula(gain_position);
    }
    return expected;
}

struct SharedGainCase {
    GainCase layout;
    int scalefac_period;      // scale factors repeat each value this often (large: all 0)
    int subblock_gains[3];    // by window
};

// Neighbouring bands with the same gain, and neighbours with the same gain
// position that must not share it as one run: the windows of a short band,
// whose values interleave, and the last long band and first short window of
// a mixed block. Every value of the spectrum is +-1 times its gain.
TEST_F(SpectrumTest, BandsThatShareAGainGiveEachValueItsOwn) {
    const SharedGainCase cases[] = {
        {{"long, no scale factors", 0, 0, 0, 0, 0, 0}, 1000, {0, 0, 0}},
        {{"long, preflag, no scale factors", 0, 0, 0, 1, 1, 0}, 1000, {0, 0, 0}},
        {{"long 8 kHz, scale factors in pairs", 8, 0, 0, 0, 0, 0}, 2, {0, 0, 0}},
        {{"short, windows alike", 0, SHORT_BLOCK, 0, 0, 0, 0}, 1000, {0, 0, 0}},
        {{"short, scale factors in threes, windows apart", 3, SHORT_BLOCK, 0, 0, 1, 0}, 3, {0, 2, 1}},
        {{"mixed, no scale factors", 0, SHORT_BLOCK, 1, 0, 0, 8}, 1000, {0, 0, 0}},
        {{"mixed 8 kHz, scale factors in pairs", 8, SHORT_BLOCK, 1, 1, 1, 6}, 2, {1, 1, 0}},
    };
    for (const SharedGainCase& c : cases) {
        SCOPED_TRACE(c.layout.name);
        SetUp();
        set_block(granule, c.layout, c.subblock_gains);
        for (int i = 0; i < 39; ++i) scalefacs[i] = (i / c.scalefac_period) % 4;
        set_regions(288, 288, 288, 1, 1, 1);
        BitWriter writer;
        std::vector<int> factors;
        for (int pair = 0; pair < 288; ++pair) {
            const int x = pair % 3 == 0 ? -1 : 1, y = pair % 5 == 0 ? -1 : 1;
            put_pair(writer, 1, x, y);
            factors.push_back(x);
            factors.push_back(y);
        }
        EXPECT_EQ(decode(writer, c.layout.sr), 0);
        EXPECT_EQ(bits_read(), writer.bit_count);
        const std::vector<double> expected = expected_spectrum(c.layout, granule, scalefacs, factors);
        for (int position = 0; position < 576; ++position)
            expect_value(lines()[position], expected[position], position);
    }
}

// The count1 part alone covering the spectrum: quadruples within a band and
// quadruples that reach into the next band or window, or from the long part
// of a mixed block into its short part, each value with its gain.
TEST_F(SpectrumTest, EveryCount1ValueGoesToItsBandAndWindowWithItsGain) {
    for (const GainCase& c : GAIN_LAYOUTS) {
        SCOPED_TRACE(c.name);
        SetUp();
        set_block(granule, c, {1, 4, 6});
        granule.count1table_select = 0;
        for (int i = 0; i < 39; ++i) scalefacs[i] = (7 * i + 2) % 16;
        BitWriter writer;
        std::vector<int> factors;
        for (int quad = 0; quad < 144; ++quad) {
            const int v = quad % 3 - 1, w = (quad + 1) % 3 - 1, x = quad / 3 % 3 - 1, y = 1 - quad % 2;
            put_quad(writer, 0, v, w, x, y);
            for (int value : {v, w, x, y}) factors.push_back(value);
        }
        EXPECT_EQ(decode(writer, c.sr), 0);
        EXPECT_EQ(bits_read(), writer.bit_count);
        const std::vector<double> expected = expected_spectrum(c, granule, scalefacs, factors);
        for (int position = 0; position < 576; ++position)
            expect_value(lines()[position], expected[position], position);
    }
}

// Runs of zero values between single nonzero ones: `runs` gives each run's
// length in turn; every value after a run is +-1.
std::vector<int> zero_runs(int values, const std::vector<int>& runs) {
    std::vector<int> factors;
    for (size_t r = 0; int(factors.size()) < values; ++r) {
        for (int k = 0; k < runs[r % runs.size()] && int(factors.size()) < values; ++k) factors.push_back(0);
        if (int(factors.size()) < values) factors.push_back(r % 3 == 0 ? -1 : 1);
    }
    return factors;
}

// Runs of one-bit zero code words, (0, 0) in tables 1 and 13 and 0000 in
// count1 table A, which the decoding takes a run at a time: the runs reach
// across bands, windows and the long and short parts of mixed blocks, and
// end where a region (the next one's table, 3, codes (0, 0) as 11) and the
// big values end.
TEST_F(SpectrumTest, RunsOfZeroCodeWordsStopWhereTheirBandsRegionsAndPartsEnd) {
    const GainCase cases[] = {
        {"long 44.1 kHz", 0, 0, 0, 1, 0, 0},
        {"long 8 kHz", 8, 0, 0, 0, 1, 0},
        {"short 44.1 kHz", 0, SHORT_BLOCK, 0, 0, 0, 0},
        {"mixed 44.1 kHz", 0, SHORT_BLOCK, 1, 0, 1, 8},
        {"mixed 22.05 kHz", 3, SHORT_BLOCK, 1, 0, 0, 6},
    };
    const std::vector<int> pair_runs = {3, 0, 8, 1, 13, 2, 21, 5, 40, 4};
    const std::vector<int> quad_runs = {7, 2, 25, 0, 1, 13, 44, 3};
    for (const GainCase& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        set_block(granule, c, {2, 5, 3});
        for (int i = 0; i < 39; ++i) scalefacs[i] = (3 * i + 1) % 16;
        set_regions(110, 37, 40, 1, 3, 13);
        granule.count1table_select = 0;
        const std::vector<int> big_values = zero_runs(2 * 110, pair_runs);
        const std::vector<int> count1 = zero_runs(576 - 2 * 110, quad_runs);
        BitWriter writer;
        for (int pair = 0; pair < 110; ++pair) {
            const int region = pair < 37 ? 0 : pair < 40 ? 1 : 2;
            put_pair(writer, granule.table_select[region], big_values[2 * pair], big_values[2 * pair + 1]);
        }
        for (size_t k = 0; k < count1.size(); k += 4)
            put_quad(writer, 0, count1[k], count1[k + 1], count1[k + 2], count1[k + 3]);
        EXPECT_EQ(decode(writer, c.sr), 0);
        EXPECT_EQ(bits_read(), writer.bit_count);
        std::vector<int> factors = big_values;
        factors.insert(factors.end(), count1.begin(), count1.end());
        const std::vector<double> expected = expected_spectrum(c, granule, scalefacs, factors);
        for (int position = 0; position < 576; ++position)
            expect_value(lines()[position], expected[position], position);
    }
}

struct ZeroRunEndCase {
    const char* name;
    int big_values;
    int count1table_select;
    int zero_pairs;        // written with table 1
    int zero_quads;        // written after them
    int budget;            // bits of the granule
    int result;
    int bits_read;
    int long_bands_used;
};

// A run of zero code words that goes on past the granule's bits or the
// spectrum ends with them: pairs are decoded while they start within the
// bits (the granule is rejected when they run beyond), quadruples while
// they lie within them, and none beyond the spectrum. A pair (1, 0) before
// the run marks band 0 as used.
TEST_F(SpectrumTest, RunsOfZeroCodeWordsEndWithTheGranulesBitsAndTheSpectrum) {
    const ZeroRunEndCase cases[] = {
        {"pairs past the bits", 60, 0, 59, 0, 3 + 30, 1, 3 + 31, 1},   // the bits end in a band of 6 pairs
        {"pairs up to the bits", 31, 0, 30, 0, 3 + 30, 0, 3 + 30, 1},
        {"quadruples past the bits", 1, 0, 0, 60, 3 + 30, 0, 3 + 30, 1},
        {"quadruples past the spectrum", 280, 0, 279, 10, 3 + 279 + 10, 0, 3 + 279 + 10, 1},
    };
    for (const ZeroRunEndCase& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        set_regions(c.big_values, 288, 288, 1, 0, 0);
        granule.count1table_select = c.count1table_select;
        BitWriter writer;
        put_pair(writer, 1, 1, 0);
        for (int pair = 0; pair < c.zero_pairs; ++pair) put_pair(writer, 1, 0, 0);
        for (int quad = 0; quad < c.zero_quads; ++quad) put_quad(writer, 0, 0, 0, 0, 0);
        CapturedDiagnostics diagnostics(*ctx);
        EXPECT_EQ(decode(writer, 0, 0, c.budget - writer.bit_count), c.result);
        EXPECT_EQ(bits_read(), c.bits_read);
        EXPECT_EQ(lines()[0], 1.0f);
        expect_all_zero_except({0});
        EXPECT_EQ(granule.long_bands_used, c.long_bands_used);
    }
}

TEST_F(SpectrumTest, Count1PartContinuesInTheBandWhereBigValuesEnded) {
    // Gives neighbouring bands different gains, so that a count1 part starting over in the wrong
    // band would be noticed.
    for (int i = 0; i < 22; ++i) scalefacs[i] = i + 1;
    set_regions(3, 288, 288, 1, 0, 0);   // pair 2 lies in band 1 (values 4 to 7)
    granule.count1table_select = 1;
    BitWriter writer;
    for (int pair = 0; pair < 3; ++pair) put_pair(writer, 1, 1, 0);
    put_quad(writer, 1, 1, -1, 1, -1);   // values 6, 7 (band 1) and 8, 9 (band 2)
    EXPECT_EQ(decode(writer, 0), 0);
    EXPECT_EQ(bits_read(), writer.bit_count);
    // Scale factor 2 moves the gain by 4 positions to 0.5. Band 2 with scale factor 3 moves by 6,
    // which is 2^-1.5. The quadruple straddles both bands, so the gain has to change in its
    // middle.
    const double band1 = gain_formula(-210 + (2 << 1));
    const double band2 = gain_formula(-210 + (3 << 1));
    expect_value(lines()[4], band1, 4);
    expect_value(lines()[6], band1, 6);
    expect_value(lines()[7], -band1, 7);
    expect_value(lines()[8], band2, 8);
    expect_value(lines()[9], -band2, 9);
    expect_all_zero_except({0, 2, 4, 6, 7, 8, 9});
}

struct Count1BudgetCase {
    const char* name;
    int count1table_select;
    const char* bits;      // code word and sign bits
    int budget;
    int values[4];         // values 52 to 55, in units of the gain
    int bits_read;
    // A whole code word that announces a nonzero value marks its band as used, even if the missing
    // sign leaves that value 0. That makes 11, band 10 plus one, while a cut code word leaves 0.
    int long_bands_used;
    int subbands_used;
};

// The count1 part starts at value 52, in long band 10 at 44.1 kHz.
TEST_F(SpectrumTest, Count1PartEndsWithTheGranulesBits) {
    const Count1BudgetCase cases[] = {
        {"code word cut off", 0, "0101", 3, {0, 0, 0, 0}, 3, 0, 1},
        {"sign of the only value cut off", 0, "0111", 4, {0, 0, 0, 0}, 4, 11, 4},
        {"sign of the second value cut off", 1, "00111", 5, {-1, 0, 0, 0}, 5, 11, 4},
        {"exact fit", 1, "00000110", 8, {1, -1, -1, 1}, 8, 11, 4},
        {"fit, then a code word cut off", 1, "110000", 8, {0, 0, 1, 1}, 8, 11, 4},
    };
    for (const Count1BudgetCase& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        // 26 pairs with table 0 fill values 0 to 51 with zeros and take no bits, so the first
        // written bit belongs to the count1 part.
        set_regions(26, 288, 288, 0, 0, 0);
        granule.count1table_select = c.count1table_select;
        BitWriter writer;
        writer.put_code(c.bits);
        writer.put(0, 16);   // beyond the granule: would decode as nonzero values
        // The writer's count cancels out, so part2_3_length is exactly the case's budget.
        EXPECT_EQ(decode(writer, 0, 0, c.budget - writer.bit_count), 0);
        EXPECT_EQ(bits_read(), c.bits_read);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(lines()[52 + i], float(c.values[i])) << "value " << 52 + i;
        expect_all_zero_except({52, 53, 54, 55});
        EXPECT_EQ(granule.long_bands_used, c.long_bands_used);
        EXPECT_EQ(granule.subbands_used, c.subbands_used);
    }
}

// A run of quadruples of four 1s, the longest a quadruple gets with either
// table, whose last one the granule's end cuts at every bit: the ones before
// it are whole, its values stand as far as their sign bits are in, and a cut
// code word leaves all four out.
TEST_F(SpectrumTest, Count1RunsEndWhereTheGranulesBitsEnd) {
    constexpr int QUADS = 25;
    for (int select = 0; select < 2; ++select) {
        const std::string code = quad_code(select, 1, 1, 1, 1);
        const int quad_bits = int(code.size()) + 4;
        // Cutting 0 bits keeps the last quadruple whole, and cutting quad_bits removes it
        // entirely. Both ends have to behave like the cuts between them.
        for (int cut = 0; cut <= quad_bits; ++cut) {
            SCOPED_TRACE("count1 table " + std::to_string(select) + ", last quadruple cut by " +
                         std::to_string(cut) + " bits");
            SetUp();
            granule.count1table_select = select;
            BitWriter writer;
            for (int q = 0; q < QUADS; ++q) put_quad(writer, select, -1, 1, 1, -1);
            EXPECT_EQ(decode(writer, 0, 0, -cut), 0);
            EXPECT_EQ(bits_read(), writer.bit_count - cut);
            // Signs are the last 4 bits of a quadruple, so up to 4 cut bits cost signs alone. A
            // cut of 2 keeps two signs: values 96 and 97 are stored, 98 and 99 stay 0.
            const int signs_in = cut > 4 ? -1 : 4 - cut;   // -1: the code word is cut
            for (int i = 0; i < 4 * QUADS; ++i) {
                const int value = i % 4 == 0 || i % 4 == 3 ? -1 : 1;
                const bool stored = i < 4 * (QUADS - 1) || i % 4 < signs_in;
                expect_value(lines()[i], stored ? value : 0, i);
            }
        }
    }
}

TEST_F(SpectrumTest, Count1PartStopsAfterTheQuadruplesThatBigValuesLeaveRoomFor) {
    const struct {
        int big_values;
        int first_count1_value;
        // Whole quadruples that fit behind the pairs: 576 - 568 leaves room for two. From 570 one
        // fits and the last two lines stay zero, and from 574 none does.
        int quads;
    } cases[] = {{284, 568, 2}, {285, 570, 1}, {287, 574, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE("big_values " + std::to_string(c.big_values));
        SetUp();
        set_regions(c.big_values, 288, 288, 0, 0, 0);
        granule.count1table_select = 1;
        BitWriter writer;
        for (int q = 0; q < 4; ++q) put_quad(writer, 1, 1, 1, 1, 1);
        EXPECT_EQ(decode(writer, 0), 0);
        EXPECT_EQ(bits_read(), writer.bit_count);   // the quadruples beyond the limit are skipped
        std::vector<int> nonzero;
        for (int i = 0; i < 4 * c.quads; ++i) nonzero.push_back(c.first_count1_value + i);
        for (int i : nonzero) EXPECT_EQ(lines()[i], 1.0f) << "position " << i;
        expect_all_zero_except(nonzero);
        // The last quadruple lands in the top band, 21, so 22 bands are used. Without a stored
        // quadruple the pairs, which are zeros, leave 0.
        EXPECT_EQ(granule.long_bands_used, c.quads > 0 ? 22 : 0);
    }
}

struct UsedBandCase {
    const char* name;
    int sr;
    int block_type;
    int mixed_block_flag;
    int pair;              // the only nonzero pair, (1, 0)
    int position;          // where its x lands
    // The last band with a nonzero value plus one, for each window by itself. Mixed blocks start
    // from 3, the first short band they have.
    int short_bands_used[3];
    // In a mixed block this covers the long part alone, so a nonzero value in a short band leaves
    // it at 0.
    int long_bands_used;
    int subbands_used;
};

TEST_F(SpectrumTest, UsedBandFieldsFollowTheLastNonzeroValueOfEachWindow) {
    const UsedBandCase cases[] = {
        {"long, band 0", 0, 0, 0, 0, 0, {0, 0, 0}, 1, 1},
        {"long, band 12", 0, 0, 0, 40, 80, {0, 0, 0}, 13, 6},
        {"long, band 21", 0, 0, 0, 287, 574, {0, 0, 0}, 22, 32},
        {"long 8 kHz, band 8", 8, 0, 0, 60, 120, {0, 0, 0}, 9, 8},
        {"short, band 5 window 1", 0, SHORT_BLOCK, 0, 37, 67, {0, 6, 0}, 0, 5},
        {"short 8 kHz, band 10 window 0", 8, SHORT_BLOCK, 0, 243, 486, {11, 0, 0}, 0, 28},
        {"mixed, long band 1", 0, SHORT_BLOCK, 1, 3, 6, {3, 3, 3}, 2, 2},
        {"mixed, band 12 window 2", 0, SHORT_BLOCK, 1, 260, 410, {3, 3, 13}, 0, 32},
        {"mixed 8 kHz, long band 3", 8, SHORT_BLOCK, 1, 20, 40, {3, 3, 3}, 4, 4},
        {"mixed 8 kHz, band 3 window 0", 8, SHORT_BLOCK, 1, 36, 72, {4, 3, 3}, 0, 6},
    };
    for (const UsedBandCase& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        granule.block_type = c.block_type;
        granule.mixed_block_flag = c.mixed_block_flag;
        // Region 0 holds the pairs before the nonzero one and reads no bits through table 0.
        // Region 1 is that single pair, so the code word comes first in the data wherever the pair
        // lands.
        set_regions(c.pair + 1, c.pair, 288, 0, 1, 0);
        BitWriter writer;
        put_pair(writer, 1, 1, 0);
        EXPECT_EQ(decode(writer, c.sr), 0);
        EXPECT_EQ(lines()[c.position], 1.0f);
        expect_all_zero_except({c.position});
        // Long blocks leave short_bands_used as it was, so there is nothing to compare for them.
        if (c.block_type == SHORT_BLOCK) {
            for (int w = 0; w < 3; ++w) EXPECT_EQ(granule.short_bands_used[w], c.short_bands_used[w]) << "window " << w;
        }
        EXPECT_EQ(granule.long_bands_used, c.long_bands_used);
        EXPECT_EQ(granule.subbands_used, c.subbands_used);
    }
}

TEST_F(SpectrumTest, BitsLeftAfterTheSpectrumAreSkipped) {
    for (int leftover : {0, 1, 16, 17, 40}) {
        SCOPED_TRACE("leftover " + std::to_string(leftover));
        SetUp();
        set_regions(288, 1, 288, 1, 0, 0);   // one coded pair, no room for quadruples
        BitWriter writer;
        writer.put(0x15, 5);   // scale factors
        put_pair(writer, 1, -1, 0);
        for (int i = 0; i < leftover; ++i) writer.put_bit(i % 3 == 0);
        writer.put(0xFF, 8);   // the next granule
        EXPECT_EQ(decode(writer, 0, 5, -8), 0);
        // 5 scale factor bits, then 3 for the pair: two of code word and one sign. The leftover
        // bits belong to the granule and have to be passed over, but the 8 behind them must not
        // be.
        EXPECT_EQ(bits_read(), 5 + 3 + leftover);
        EXPECT_EQ(lines()[0], -1.0f);
        expect_all_zero_except({0});
    }
}

// The Huffman data of a granule with 60 pairs in three regions of 20, coded
// with MIXED_GRANULE_TABLES (the longest code words, linbits, neither), then
// `quads` quadruples of count1 table A. `values` receives what it codes, in
// decoding order.
constexpr int MIXED_GRANULE_TABLES[3] = {13, 24, 5};

// Appends to values without clearing it, so the caller passes an empty vector. With 30 quadruples
// it holds 120 + 120 = 240 values.
BitWriter mixed_granule(std::vector<int>& values, int quads = 30) {
    BitWriter writer;
    for (int pair = 0; pair < 60; ++pair) {
        const int table = MIXED_GRANULE_TABLES[pair / 20];
        // The largest magnitude a table can code: 30 is 15 plus 4 linbits of ones. The next two
        // lines step through the range from -largest to largest; pair 1 in table 13 gives x = 7 -
        // 15 = -8 and y = 14 - 15 = -1.
        const int largest = table == 24 ? 30 : table == 13 ? 15 : 3;
        const int x = (pair * 7) % (2 * largest + 1) - largest;
        const int y = (pair * 11 + 3) % (2 * largest + 1) - largest;
        put_pair(writer, table, x, y);
        values.push_back(x);
        values.push_back(y);
    }
    for (int quad = 0; quad < quads; ++quad) {
        const int v = quad % 3 - 1, w = quad / 3 % 3 - 1, x = quad / 9 % 3 - 1, y = (quad + 1) % 3 - 1;
        put_quad(writer, 0, v, w, x, y);
        for (int value : {v, w, x, y}) values.push_back(value);
    }
    return writer;
}

// Holds for long blocks at gain 1, where decoding order is line order. Lines behind the last
// listed value are not looked at.
void expect_values(const float* lines, const std::vector<int>& values) {
    for (size_t i = 0; i < values.size(); ++i) {
        const int x = values[i];
        expect_value(lines[i], std::copysign(std::pow(std::abs(x), 4.0 / 3.0), x), int(i));
    }
}

// The Huffman data may start at any bit of a byte (behind the scale factors)
// and be followed by stuffing; the reader ends where the granule's bits end.
TEST_F(SpectrumTest, GranulesFromEveryBitEndWhereTheirBitsEnd) {
    for (int part2_bits = 0; part2_bits < 8; ++part2_bits) {
        for (int stuffing : {0, 5, 64}) {
            SCOPED_TRACE("part2 bits " + std::to_string(part2_bits) + ", stuffing " + std::to_string(stuffing));
            SetUp();
            set_regions(60, 20, 40, MIXED_GRANULE_TABLES[0], MIXED_GRANULE_TABLES[1], MIXED_GRANULE_TABLES[2]);
            std::vector<int> values;
            BitWriter data = mixed_granule(values);
            BitWriter writer;
            writer.put(0x5A, part2_bits);
            // Copies the data bit by bit, highest bit of a byte first, because it now starts at
            // part2_bits and no longer at a byte edge.
            for (int i = 0; i < data.bit_count; ++i) writer.put_bit((data.bytes[i / 8] >> (7 - i % 8)) & 1);
            // Stuffing counts as part of the granule, and 240 values leave room for more
            // quadruples, so these bits may decode as count1 values. That is why expect_values
            // stops at the coded ones.
            for (int i = 0; i < stuffing; ++i) writer.put_bit(i % 2);
            writer.put(0xFFFF, 16);   // the next granule
            EXPECT_EQ(decode(writer, 0, part2_bits, -16), 0);
            EXPECT_EQ(bits_read(), writer.bit_count - 16);
            expect_values(lines(), values);
        }
    }
}

// The bits of a frame's last granule can end as far as MAIN_DATA_END_MAX into
// the frame buffer. A granule ending there, at any bit, and one whose last
// pair starts right at its end and runs beyond it, decode from a frame
// buffer that is a heap block of exactly its size, so that AddressSanitizer
// would see any read beyond it.
TEST_F(SpectrumTest, GranulesEndingWhereAFramesMainDataCanEndStayInTheFrameBuffer) {
    for (bool last_pair_beyond : {false, true}) {
        for (int end_bit = 1; end_bit <= 8; ++end_bit) {
            SCOPED_TRACE(std::string(last_pair_beyond ? "last pair beyond the end" : "count1 up to the end") +
                         ", bits in the last byte " + std::to_string(end_bit));
            SetUp();
            set_regions(60, 20, 40, MIXED_GRANULE_TABLES[0], MIXED_GRANULE_TABLES[1], MIXED_GRANULE_TABLES[2]);
            std::vector<int> values;
            BitWriter data = mixed_granule(values, last_pair_beyond ? 0 : 30);
            // Measured before the extra pair is added, so that pair lies wholly behind the
            // granule's end.
            const int granule_bits = data.bit_count;
            if (last_pair_beyond) {
                // The extra pair starts exactly at the end, not past it, and is therefore still
                // decoded. values does not include it.
                granule.big_values = 61;
                put_pair(data, granule.table_select[2], 3, -3);
            }
            std::vector<unsigned char> frame_buffer(sizeof ctx->frame_space[0], 0);
            // end_bit tells how many bits of the last allowed byte are used: 1 ends just inside
            // it, 8 at its far edge. The start is counted back from there, so the end stays fixed
            // whatever the granule's length.
            const long end = 8L * (MAIN_DATA_END_MAX - 1) + end_bit;
            const long start = end - granule_bits;
            for (int i = 0; i < data.bit_count; ++i) {
                if ((data.bytes[i / 8] >> (7 - i % 8)) & 1)
                    frame_buffer[(start + i) / 8] |= static_cast<unsigned char>(0x80 >> ((start + i) % 8));
            }
            // Points the reader straight into the local buffer instead of loading the context's
            // own. bits_read() measures from the context's buffer, so the position is worked out
            // by hand below.
            ctx->wordpointer = frame_buffer.data() + start / 8;
            ctx->bit_offset = int(start % 8);
            granule.part2_3_length = granule_bits;
            CapturedDiagnostics diagnostics(*ctx);
            const int result = decode_spectrum(*ctx, lines(), scalefacs, granule, 0, 0);
            const long reached = (ctx->wordpointer - frame_buffer.data()) * 8L + ctx->bit_offset;
            if (last_pair_beyond) {
                // The bits of the extra pair alone, which is how far the reader ends up past the
                // granule.
                const int overrun = data.bit_count - granule_bits;
                EXPECT_EQ(result, 1);
                EXPECT_EQ(reached, end + overrun);
                EXPECT_EQ(diagnostics.lines, std::vector<std::string>{"velbo: Can't rewind stream by " +
                                                                      std::to_string(overrun) + " bits!\n"});
            } else {
                EXPECT_EQ(result, 0);
                EXPECT_EQ(reached, end);
                EXPECT_EQ(diagnostics.lines, std::vector<std::string>{});
            }
            expect_values(lines(), values);
        }
    }
}

struct OverrunCase {
    const char* name;
    int big_values;
    int pairs_written;
    int part2_bits;
    // Negative when the scale factors alone are longer than the granule.
    int budget;            // part2_3_length - part2_bits
    int bits_read;         // after the part 2 bits
    const char* message;
};

// Huffman data beyond part2_3_length: the granule is rejected, the reader
// stays where decoding ended. Decoding stops before a pair that would start
// beyond the granule, so damaged side information cannot send the reader on
// through the whole big-values part.
TEST_F(SpectrumTest, HuffmanDataBeyondTheGranuleIsReportedAndRejected) {
    const OverrunCase cases[] = {
        {"last pair 5 bits too long", 2, 2, 0, 4, 9, "velbo: Can't rewind stream by 5 bits!\n"},
        {"scale factors beyond the granule", 0, 0, 20, -8, 0, "velbo: Can't rewind stream by 8 bits!\n"},
        {"decoding stops at the first pair past the end", 10, 10, 3, 2, 4,
         "velbo: Can't rewind stream by 2 bits!\n"},
    };
    for (const OverrunCase& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        // Two pairs with a budget of 4: the first takes 4 bits, the second starts right at the end
        // and is read, so 9 bits are gone and 5 too many. Ten pairs with a budget of 2: the first
        // ends at bit 4, the next would start past the end, and decoding stops 2 bits over.
        set_regions(c.big_values, 288, 288, 1, 0, 0);
        BitWriter writer;
        writer.put(0, c.part2_bits);
        put_pair(writer, 1, 0, 1);                                                // 4 bits
        for (int pair = 1; pair < c.pairs_written; ++pair) put_pair(writer, 1, 1, -1);   // 5 bits each
        CapturedDiagnostics diagnostics(*ctx);
        // Sets part2_3_length to part2_bits plus budget however much was written, so the writer
        // can hold more than the granule claims.
        const int result = decode(writer, 0, c.part2_bits, c.part2_bits + c.budget - writer.bit_count);
        EXPECT_EQ(diagnostics.lines, std::vector<std::string>{c.message});
        EXPECT_EQ(result, 1);
        EXPECT_EQ(bits_read(), c.part2_bits + c.bits_read);
    }
}

// Region 2 starting below region 1 (region0_count 15 and region1_count 7 at
// 44.1 kHz) makes region 1's length negative: it becomes 0, and the regions
// then hold more pairs than the spectrum; decoding stops at its end.
TEST_F(SpectrumTest, BogusRegionLengthsAreReportedAndStopAtTheEndOfTheSpectrum) {
    const struct {
        int big_values;
        int pairs;   // pairs coded in regions 0 and 2
        // As many as big_values alone would leave room for: (576 - 200) / 4 = 94 for 100. The
        // pairs really end at 358, so 54 quadruples fit, the next one fills the last two lines,
        // and the others are skipped.
        int quads;   // quadruples written
        int pair_values_end;
    } cases[] = {{288, 367, 0, 576}, {100, 179, 94, 358}, {101, 180, 93, 360}, {102, 181, 93, 362},
                 {103, 182, 92, 364}};
    for (const auto& c : cases) {
        SCOPED_TRACE("big_values " + std::to_string(c.big_values));
        SetUp();
        // Region 0 gets 81 pairs, region 1 gets 2 - 81 = -79 and so none, and region 2 gets
        // big_values - 2. Together that is big_values + 79: 179 pairs for 100, and 367 for 288, of
        // which the spectrum holds 288.
        set_regions(c.big_values, 81, 2, 1, 1, 1);
        granule.count1table_select = 1;
        BitWriter writer;
        for (int pair = 0; pair < c.pairs; ++pair) put_pair(writer, 1, 1, 0);
        for (int q = 0; q < c.quads; ++q) put_quad(writer, 1, 1, 1, 1, 1);
        CapturedDiagnostics diagnostics(*ctx);
        const int result = decode(writer, 0);
        EXPECT_EQ(diagnostics.lines, std::vector<std::string>{"velbo: Bogus region length (-79)\n"});
        // Unlike an overrun, a bogus region length is reported but the granule is still accepted.
        EXPECT_EQ(result, 0);
        EXPECT_EQ(bits_read(), writer.bit_count);
        for (int i = 0; i < 576; ++i) {
            const bool pair_value = i < c.pair_values_end;
            EXPECT_EQ(lines()[i], pair_value ? (i % 2 == 0 ? 1.0f : 0.0f) : 1.0f) << "position " << i;
        }
        EXPECT_EQ(granule.long_bands_used, 22);
    }
}

struct ExtremeGainCase {
    const char* name;
    int block_type;
    int gain_position;
    int subblock_gain_position;
    int preflag;
    int scalefac_scale;
    int scalefac;
    int pair;              // the pair (1, 0) is the first of its band
    int band;              // scalefac_list entry
    // The third case reaches 62 + 124 = 186, the highest position the gain table test asks for.
    // The second ends at 6 + 136 = 142, its 34 being scale factor 31 plus pretab 3.
    int expected_position;
};

TEST_F(SpectrumTest, GainsReachTheExtremePositionsTheFieldsAllow) {
    const ExtremeGainCase cases[] = {
        {"global_gain 255", 0, -255, 0, 0, 0, 0, 0, 0, -255},
        {"long band 17, scale factor 31, pretab 3", 0, 6, 0, 1, 1, 31, 98, 17, 6 + (34 << 2)},
        {"short window, subblock_gain 7, scale factor 31", SHORT_BLOCK, 6, 6 + 56, 0, 1, 31, 0, 0, 62 + (31 << 2)},
    };
    for (const ExtremeGainCase& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        granule.block_type = c.block_type;
        granule.gain_position = c.gain_position;
        // Used by window 0 of the short case. The long cases take gain_position and leave this
        // out.
        granule.subblock_gain_position[0] = c.subblock_gain_position;
        granule.preflag = c.preflag;
        granule.scalefac_scale = c.scalefac_scale;
        scalefacs[c.band] = c.scalefac;
        set_regions(c.pair + 1, c.pair, 288, 0, 1, 0);
        BitWriter writer;
        put_pair(writer, 1, 1, 0);
        EXPECT_EQ(decode(writer, 0), 0);
        // Twice the pair number is the line of x in a long block. It holds for the short case too,
        // because that one uses pair 0.
        const int position = 2 * c.pair;
        expect_value(lines()[position], gain_formula(c.expected_position), position);
    }
}

}  // namespace
