#include "decoder/layer12/layer12_tables.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/layer12/layer12_frame_builder.hpp"

namespace {

// The reference tables beside the conformance streams.
const std::string TABLES_DIR = MP3_CONFORMANCE_DIR "/../standard-tables";

// The rows of a tab-separated table file, without comments and header line;
// empty when the file is missing.
std::vector<std::vector<std::string>> read_tsv(const std::string& name) {
    std::vector<std::vector<std::string>> rows;
    // A file that cannot be opened makes the first getline fail, so the loop never runs and the
    // result is empty.
    std::ifstream in(TABLES_DIR + "/" + name);
    std::string line;
    bool header_seen = false;
    while (std::getline(in, line)) {
        // Dropping these lines before the header check lets comments stand above the column names.
        if (line.empty() || line[0] == '#') continue;
        if (!header_seen) {
            header_seen = true;
            continue;
        }
        std::vector<std::string> fields;
        std::stringstream split(line);
        // A line that ends in a tab yields no last empty field, so a row can be shorter than its
        // columns.
        std::string field;
        while (std::getline(split, field, '\t')) fields.push_back(field);
        rows.push_back(fields);
    }
    return rows;
}

// Splits a comma-separated list, "3,7,15" giving {3, 7, 15}. An empty list gives no values, and an
// item without a number makes stoi throw.
std::vector<int> numbers(const std::string& list) {
    std::vector<int> values;
    std::stringstream split(list);
    std::string item;
    while (std::getline(split, item, ',')) values.push_back(std::stoi(item));
    return values;
}

// This has to be a macro: GTEST_SKIP returns from the function it stands in, so inside a helper it
// would leave the helper and not the test.
#define REQUIRE_TABLE(rows, name) \
    if ((rows).empty()) GTEST_SKIP() << name << " not found in " << TABLES_DIR

// Each scale factor is 2^(1 - index/3) to double precision; Table B.1's
// 14-decimal figures agree; index 63 continues the formula.
TEST(Layer12Tables, ScalefactorsFollowTableB1AndTheFormula) {
    for (int index = 0; index < 64; ++index) {
        const long double exact = std::exp2l((3.0L - index) / 3.0L);
        // The tolerance is the value times 2^-52, which is at least one and less than two units in
        // the last place of a double.
        EXPECT_NEAR(double(layer12_scalefactor(index)), double(exact), std::ldexp(double(exact), -52)) << index;
    }
    // Indices that are multiples of 3 give whole powers of two, which a double holds exactly, so
    // equality is right here: (3 - 63) / 3 = -20.
    EXPECT_EQ(layer12_scalefactor(63), std::ldexp(1.0, -20));
    EXPECT_EQ(layer12_scalefactor(3), 1.0);
    const auto rows = read_tsv("layer12_scalefactors.tsv");
    REQUIRE_TABLE(rows, "layer12_scalefactors.tsv");
    ASSERT_EQ(rows.size(), 63u);
    for (const auto& row : rows) {
        // The 14-decimal figures are rounded half up (2^-15 = ...578125 shows as ...57813).
        EXPECT_NEAR(layer12_scalefactor(std::stoi(row[0])), std::stod(row[1]), 0.501e-14) << row[0];
    }
}

// Table B.4: bits per code b = ceil(log2 n), C = 2^b / n, grouping and codeword bits.
TEST(Layer12Tables, QuantizationClassesFollowTableB4) {
    const auto rows = read_tsv("layer2_quantization_classes.tsv");
    REQUIRE_TABLE(rows, "layer2_quantization_classes.tsv");
    ASSERT_EQ(rows.size(), size_t(LAYER2_CLASS_COUNT));
    for (const auto& row : rows) {
        const int steps = std::stoi(row[0]);
        const QuantizationClass& c = layer2_class_of_steps(steps);
        // Stops on a lookup that returned another class, since the checks below would then compare
        // the wrong row.
        ASSERT_EQ(c.steps, steps);
        // The file writes C as an unreduced fraction: 3 steps need 2 bits, hence "4/3".
        EXPECT_EQ(row[1], std::to_string(1 << c.code_bits) + "/" + std::to_string(steps)) << "C of " << steps;
        EXPECT_EQ(c.codeword_bits != 0, row[3] == "yes") << steps;
        // Multiplying first keeps the integer division exact: a grouped codeword of 5 bits for 3
        // samples gives 3 * 5 / 3 = 5, while 3 bits for one sample give 9.
        EXPECT_EQ(bits_of_three_samples(c), 3 * std::stoi(row[5]) / std::stoi(row[4])) << steps;
    }
}

// Layer I: allocation a gives a + 1 bits and 2^(a + 1) - 1 steps.
TEST(Layer12Tables, Layer1ClassesByAllocation) {
    EXPECT_EQ(layer1_class(0).steps, 0);
    for (int a = 1; a <= 14; ++a) {
        EXPECT_EQ(layer1_class(a).steps, (1 << (a + 1)) - 1);
        EXPECT_EQ(layer1_class(a).code_bits, a + 1);
        EXPECT_EQ(layer1_class(a).codeword_bits, 0);
    }
}

// Every row of Tables B.2a-d and the LSF table: nbal and the classes each
// allocation value selects.
TEST(Layer12Tables, AllocationTablesFollowTheStandard) {
    const auto rows = read_tsv("layer2_allocation.tsv");
    REQUIRE_TABLE(rows, "layer2_allocation.tsv");
    int rows_per_table[LAYER2_TABLE_COUNT] = {};
    for (const auto& row : rows) {
        int id = 0;
        while (id < LAYER2_TABLE_COUNT && layer2_allocation_table(Layer2TableId(id)).name != row[0]) ++id;
        // An unknown name leaves id at LAYER2_TABLE_COUNT, which must not reach the table lookup
        // below.
        ASSERT_LT(id, LAYER2_TABLE_COUNT) << row[0];
        const AllocationTable& table = layer2_allocation_table(Layer2TableId(id));
        const int sb = std::stoi(row[1]);
        ASSERT_LT(sb, table.sblimit) << row[0];
        const AllocationRow& allocation = *table.rows[sb];
        EXPECT_EQ(allocation.nbal, std::stoi(row[2])) << row[0] << " subband " << sb;
        const std::vector<int> steps = numbers(row[3]);
        // Allocation 0 means no samples, so nbal bits select 2^nbal - 1 classes: 15 for 4 bits, 3
        // for 2 bits. List entry a therefore belongs to allocation a + 1.
        ASSERT_EQ(steps.size(), size_t((1 << allocation.nbal) - 1)) << row[0] << " subband " << sb;
        for (size_t a = 0; a < steps.size(); ++a) {
            EXPECT_EQ(allocation.steps[a], steps[a]) << row[0] << " subband " << sb << " allocation " << a + 1;
            EXPECT_EQ(layer2_class_of_steps(allocation.steps[a]).steps, steps[a]);
        }
        ++rows_per_table[id];
    }
    // The loop above sees just the subbands the file lists, so the counts are compared to notice
    // missing rows.
    for (int id = 0; id < LAYER2_TABLE_COUNT; ++id) {
        EXPECT_EQ(rows_per_table[id], layer2_allocation_table(Layer2TableId(id)).sblimit);
    }
}

// Returning std::string makes the comparisons with the expected names go by text and not by
// pointer.
std::string table_name(const FrameHeader& h) { return layer2_allocation_table(layer2_table_id(h)).name; }

// Every allowed MPEG-1 pair of bit rate and mode, and every MPEG-2 one, as
// layer2_table_selection.tsv gives them (free format included).
TEST(Layer12Tables, TableSelectionFollowsTheSelectionTable) {
    const auto rows = read_tsv("layer2_table_selection.tsv");
    REQUIRE_TABLE(rows, "layer2_table_selection.tsv");
    const int mpeg1_kbps[15] = {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384};
    const int mpeg1_rates[3] = {44100, 48000, 32000};
    const int mpeg2_rates[3] = {22050, 24000, 16000};
    int checked = 0;
    for (int lsf = 0; lsf < 2; ++lsf) {
        for (int fs = 0; fs < 3; ++fs) {
            const std::string rate = std::to_string(lsf ? mpeg2_rates[fs] : mpeg1_rates[fs]);
            for (int index = 0; index < 15; ++index) {
                for (int mode = 0; mode < 4; ++mode) {
                    const FrameHeader header = layer12_header(2, lsf, fs + 3 * lsf, index, mode);
                    // The array holds MPEG-1 rates. For MPEG-2 the kbps below is not the real
                    // rate, but it has no effect there, as lsf alone decides both allowed and key.
                    if (!lsf) {
                        EXPECT_EQ(bitrate_kbps(header), mpeg1_kbps[index]);
                    }
                    const int kbps = mpeg1_kbps[index];
                    const int per_channel = mode == 3 ? kbps : kbps / 2;
                    // ISO/IEC 11172-3: single channel up to 192, two channels from 64 kbit/s but not 80.
                    const bool allowed = index == 0 || lsf || (mode == 3 ? kbps <= 192 : kbps >= 64 && kbps != 80);
                    if (!allowed) continue;
                    // MPEG-1 rows are keyed by rate per channel, so stereo at 192 kbit/s looks up
                    // "96".
                    const std::string key = lsf ? "any" : index == 0 ? "free" : std::to_string(per_channel);
                    std::string expected;
                    for (const auto& row : rows) {
                        if (row[0] == (lsf ? "2" : "1") && row[1] == rate && row[2] == key) expected = row[3];
                    }
                    ASSERT_FALSE(expected.empty()) << rate << " Hz, " << key;
                    EXPECT_EQ(table_name(header), expected)
                        << rate << " Hz, bitrate_index " << index << ", mode " << mode;
                    ++checked;
                }
            }
        }
    }
    // Guards against the filter dropping combinations unnoticed: MPEG-2 gives 180, and MPEG-1
    // gives 44 per sampling rate (4 free format, 10 mono, 3 modes of 10 rates), 312 in all.
    EXPECT_EQ(checked, 3 * 4 * 15 + 3 * (4 + 10 + 3 * 10));
}

// Named cases, the forbidden pairs among them: their rate per channel is
// clamped into 32..192 kbit/s.
TEST(Layer12Tables, TableSelectionCases) {
    struct Case {
        const char* name;
        int low_sample_rate;
        int sample_rate_index;
        int bitrate_index;
        int mode;
        const char* table;
    };
    // These run without the reference files and cover pairs the test above filters out. For
    // instance, 32 kbit/s stereo is 16 per channel, raised to 32, hence B.2c at 44.1 kHz.
    const Case cases[] = {
        {"48 kHz mono 32", 0, 1, 1, 3, "B.2c"},
        {"44.1 kHz mono 48", 0, 0, 2, 3, "B.2c"},
        {"32 kHz mono 48", 0, 2, 2, 3, "B.2d"},
        {"44.1 kHz mono 56", 0, 0, 3, 3, "B.2a"},
        {"32 kHz stereo 160 (80 per channel)", 0, 2, 9, 0, "B.2a"},
        {"44.1 kHz stereo 192 (96 per channel)", 0, 0, 10, 0, "B.2b"},
        {"48 kHz joint stereo 192", 0, 1, 10, 1, "B.2a"},
        {"32 kHz dual channel 384", 0, 2, 14, 2, "B.2b"},
        {"free format 48 kHz stereo", 0, 1, 0, 0, "B.2a"},
        {"free format 44.1 kHz mono", 0, 0, 0, 3, "B.2b"},
        {"free format 32 kHz joint stereo", 0, 2, 0, 1, "B.2b"},
        {"forbidden: 44.1 kHz stereo 32 (16 per channel)", 0, 0, 1, 0, "B.2c"},
        {"forbidden: 32 kHz stereo 56 (28 per channel)", 0, 2, 3, 0, "B.2d"},
        {"forbidden: 48 kHz stereo 80 (40 per channel)", 0, 1, 5, 2, "B.2c"},
        {"forbidden: 44.1 kHz mono 224", 0, 0, 11, 3, "B.2b"},
        {"forbidden: 48 kHz mono 384", 0, 1, 14, 3, "B.2a"},
        {"forbidden: 32 kHz mono 320", 0, 2, 13, 3, "B.2b"},
        {"MPEG-2 24 kHz mono 8", 1, 4, 1, 3, "LSF"},
        {"MPEG-2 16 kHz stereo 160", 1, 5, 14, 0, "LSF"},
        {"MPEG-2 22.05 kHz free format", 1, 3, 0, 1, "LSF"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(table_name(layer12_header(2, c.low_sample_rate, c.sample_rate_index, c.bitrate_index, c.mode)), c.table)
            << c.name;
    }
}

// In mode 1 the bound is 4 * (mode_extension + 1), capped at sblimit: extension 2 gives 12, but 8
// when sblimit is 8. In the other modes tested the extension is ignored and the bound equals
// sblimit.
TEST(Layer12Tables, JointStereoBound) {
    struct Case {
        int mode;
        int mode_extension;
        int sblimit;
        int bound;
    };
    const Case cases[] = {
        {1, 0, 32, 4},  {1, 1, 32, 8},  {1, 2, 32, 12}, {1, 3, 32, 16}, {1, 3, 27, 16}, {1, 1, 8, 8},
        {1, 2, 8, 8},   {1, 3, 12, 12}, {1, 1, 12, 8},  {0, 0, 30, 30}, {2, 1, 27, 27}, {0, 3, 32, 32},
    };
    for (const Case& c : cases) {
        FrameHeader h{};
        h.mode = c.mode;
        h.mode_extension = c.mode_extension;
        // Single channel is left out of the cases; the frame builder's bound() likewise calls
        // joint_stereo_bound for two channels only.
        h.channels = 2;
        EXPECT_EQ(joint_stereo_bound(h, c.sblimit), c.bound)
            << "mode " << c.mode << ", mode_extension " << c.mode_extension << ", sblimit " << c.sblimit;
    }
}

}  // namespace
