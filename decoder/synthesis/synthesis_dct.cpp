#include "decoder/synthesis/synthesis_dct.hpp"

#include "decoder/synthesis/synthesis_tables.hpp"

namespace {

// Sum into the lower position, scaled difference into the upper one. The
// difference and its product are formed in double precision and rounded once.
inline void butterfly(float* dst, const float* src, int low, int high, float factor) {
    const double u = src[low];
    const double w = src[high];
    dst[low] = static_cast<float>(u + w);
    dst[high] = static_cast<float>((u - w) * factor);
}

// Odd-numbered blocks of stages 2 to 5 take the difference the other way
// round, which folds the sign changes of Lee's recursion into the butterflies.
inline void butterfly_reversed(float* dst, const float* src, int low, int high, float factor) {
    const double u = src[low];
    const double w = src[high];
    dst[low] = static_cast<float>(u + w);
    dst[high] = static_cast<float>((w - u) * factor);
}

// Post-additions of the upper half of the block of 8 starting at t.
inline void combine_upper_half_of_8(float* a, int t) {
    a[t] += a[t + 2];
    a[t + 2] += a[t + 1];
    a[t + 1] += a[t + 3];
}

// Post-additions of the upper half of the block of 16 starting at t, along
// the bit-reversed order of its positions; each position adds its successor
// before that successor is updated itself.
inline void combine_upper_half_of_16(float* a, int t) {
    a[t] += a[t + 4];
    a[t + 4] += a[t + 2];
    a[t + 2] += a[t + 6];
    a[t + 6] += a[t + 1];
    a[t + 1] += a[t + 5];
    a[t + 5] += a[t + 3];
    a[t + 3] += a[t + 7];
}

}  // namespace

// y[k] = sum over n of x[n] cos((2n + 1) k pi / 64), by Lee's factorisation:
// five butterfly stages, then post-additions that leave y[k] at the position
// whose five bits reverse those of k.
void synthesis_dct(float* first_out, float* second_out, const float* slot_values) {
    const float* c1 = dct_stage1_cosines;
    const float* c2 = dct_stage2_cosines;
    const float* c3 = dct_stage3_cosines;
    const float* c4 = dct_stage4_cosines;
    const float* c5 = dct_stage5_cosines;
    float a[32];
    float b[32];

    // Stage 1: one block of 32.
    butterfly(a, slot_values, 0, 31, c1[0]); butterfly(a, slot_values, 1, 30, c1[1]);
    butterfly(a, slot_values, 2, 29, c1[2]); butterfly(a, slot_values, 3, 28, c1[3]);
    butterfly(a, slot_values, 4, 27, c1[4]); butterfly(a, slot_values, 5, 26, c1[5]);
    butterfly(a, slot_values, 6, 25, c1[6]); butterfly(a, slot_values, 7, 24, c1[7]);
    butterfly(a, slot_values, 8, 23, c1[8]); butterfly(a, slot_values, 9, 22, c1[9]);
    butterfly(a, slot_values, 10, 21, c1[10]); butterfly(a, slot_values, 11, 20, c1[11]);
    butterfly(a, slot_values, 12, 19, c1[12]); butterfly(a, slot_values, 13, 18, c1[13]);
    butterfly(a, slot_values, 14, 17, c1[14]); butterfly(a, slot_values, 15, 16, c1[15]);
    // Stage 2: two blocks of 16.
    butterfly(b, a, 0, 15, c2[0]); butterfly(b, a, 1, 14, c2[1]); butterfly(b, a, 2, 13, c2[2]);
    butterfly(b, a, 3, 12, c2[3]); butterfly(b, a, 4, 11, c2[4]); butterfly(b, a, 5, 10, c2[5]);
    butterfly(b, a, 6, 9, c2[6]); butterfly(b, a, 7, 8, c2[7]);
    butterfly_reversed(b, a, 16, 31, c2[0]); butterfly_reversed(b, a, 17, 30, c2[1]);
    butterfly_reversed(b, a, 18, 29, c2[2]); butterfly_reversed(b, a, 19, 28, c2[3]);
    butterfly_reversed(b, a, 20, 27, c2[4]); butterfly_reversed(b, a, 21, 26, c2[5]);
    butterfly_reversed(b, a, 22, 25, c2[6]); butterfly_reversed(b, a, 23, 24, c2[7]);
    // Stage 3: four blocks of 8.
    butterfly(a, b, 0, 7, c3[0]); butterfly(a, b, 1, 6, c3[1]); butterfly(a, b, 2, 5, c3[2]);
    butterfly(a, b, 3, 4, c3[3]);
    butterfly_reversed(a, b, 8, 15, c3[0]); butterfly_reversed(a, b, 9, 14, c3[1]);
    butterfly_reversed(a, b, 10, 13, c3[2]); butterfly_reversed(a, b, 11, 12, c3[3]);
    butterfly(a, b, 16, 23, c3[0]); butterfly(a, b, 17, 22, c3[1]); butterfly(a, b, 18, 21, c3[2]);
    butterfly(a, b, 19, 20, c3[3]);
    butterfly_reversed(a, b, 24, 31, c3[0]); butterfly_reversed(a, b, 25, 30, c3[1]);
    butterfly_reversed(a, b, 26, 29, c3[2]); butterfly_reversed(a, b, 27, 28, c3[3]);
    // Stage 4: eight blocks of 4.
    butterfly(b, a, 0, 3, c4[0]); butterfly(b, a, 1, 2, c4[1]);
    butterfly_reversed(b, a, 4, 7, c4[0]); butterfly_reversed(b, a, 5, 6, c4[1]);
    butterfly(b, a, 8, 11, c4[0]); butterfly(b, a, 9, 10, c4[1]);
    butterfly_reversed(b, a, 12, 15, c4[0]); butterfly_reversed(b, a, 13, 14, c4[1]);
    butterfly(b, a, 16, 19, c4[0]); butterfly(b, a, 17, 18, c4[1]);
    butterfly_reversed(b, a, 20, 23, c4[0]); butterfly_reversed(b, a, 21, 22, c4[1]);
    butterfly(b, a, 24, 27, c4[0]); butterfly(b, a, 25, 26, c4[1]);
    butterfly_reversed(b, a, 28, 31, c4[0]); butterfly_reversed(b, a, 29, 30, c4[1]);
    // Stage 5: sixteen blocks of 2.
    butterfly(a, b, 0, 1, c5[0]); butterfly_reversed(a, b, 2, 3, c5[0]);
    butterfly(a, b, 4, 5, c5[0]); butterfly_reversed(a, b, 6, 7, c5[0]);
    butterfly(a, b, 8, 9, c5[0]); butterfly_reversed(a, b, 10, 11, c5[0]);
    butterfly(a, b, 12, 13, c5[0]); butterfly_reversed(a, b, 14, 15, c5[0]);
    butterfly(a, b, 16, 17, c5[0]); butterfly_reversed(a, b, 18, 19, c5[0]);
    butterfly(a, b, 20, 21, c5[0]); butterfly_reversed(a, b, 22, 23, c5[0]);
    butterfly(a, b, 24, 25, c5[0]); butterfly_reversed(a, b, 26, 27, c5[0]);
    butterfly(a, b, 28, 29, c5[0]); butterfly_reversed(a, b, 30, 31, c5[0]);

    // Post-additions within every block of 4, then the upper halves of the
    // blocks of 8, of 16 and of the whole array.
    a[2] += a[3]; a[6] += a[7]; a[10] += a[11]; a[14] += a[15];
    a[18] += a[19]; a[22] += a[23]; a[26] += a[27]; a[30] += a[31];
    combine_upper_half_of_8(a, 4);
    combine_upper_half_of_8(a, 12);
    combine_upper_half_of_8(a, 20);
    combine_upper_half_of_8(a, 28);
    combine_upper_half_of_16(a, 8);
    combine_upper_half_of_16(a, 24);
    a[16] += a[24]; a[24] += a[20]; a[20] += a[28]; a[28] += a[18];
    a[18] += a[26]; a[26] += a[22]; a[22] += a[30]; a[30] += a[17];
    a[17] += a[25]; a[25] += a[21]; a[21] += a[29]; a[29] += a[19];
    a[19] += a[27]; a[27] += a[23]; a[23] += a[31];

    // One value per block of 16 of the history rings: y[16] down to y[0]
    // into the first destination, y[16] up to y[31] into the second.
    first_out[0] = second_out[0] = a[1];
    first_out[1] = a[30]; second_out[1] = a[17];
    first_out[2] = a[14]; second_out[2] = a[9];
    first_out[3] = a[22]; second_out[3] = a[25];
    first_out[4] = a[6]; second_out[4] = a[5];
    first_out[5] = a[26]; second_out[5] = a[21];
    first_out[6] = a[10]; second_out[6] = a[13];
    first_out[7] = a[18]; second_out[7] = a[29];
    first_out[8] = a[2]; second_out[8] = a[3];
    first_out[9] = a[28]; second_out[9] = a[19];
    first_out[10] = a[12]; second_out[10] = a[11];
    first_out[11] = a[20]; second_out[11] = a[27];
    first_out[12] = a[4]; second_out[12] = a[7];
    first_out[13] = a[24]; second_out[13] = a[23];
    first_out[14] = a[8]; second_out[14] = a[15];
    first_out[15] = a[16]; second_out[15] = a[31];
    first_out[16] = a[0];
}
