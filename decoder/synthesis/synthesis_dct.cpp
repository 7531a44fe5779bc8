// The 32-point DCT of the synthesis filter by Lee's factorisation, run on
// several time slots side by side: each vector lane is one time slot and
// performs exactly the operations a scalar DCT of that slot would, so every
// target computes the same values.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "decoder/synthesis/synthesis_dct.cpp"
#include <hwy/foreach_target.h>  // must come before highway.h
#include <hwy/highway.h>

#include "decoder/synthesis/synthesis_dct.hpp"
#include "decoder/synthesis/synthesis_tables.hpp"
#include "decoder/synthesis/time_slot_batches.hpp"

HWY_BEFORE_NAMESPACE();
namespace mp3_simd {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

using D = hn::CappedTag<float, MAX_SLOT_LANES>;
using V = hn::Vec<D>;

// Sum into the lower position, scaled difference into the upper one. Odd
// blocks of stages 2 to 5 take the difference the other way round, which
// folds the sign changes of Lee's recursion into the butterflies.
HWY_INLINE void butterfly(V* dst, const V* src, int low, int high, float factor, bool reversed) {
    const V difference = reversed ? hn::Sub(src[high], src[low]) : hn::Sub(src[low], src[high]);
    dst[low] = hn::Add(src[low], src[high]);
    dst[high] = hn::Mul(difference, hn::Set(D(), factor));
}

// Stage s (1..5) works on blocks of 64 >> s values; position k of a block
// pairs with position size - 1 - k.
HWY_INLINE void butterfly_stage(V* dst, const V* src, int size, const float* factors) {
    for (int block = 0; block < 32 / size; ++block) {
        for (int k = 0; k < size / 2; ++k) {
            butterfly(dst, src, block * size + k, block * size + size - 1 - k, factors[k], block % 2 == 1);
        }
    }
}

// Post-additions of the upper half of the block of 8 starting at t.
HWY_INLINE void combine_upper_half_of_8(V* a, int t) {
    a[t] = hn::Add(a[t], a[t + 2]);
    a[t + 2] = hn::Add(a[t + 2], a[t + 1]);
    a[t + 1] = hn::Add(a[t + 1], a[t + 3]);
}

// Post-additions along the bit-reversed order of positions: each position
// adds its successor before that successor is updated itself.
HWY_INLINE void combine_chain(V* a, const int* order, int count) {
    for (int i = 0; i + 1 < count; ++i) a[order[i]] = hn::Add(a[order[i]], a[order[i + 1]]);
}

constexpr int UPPER_HALF_OF_16[8] = {0, 4, 2, 6, 1, 5, 3, 7};
constexpr int UPPER_HALF_OF_32[16] = {16, 24, 20, 28, 18, 26, 22, 30, 17, 25, 21, 29, 19, 27, 23, 31};
// Where y[k] ends up: the position whose five bits reverse those of k.
constexpr int BIT_REVERSED[32] = {0, 16, 8, 24, 4, 20, 12, 28, 2, 18, 10, 26, 6, 22, 14, 30,
                                  1, 17, 9, 25, 5, 21, 13, 29, 3, 19, 11, 27, 7, 23, 15, 31};

// Five butterfly stages, then post-additions that leave y[k] at the position
// whose five bits reverse those of k.
HWY_INLINE void dct_of_slots(const float* subband_samples, size_t first_slot, float (*history)[SYNTH_LINE]) {
    const D d;
    V a[32];
    V b[32];
    for (int group = 0; group < 8; ++group) {
        hn::LoadInterleaved4(d, subband_samples + SUBBAND_GROUP_VALUES * group + 4 * first_slot, b[4 * group],
                             b[4 * group + 1], b[4 * group + 2], b[4 * group + 3]);
    }
    butterfly_stage(a, b, 32, dct_stage1_cosines);
    butterfly_stage(b, a, 16, dct_stage2_cosines);
    butterfly_stage(a, b, 8, dct_stage3_cosines);
    butterfly_stage(b, a, 4, dct_stage4_cosines);
    butterfly_stage(a, b, 2, dct_stage5_cosines);

    for (int t = 2; t < 32; t += 4) a[t] = hn::Add(a[t], a[t + 1]);
    for (int t = 4; t < 32; t += 8) combine_upper_half_of_8(a, t);
    for (int t = 8; t < 32; t += 16) {
        int order[8];
        for (int i = 0; i < 8; ++i) order[i] = t + UPPER_HALF_OF_16[i];
        combine_chain(a, order, 8);
    }
    combine_chain(a, UPPER_HALF_OF_32, 16);

    for (int k = 0; k < 32; ++k) hn::StoreU(a[BIT_REVERSED[k]], d, history[k] + SYNTH_PAST_SLOTS + first_slot);
}

void SynthesisDct(const float* subband_samples, float (*history)[SYNTH_LINE]) {
    for_each_slot_batch(hn::Lanes(D()), [&](size_t first_slot) { dct_of_slots(subband_samples, first_slot, history); });
}

}  // namespace HWY_NAMESPACE
}  // namespace mp3_simd
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace mp3_simd {
HWY_EXPORT(SynthesisDct);
}  // namespace mp3_simd

void synthesis_dct(const float* subband_samples, float (*history)[SYNTH_LINE]) {
    HWY_DYNAMIC_DISPATCH(mp3_simd::SynthesisDct)(subband_samples, history);
}
#endif
