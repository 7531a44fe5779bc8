// Constant tables of Layer I and Layer II decoding (ISO/IEC 11172-3 Annex B,
// ISO/IEC 13818-3 Annex B): scale factors, classes of quantization, the
// Layer II allocation tables and which of them a frame uses, and the
// joint-stereo bound.
#pragma once

#include "decoder/decoder_state.hpp"

// Scale factor of a 6-bit index, Table B.1: 2.0 x 2^(-index / 3), in double
// precision (exactly the value rounded once). Table B.1 ends at index 62; a
// conforming stream never sends 63, damaged input can: index 63 continues
// the formula, 2.0 x 2^(-63/3) = 2^-20, which leaves the subband all but
// silent.
double layer12_scalefactor(int index);

// The longest Layer I code: allocation 14.
constexpr int LAYER1_CODE_BITS_MAX = 15;

// layer12_scalefactor(index) / (2^code_bits - 1), the factor of a Layer I
// sample of `code_bits` bits (2 .. LAYER1_CODE_BITS_MAX), from a table.
double layer1_sample_factor(int code_bits, int index);

// A class of quantization: samples take one of `steps` levels (2v + 1 -
// steps) / steps, v = 0 .. steps - 1, each sent as a code of `code_bits`
// bits, or, for the grouped Layer II classes of 3, 5 and 9 steps, three
// consecutive samples as one codeword of `codeword_bits` bits.
struct QuantizationClass {
    int steps;           // 0: no samples are sent
    int code_bits;
    int codeword_bits;   // 0: not grouped
};

// Bits of three consecutive samples of a subband in this class.
inline int bits_of_three_samples(const QuantizationClass& c) {
    return c.codeword_bits != 0 ? c.codeword_bits : 3 * c.code_bits;
}

// The Layer II classes of Table B.4, by number of steps.
constexpr int LAYER2_CLASS_COUNT = 17;
extern const QuantizationClass LAYER2_CLASSES[LAYER2_CLASS_COUNT];

// Layer I: allocation 1..14 gives codes of allocation + 1 bits and
// 2^(allocation + 1) - 1 steps, never grouped; 0 sends no samples. (15 is
// forbidden and has no class.)
constexpr int LAYER1_FORBIDDEN_ALLOCATION = 15;
inline QuantizationClass layer1_class(int allocation) {
    if (allocation == 0) return QuantizationClass{0, 0, 0};
    return QuantizationClass{(2 << allocation) - 1, allocation + 1, 0};
}

// The Layer II allocation tables: Tables B.2a, B.2b, B.2c, B.2d of
// ISO/IEC 11172-3 and Table B.1 of ISO/IEC 13818-3.
enum Layer2TableId { TABLE_B2A, TABLE_B2B, TABLE_B2C, TABLE_B2D, TABLE_LSF, LAYER2_TABLE_COUNT };

// The possible quantizations of one subband: its allocation field has
// `nbal` bits; allocation value a = 1 .. 2^nbal - 1 selects the class of
// steps[a - 1] steps, 0 sends no samples.
struct AllocationRow {
    int nbal;
    unsigned short steps[15];
};

struct AllocationTable {
    const char* name;                 // as the standard names it: "B.2a" ... "LSF"
    int sblimit;                      // subbands 0 .. sblimit - 1 are coded
    const AllocationRow* rows[30];    // by subband
};

const AllocationTable& layer2_allocation_table(Layer2TableId id);

// The class of `steps` steps in Table B.4.
const QuantizationClass& layer2_class_of_steps(int steps);

// The table a Layer II frame uses. ISO/IEC 13818-3 (low_sample_rate): always
// its own. ISO/IEC 11172-3 by sampling frequency and bit rate per channel
// (the header's bitrate_kbps in single_channel mode, half of it in the
// other modes), as the headings of Tables B.2a-d give them; free format
// (bitrate_index 0) belongs to the headings of B.2a at 48 kHz and of B.2b
// at 44.1 and 32 kHz.
// The bit rate and mode pairs the standard forbids, whose rate per channel
// falls under no heading, take the table of the nearest heading: the rate
// per channel clamped into 32..192 kbit/s.
Layer2TableId layer2_table_id(const FrameHeader& header);

// The first subband whose allocation and samples both channels share: the
// joint-stereo bound 4, 8, 12, 16 by mode_extension in mode 1, capped at
// `sblimit`; `sblimit` (no shared subband) in the other modes.
int joint_stereo_bound(const FrameHeader& header, int sblimit);
