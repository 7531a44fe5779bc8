#include "decoder/layer12/layer12_tables.hpp"

#include "decoder/stream/frame_header.hpp"

namespace {

// 2^(-index/3) repeats its three mantissas, scaled by powers of two, which
// are exact: 2.0, 2^(2/3) and 2^(1/3), each the exact value rounded to double.
constexpr double SCALEFACTOR_MANTISSAS[3] = {0x1.0p+1, 0x1.965fea53d6e3dp+0, 0x1.428a2f98d728bp+0};

// The wrapper is needed because a function cannot return a bare array.
struct ScalefactorTable {
    double of[64];
};
// Splits each index into a mantissa and a count of halvings, so no rounding adds up. Index 4 takes
// mantissa 1 (about 1.5874) and one halving, giving about 0.7937 = 2 x 2^(-4/3).
constexpr ScalefactorTable scalefactor_table() {
    ScalefactorTable table{};
    for (int index = 0; index < 64; ++index) {
        double value = SCALEFACTOR_MANTISSAS[index % 3];
        for (int halvings = index / 3; halvings > 0; --halvings) value *= 0.5;
        table.of[index] = value;
    }
    return table;
}
constexpr ScalefactorTable SCALEFACTORS = scalefactor_table();

// Layer I: scale factor / steps for each code width b (steps 2^b - 1) and
// scale factor index, each the quotient as it is computed at run time (a
// division of doubles, rounded once).
struct Layer1FactorTable {
    double of[LAYER1_CODE_BITS_MAX + 1][64];
};
constexpr Layer1FactorTable layer1_factor_table() {
    Layer1FactorTable table{};
    for (int bits = 2; bits <= LAYER1_CODE_BITS_MAX; ++bits) {
        for (int index = 0; index < 64; ++index) table.of[bits][index] = SCALEFACTORS.of[index] / ((1 << bits) - 1);
    }
    return table;
}
constexpr Layer1FactorTable LAYER1_FACTORS = layer1_factor_table();

// The rows of the allocation tables; several tables share some.
// B.2a/B.2b subbands 0-2.
constexpr AllocationRow ROW_AB_LOW = {4, {3, 7, 15, 31, 63, 127, 255, 511, 1023, 2047, 4095, 8191, 16383, 32767, 65535}};
// B.2a/B.2b subbands 3-10.
constexpr AllocationRow ROW_AB_MID = {4, {3, 5, 7, 9, 15, 31, 63, 127, 255, 511, 1023, 2047, 4095, 8191, 65535}};
// B.2a/B.2b subbands 11-22.
constexpr AllocationRow ROW_AB_HIGH = {3, {3, 5, 7, 9, 15, 31, 65535}};
// B.2a subbands 23-26, B.2b subbands 23-29.
constexpr AllocationRow ROW_AB_TOP = {2, {3, 5, 65535}};
// B.2c/B.2d subbands 0-1.
constexpr AllocationRow ROW_CD_LOW = {4, {3, 5, 9, 15, 31, 63, 127, 255, 511, 1023, 2047, 4095, 8191, 16383, 32767}};
// B.2c subbands 2-7, B.2d subbands 2-11, LSF subbands 4-10.
constexpr AllocationRow ROW_CD_HIGH = {3, {3, 5, 9, 15, 31, 63, 127}};
// LSF subbands 0-3.
constexpr AllocationRow ROW_LSF_LOW = {4, {3, 5, 7, 9, 15, 31, 63, 127, 255, 511, 1023, 2047, 4095, 8191, 16383}};
// LSF subbands 11-29.
constexpr AllocationRow ROW_LSF_TOP = {2, {3, 5, 9}};

// The rows have static storage, so their addresses can be used in the constant tables below.
constexpr const AllocationRow* AB_LOW = &ROW_AB_LOW;
constexpr const AllocationRow* AB_MID = &ROW_AB_MID;
constexpr const AllocationRow* AB_HIGH = &ROW_AB_HIGH;
constexpr const AllocationRow* AB_TOP = &ROW_AB_TOP;
constexpr const AllocationRow* CD_LOW = &ROW_CD_LOW;
constexpr const AllocationRow* CD_HIGH = &ROW_CD_HIGH;
constexpr const AllocationRow* LSF_LOW = &ROW_LSF_LOW;
constexpr const AllocationRow* LSF_TOP = &ROW_LSF_TOP;

// The order must follow Layer2TableId, which indexes this array directly. Row pointers from
// sblimit on are null, so a reader of B.2c must stop after subband 7.
constexpr AllocationTable TABLES[LAYER2_TABLE_COUNT] = {
    {"B.2a", 27, {AB_LOW,  AB_LOW,  AB_LOW,  AB_MID,  AB_MID,  AB_MID,  AB_MID,  AB_MID,  AB_MID,  AB_MID,
                  AB_MID,  AB_HIGH, AB_HIGH, AB_HIGH, AB_HIGH, AB_HIGH, AB_HIGH, AB_HIGH, AB_HIGH, AB_HIGH,
                  AB_HIGH, AB_HIGH, AB_HIGH, AB_TOP,  AB_TOP,  AB_TOP,  AB_TOP}},
    {"B.2b", 30, {AB_LOW,  AB_LOW,  AB_LOW,  AB_MID,  AB_MID,  AB_MID,  AB_MID,  AB_MID,  AB_MID,  AB_MID,
                  AB_MID,  AB_HIGH, AB_HIGH, AB_HIGH, AB_HIGH, AB_HIGH, AB_HIGH, AB_HIGH, AB_HIGH, AB_HIGH,
                  AB_HIGH, AB_HIGH, AB_HIGH, AB_TOP,  AB_TOP,  AB_TOP,  AB_TOP,  AB_TOP,  AB_TOP,  AB_TOP}},
    {"B.2c", 8, {CD_LOW, CD_LOW, CD_HIGH, CD_HIGH, CD_HIGH, CD_HIGH, CD_HIGH, CD_HIGH}},
    {"B.2d", 12, {CD_LOW, CD_LOW, CD_HIGH, CD_HIGH, CD_HIGH, CD_HIGH, CD_HIGH, CD_HIGH, CD_HIGH, CD_HIGH,
                  CD_HIGH, CD_HIGH}},
    {"LSF", 30, {LSF_LOW, LSF_LOW, LSF_LOW, LSF_LOW, CD_HIGH, CD_HIGH, CD_HIGH, CD_HIGH, CD_HIGH, CD_HIGH,
                 CD_HIGH, LSF_TOP, LSF_TOP, LSF_TOP, LSF_TOP, LSF_TOP, LSF_TOP, LSF_TOP, LSF_TOP, LSF_TOP,
                 LSF_TOP, LSF_TOP, LSF_TOP, LSF_TOP, LSF_TOP, LSF_TOP, LSF_TOP, LSF_TOP, LSF_TOP, LSF_TOP}},
};

constexpr int SAMPLE_RATE_48000 = 1;   // sample_rate_index of MPEG-1
constexpr int SAMPLE_RATE_32000 = 2;

}  // namespace

// The mask keeps the lookup inside the 64 entries.
double layer12_scalefactor(int index) { return SCALEFACTORS.of[index & 63]; }

double layer1_sample_factor(int code_bits, int index) { return LAYER1_FACTORS.of[code_bits][index & 63]; }

// Table B.4: C = 2^b / n and D = (2^b - n + 1) / 2^b with b = code_bits; the
// grouped classes send ceil(log2 n^3) bits for three samples.
const QuantizationClass LAYER2_CLASSES[LAYER2_CLASS_COUNT] = {
    {3, 2, 5},      {5, 3, 7},      {7, 3, 0},       {9, 4, 10},      {15, 4, 0},     {31, 5, 0},
    {63, 6, 0},     {127, 7, 0},    {255, 8, 0},     {511, 9, 0},     {1023, 10, 0},  {2047, 11, 0},
    {4095, 12, 0},  {8191, 13, 0},  {16383, 14, 0},  {32767, 15, 0},  {65535, 16, 0},
};

const AllocationTable& layer2_allocation_table(Layer2TableId id) { return TABLES[id]; }

// Searches by step count, the key the allocation rows store. A count not in the list returns a
// class of 0 steps, which the sample code treats as a subband without samples.
const QuantizationClass& layer2_class_of_steps(int steps) {
    for (const QuantizationClass& c : LAYER2_CLASSES) {
        if (c.steps == steps) return c;
    }
    // Static, so the returned reference outlives the call.
    static const QuantizationClass none = {0, 0, 0};
    return none;
}

Layer2TableId layer2_table_id(const FrameHeader& header) {
    if (header.low_sample_rate) return TABLE_LSF;
    const int rate = header.sample_rate_index;
    const int kbps = bitrate_kbps(header);
    if (kbps == 0) return rate == SAMPLE_RATE_48000 ? TABLE_B2A : TABLE_B2B;  // free format
    int per_channel = header.channels == 1 ? kbps : kbps / 2;
    if (per_channel < 32) per_channel = 32;
    if (per_channel > 192) per_channel = 192;
    if (per_channel <= 48) return rate == SAMPLE_RATE_32000 ? TABLE_B2D : TABLE_B2C;
    if (per_channel <= 80) return TABLE_B2A;
    return rate == SAMPLE_RATE_48000 ? TABLE_B2A : TABLE_B2B;
}

int joint_stereo_bound(const FrameHeader& header, int sblimit) {
    if (header.mode != MP3_JOINT_STEREO) return sblimit;
    const int bound = 4 * (header.mode_extension + 1);
    // With B.2c (sblimit 8) and mode_extension 2, the bound of 12 is cut to 8 and no subband is
    // shared.
    return bound < sblimit ? bound : sblimit;
}
