#include "decoder/layer3/scale_factors.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/bit_writer.hpp"

namespace {

// A value that granule 0 left in the list; reused entries must keep it.
constexpr int KEPT = 100;

// A run of scale factors as the bitstream carries them: `count` values of
// `slen` bits going to entries first .. first + count - 1.
struct ScalefacRun {
    int first;
    int count;
    // Width 0 is legal: such a run takes no bits from the stream, yet its entries are expected to
    // be 0 rather than KEPT.
    int slen;
};

// A distinct value for every entry that fits its width, so that misplaced or
// misaligned reads show.
int test_value(int entry, int slen) {
    // The factor 5 is odd, so neighbouring entries differ even after masking: with slen 3, entries
    // 0, 1 and 2 give 3, 0 and 5.
    return slen == 0 ? 0 : (entry * 5 + 3) & ((1 << slen) - 1);
}

// The runs, behind `lead_bits` bits of something else.
std::vector<unsigned char> encode_runs(const std::vector<ScalefacRun>& runs, int lead_bits = 0) {
    BitWriter writer;
    // Moves the runs off the byte boundary; a caller that asks for lead bits has to advance the
    // reader's bit_offset by the same amount.
    writer.put(0x5A, lead_bits);
    for (const ScalefacRun& run : runs) {
        for (int i = 0; i < run.count; ++i) writer.put(uint32_t(test_value(run.first + i, run.slen)), run.slen);
    }
    // Ones after the scale factors: a reader that reads too far gets nonzero
    // values into entries that must be zero.
    writer.put(0xFFFF, 16);
    return writer.padded();
}

class ScaleFactorsTest : public ::testing::Test {
protected:
    void SetUp() override { reset(); }

    void reset() {
        ctx = std::make_unique<DecoderState>();
        *ctx = {};
        for (int& s : scalefacs) s = KEPT;
    }

    // A fresh context whose reader stands on `runs`, behind `lead_bits` bits
    // of something else, and a granule of these fields.
    GranuleInfo load_granule(const std::vector<ScalefacRun>& runs, int scalefac_compress, int block_type,
                             int mixed_block_flag, int lead_bits = 0) {
        reset();
        load_frame_buffer(*ctx, encode_runs(runs, lead_bits));
        ctx->bit_offset = lead_bits;
        GranuleInfo granule{};
        granule.scalefac_compress = scalefac_compress;
        granule.block_type = block_type;
        granule.mixed_block_flag = mixed_block_flag;
        return granule;
    }

    int bits_consumed() const {
        // Whole bytes passed, times 8, plus the bits used in the current byte: after 74 bits that
        // is 9 * 8 + 2.
        return int(ctx->wordpointer - (ctx->frame_space[0] + FRAME_BACK_ROOM)) * 8 + ctx->bit_offset;
    }

    // Checks that every entry of `runs` holds its written value, entries
    // first_zero .. end_zero - 1 are 0 and all others keep KEPT.
    void expect_list(const std::vector<ScalefacRun>& runs, int first_zero, int end_zero) const {
        // 39 is the length of a short block's list, 36 values and 3 zeros. Long blocks fill a
        // front part of it, and the rest must still be KEPT, which catches writes behind the list.
        std::vector<int> expected(39, KEPT);
        for (int i = first_zero; i < end_zero; ++i) expected[i] = 0;
        for (const ScalefacRun& run : runs) {
            for (int i = 0; i < run.count; ++i) expected[run.first + i] = test_value(run.first + i, run.slen);
        }
        for (int i = 0; i < 39; ++i) EXPECT_EQ(scalefacs[i], expected[i]) << "entry " << i;
    }

    std::unique_ptr<DecoderState> ctx;
    int scalefacs[39];
};

struct Mpeg1Case {
    const char* name;
    int scalefac_compress;
    int block_type;
    int mixed_block_flag;
    // -1 marks granule 0, which has nothing to reuse. For granule 1 the four bits stand for
    // entries 0-5, 6-10, 11-15 and 16-20, highest bit first: 5 is 0101, so groups 2 and 4 are
    // kept.
    int scfsi;
    // Reused groups are left out here, which makes expect_list demand KEPT in their entries.
    std::vector<ScalefacRun> runs;
    // Start of the half-open range that the reader must clear behind the transmitted values: entry
    // 21 for long blocks, 36 to 38 for short and 35 to 37 for mixed ones.
    int first_zero;
    int end_zero;
    int expected_bits;
};

TEST_F(ScaleFactorsTest, Mpeg1LayoutsAndBitCounts) {
    const Mpeg1Case cases[] = {
        {"long, compress 0", 0, 0, 0, -1, {{0, 11, 0}, {11, 10, 0}}, 21, 22, 0},
        {"short, compress 0", 0, 2, 0, -1, {{0, 18, 0}, {18, 18, 0}}, 36, 39, 0},
        {"mixed, compress 0", 0, 2, 1, -1, {{0, 17, 0}, {17, 18, 0}}, 35, 38, 0},
        {"long granule 0, compress 15", 15, 0, 0, -1, {{0, 11, 4}, {11, 10, 3}}, 21, 22, 74},
        {"start block, compress 4 (slen2 0)", 4, 1, 0, -1, {{0, 11, 3}, {11, 10, 0}}, 21, 22, 33},
        {"short, compress 15", 15, 2, 0, -1, {{0, 18, 4}, {18, 18, 3}}, 36, 39, 126},
        {"mixed, compress 15", 15, 2, 1, -1, {{0, 17, 4}, {17, 18, 3}}, 35, 38, 122},
        {"granule 1, scfsi 0 reads every group", 9, 0, 0, 0, {{0, 11, 2}, {11, 10, 2}}, 21, 22, 42},
        {"granule 1, scfsi 15 reuses every group", 15, 0, 0, 15, {}, 21, 22, 0},
        {"granule 1, scfsi 5 reuses groups 2 and 4", 10, 3, 0, 5, {{0, 6, 2}, {11, 5, 3}}, 21, 22, 27},
        {"granule 1, scfsi 10 reuses groups 1 and 3", 10, 0, 0, 10, {{6, 5, 2}, {16, 5, 3}}, 21, 22, 25},
        {"granule 1 short block ignores scfsi", 15, 2, 0, 15, {{0, 18, 4}, {18, 18, 3}}, 36, 39, 126},
    };
    for (const Mpeg1Case& c : cases) {
        SCOPED_TRACE(c.name);
        GranuleInfo granule = load_granule(c.runs, c.scalefac_compress, c.block_type, c.mixed_block_flag);
        granule.scfsi = c.scfsi;

        EXPECT_EQ(read_scalefactors_mpeg1(scalefacs, granule, *ctx), c.expected_bits);
        EXPECT_EQ(bits_consumed(), c.expected_bits);
        expect_list(c.runs, c.first_zero, c.end_zero);
    }
}

TEST_F(ScaleFactorsTest, Mpeg1ScfsiReuseKeepsShortBlockValuesOfGranule0) {
    GranuleInfo granule = load_granule({}, 15, 0, 0);
    granule.scfsi = 15;
    for (int i = 0; i < 39; ++i) scalefacs[i] = i;

    EXPECT_EQ(read_scalefactors_mpeg1(scalefacs, granule, *ctx), 0);
    for (int i = 0; i < 21; ++i) EXPECT_EQ(scalefacs[i], i) << "entry " << i;
    EXPECT_EQ(scalefacs[21], 0);
}

// The decomposition of one packed entry.
struct SlenEntry {
    int slen[4];
    int row;
    int preflag;
};

// Three bits per slen from the lowest up, three for the row, and the top bit for preflag. Widths
// 4, 4, 3, 3 in row 0 are packed as 4 + 4 * 8 + 3 * 64 + 3 * 512 = 1764.
SlenEntry unpack(unsigned entry) {
    return {{int(entry & 7), int((entry >> 3) & 7), int((entry >> 6) & 7), int((entry >> 9) & 7)},
            int((entry >> 12) & 7),
            int(entry >> 15)};
}

void expect_entry(unsigned entry, const SlenEntry& expected) {
    const SlenEntry actual = unpack(entry);
    for (int g = 0; g < 4; ++g) EXPECT_EQ(actual.slen[g], expected.slen[g]) << "group " << g;
    EXPECT_EQ(actual.row, expected.row);
    EXPECT_EQ(actual.preflag, expected.preflag);
}

// Entries of both tables: lsf_slen_table and, for the intensity right
// channel, lsf_intensity_slen_table.
TEST_F(ScaleFactorsTest, LsfSlenTablesSpotValues) {
    const struct {
        bool intensity;
        int index;
        SlenEntry expected;
    } cases[] = {
        {false, 0, {{0, 0, 0, 0}, 0, 0}},   {false, 399, {{4, 4, 3, 3}, 0, 0}}, {false, 123, {{1, 2, 2, 3}, 0, 0}},
        {false, 400, {{0, 0, 0, 0}, 1, 0}}, {false, 499, {{4, 4, 3, 0}, 1, 0}}, {false, 457, {{2, 4, 1, 0}, 1, 0}},
        {false, 500, {{0, 0, 0, 0}, 2, 1}}, {false, 511, {{3, 2, 0, 0}, 2, 1}}, {false, 505, {{1, 2, 0, 0}, 2, 1}},
        {true, 0, {{0, 0, 0, 0}, 3, 0}},    {true, 179, {{4, 5, 5, 0}, 3, 0}},  {true, 100, {{2, 4, 4, 0}, 3, 0}},
        {true, 180, {{0, 0, 0, 0}, 4, 0}},  {true, 243, {{3, 3, 3, 0}, 4, 0}},  {true, 244, {{0, 0, 0, 0}, 5, 0}},
        {true, 255, {{3, 2, 0, 0}, 5, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.intensity ? "intensity table" : "table") + ", index " + std::to_string(c.index));
        expect_entry(c.intensity ? lsf_intensity_slen_table[size_t(c.index)] : lsf_slen_table[size_t(c.index)],
                     c.expected);
    }
}

// Every entry of a range recombines into its index: the index is the
// mixed-radix number of the slen values, counted from the range's start.
TEST_F(ScaleFactorsTest, LsfSlenTablesDecomposeEveryIndex) {
    struct Range {
        const char* table;
        // Points to the start of the whole table, so it takes the absolute index, not one counted
        // from `first`.
        const uint16_t* entries;
        int first;
        int end;
        int weights[4];   // of slen 0..3; 0 where the slen is always 0
        int row;
        int preflag;
    };
    // The ranges cover both tables without a gap. A weight is the product of the digit counts
    // behind it: 80 is 5 * 4 * 4.
    const Range ranges[] = {
        {"plain", lsf_slen_table.data(), 0, 400, {80, 16, 4, 1}, 0, 0},
        {"plain", lsf_slen_table.data(), 400, 500, {20, 4, 1, 0}, 1, 0},
        {"plain", lsf_slen_table.data(), 500, 512, {3, 1, 0, 0}, 2, 1},
        {"intensity", lsf_intensity_slen_table.data(), 0, 180, {36, 6, 1, 0}, 3, 0},
        {"intensity", lsf_intensity_slen_table.data(), 180, 244, {16, 4, 1, 0}, 4, 0},
        {"intensity", lsf_intensity_slen_table.data(), 244, 256, {3, 1, 0, 0}, 5, 0},
    };
    for (const Range& range : ranges) {
        for (int index = range.first; index < range.end; ++index) {
            SCOPED_TRACE(::testing::Message() << range.table << " index " << index);
            const SlenEntry entry = unpack(range.entries[index]);
            int recombined = range.first;
            for (int g = 0; g < 4; ++g) {
                if (range.weights[g] == 0) {
                    EXPECT_EQ(entry.slen[g], 0) << "group " << g;
                } else if (g > 0) {
                    // Keeps a digit below its radix, which makes the decomposition unique: in the
                    // first range slen 1 times 16 must stay under 80, so it is at most 4. The
                    // first digit needs no such bound, as the recombined sum fixes it.
                    EXPECT_LT(entry.slen[g] * range.weights[g], range.weights[g - 1]) << "group " << g;
                }
                recombined += entry.slen[g] * range.weights[g];
            }
            EXPECT_EQ(recombined, index);
            EXPECT_EQ(entry.row, range.row);
            EXPECT_EQ(entry.preflag, range.preflag);
        }
    }
}

TEST_F(ScaleFactorsTest, LsfBandCountsRow0) {
    // Indexed by block kind, row and slen group. The sums 21, 36 and 33 are where the zeros begin
    // for long, short and mixed blocks in row 0.
    const int expected[3][4] = {{6, 5, 5, 5}, {9, 9, 9, 9}, {6, 9, 9, 9}};
    for (int kind = 0; kind < 3; ++kind) {
        for (int g = 0; g < 4; ++g) EXPECT_EQ(lsf_band_counts[kind][0][g], expected[kind][g]);
    }
}

// The intensity right channel's limit of every entry is the largest value
// of its width; entries without a transmitted scale factor have limit 0.
void expect_intensity_limits(const GranuleInfo& granule, const std::vector<ScalefacRun>& runs) {
    std::vector<int> expected(SCALEFAC_LIST_SIZE, 0);
    for (const ScalefacRun& run : runs) {
        // Widths 4 and 5 give 15 and 31; width 0 gives 0, the same as no run at all.
        for (int i = 0; i < run.count; ++i) expected[run.first + i] = (1 << run.slen) - 1;
    }
    int limits[SCALEFAC_LIST_SIZE];
    lsf_intensity_limits(granule, limits);
    for (int i = 0; i < SCALEFAC_LIST_SIZE; ++i) EXPECT_EQ(limits[i], expected[i]) << "entry " << i;
}

struct LsfCase {
    const char* name;
    int scalefac_compress;
    // Nonzero selects the intensity right channel's layout, whose table index is scalefac_compress
    // >> 1.
    int intensity;
    int block_type;
    int mixed_block_flag;
    std::vector<ScalefacRun> runs;  // groups with slen 0 are written as runs of width 0
    int first_zero;
    int end_zero;
    int expected_bits;
    int expected_preflag;
};

TEST_F(ScaleFactorsTest, LsfLayoutsBitCountsAndPreflag) {
    const LsfCase cases[] = {
        {"long, compress 399", 399, 0, 0, 0, {{0, 6, 4}, {6, 5, 4}, {11, 5, 3}, {16, 5, 3}}, 21, 22, 74, 0},
        {"short, compress 399", 399, 0, 2, 0, {{0, 9, 4}, {9, 9, 4}, {18, 9, 3}, {27, 9, 3}}, 36, 39, 126, 0},
        {"mixed, compress 399", 399, 0, 2, 1, {{0, 6, 4}, {6, 9, 4}, {15, 9, 3}, {24, 9, 3}}, 33, 38, 114, 0},
        {"long, compress 499", 499, 0, 1, 0, {{0, 6, 4}, {6, 5, 4}, {11, 7, 3}, {18, 3, 0}}, 21, 22, 65, 0},
        {"long, compress 511: preflag", 511, 0, 3, 0, {{0, 11, 3}, {11, 10, 2}}, 21, 22, 53, 1},
        {"short, compress 511: preflag", 511, 0, 2, 0, {{0, 18, 3}, {18, 18, 2}}, 36, 39, 90, 1},
        {"mixed, compress 505: preflag", 505, 0, 2, 1, {{0, 15, 1}, {15, 18, 2}}, 33, 38, 51, 1},
        {"short, compress 500: all zero", 500, 0, 2, 0, {{0, 18, 0}, {18, 18, 0}}, 36, 39, 0, 1},
        {"intensity right, compress 511 (index 255)", 511, 1, 2, 0, {{0, 15, 3}, {15, 12, 2}, {27, 9, 0}}, 36, 39, 69, 0},
        {"intensity right, compress 358 (index 179)", 358, 1, 2, 1, {{0, 6, 4}, {6, 15, 5}, {21, 12, 5}}, 33, 38, 159, 0},
        {"intensity right, compress 487 (index 243)", 487, 1, 0, 0, {{0, 6, 3}, {6, 6, 3}, {12, 6, 3}}, 18, 22, 54, 0},
    };
    for (const LsfCase& c : cases) {
        SCOPED_TRACE(c.name);
        GranuleInfo granule = load_granule(c.runs, c.scalefac_compress, c.block_type, c.mixed_block_flag);
        granule.preflag = 1 - c.expected_preflag;

        EXPECT_EQ(read_scalefactors_lsf(granule, scalefacs, c.intensity, *ctx), c.expected_bits);
        EXPECT_EQ(bits_consumed(), c.expected_bits);
        EXPECT_EQ(granule.preflag, c.expected_preflag);
        expect_list(c.runs, c.first_zero, c.end_zero);
        if (c.intensity) expect_intensity_limits(granule, c.runs);
    }
}

// A granule's scale factors start wherever the bits before them ended: from
// every bit of a byte, the longest lists of both layouts read the same values
// and leave the reader right behind them.
TEST_F(ScaleFactorsTest, ListsReadFromEveryBitOfAByte) {
    const std::vector<ScalefacRun> mpeg1_runs = {{0, 18, 4}, {18, 18, 3}};
    const std::vector<ScalefacRun> lsf_runs = {{0, 6, 4}, {6, 15, 5}, {21, 12, 5}};
    for (int lead = 0; lead < 8; ++lead) {
        SCOPED_TRACE("starting at bit " + std::to_string(lead));
        const GranuleInfo mpeg1 = load_granule(mpeg1_runs, 15, 2, 0, lead);
        EXPECT_EQ(read_scalefactors_mpeg1(scalefacs, mpeg1, *ctx), 126);
        EXPECT_EQ(bits_consumed(), lead + 126);
        expect_list(mpeg1_runs, 36, 39);

        GranuleInfo lsf = load_granule(lsf_runs, 358, 2, 1, lead);
        EXPECT_EQ(read_scalefactors_lsf(lsf, scalefacs, 1, *ctx), 159);
        EXPECT_EQ(bits_consumed(), lead + 159);
        expect_list(lsf_runs, 33, 38);
    }
}

}  // namespace
