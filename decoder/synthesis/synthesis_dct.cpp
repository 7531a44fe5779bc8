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
#include "decoder/vector/kernel_ops-inl.hpp"
#include "decoder/vector/vector_dispatch.hpp"

HWY_BEFORE_NAMESPACE();
namespace mp3_simd {
namespace HWY_NAMESPACE {

// The helpers take vectors of any lane count: the 18 slots of a granule run
// in batches of up to 16 lanes, the 12 of a Layer I frame in batches of up
// to 8 (max_slot_lanes).

// Sum into the lower position, scaled difference into the upper one. Odd
// blocks of stages 2 to 5 take the difference the other way round, which
// folds the sign changes of Lee's recursion into the butterflies.
template <class V>
HWY_INLINE void butterfly(V* dst, const V* src, int low, int high, float factor, bool reversed) {
    const V difference = reversed ? hn::Sub(src[high], src[low]) : hn::Sub(src[low], src[high]);
    dst[low] = hn::Add(src[low], src[high]);
    dst[high] = hn::Mul(difference, hn::Set(hn::DFromV<V>(), factor));
}

// Stage s (2..5) on one half of the values: blocks of 64 >> s values,
// position k of a block paired with position size - 1 - k. `first_reversed`
// tells whether the half's first block is an odd block of the whole array.
template <class V>
HWY_INLINE void butterfly_stage(V* dst, const V* src, int size, const float* factors, bool first_reversed) {
    for (int block = 0; block < 16 / size; ++block) {
        for (int k = 0; k < size / 2; ++k) {
            butterfly(dst, src, block * size + k, block * size + size - 1 - k, factors[k],
                      (block % 2 == 1) != first_reversed);
        }
    }
}

// Post-additions of the upper half of the block of 8 starting at t.
template <class V>
HWY_INLINE void combine_upper_half_of_8(V* a, int t) {
    a[t] = hn::Add(a[t], a[t + 2]);
    a[t + 2] = hn::Add(a[t + 2], a[t + 1]);
    a[t + 1] = hn::Add(a[t + 1], a[t + 3]);
}

// Post-additions along the bit-reversed order of positions: each position
// adds its successor before that successor is updated itself.
template <class V>
HWY_INLINE void combine_chain(V* a, const int* order, int count) {
    for (int i = 0; i + 1 < count; ++i) a[order[i]] = hn::Add(a[order[i]], a[order[i + 1]]);
}

constexpr int UPPER_HALF_OF_16[8] = {8, 12, 10, 14, 9, 13, 11, 15};
constexpr int BIT_REVERSED_16[16] = {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15};

// Stages 2 to 5 and the post-additions of one half of the array left by
// stage 1, then its outputs: the lower half (the sums) yields y[k] of even k
// at the positions whose four bits reverse those of k / 2, the upper half
// (the differences) y[k] of odd k at the positions whose four bits reverse
// those of (k - 1) / 2, after one more chain of post-additions along that
// order. The halves never mix, so each is finished before the other starts.
template <class V>
HWY_INLINE void finish_half(V* a, bool upper, size_t first_slot, float (*history)[SYNTH_LINE]) {
    const hn::DFromV<V> d;
    V b[16];
    butterfly_stage(b, a, 16, dct_stage2_cosines, upper);
    butterfly_stage(a, b, 8, dct_stage3_cosines, false);
    butterfly_stage(b, a, 4, dct_stage4_cosines, false);
    butterfly_stage(a, b, 2, dct_stage5_cosines, false);
    for (int t = 2; t < 16; t += 4) a[t] = hn::Add(a[t], a[t + 1]);
    for (int t = 4; t < 16; t += 8) combine_upper_half_of_8(a, t);
    combine_chain(a, UPPER_HALF_OF_16, 8);
    if (upper) combine_chain(a, BIT_REVERSED_16, 16);
    for (int i = 0; i < 16; ++i) {
        hn::StoreU(a[BIT_REVERSED_16[i]], d, history[2 * i + (upper ? 1 : 0)] + SYNTH_PAST_SLOTS + first_slot);
    }
}

// Stage 1 pairs subband n with 31 - n, which lie in groups g and 7 - g.
template <class D>
HWY_INLINE void dct_of_slots(D d, const float* subband_samples, size_t first_slot, float (*history)[SYNTH_LINE]) {
    using V = hn::Vec<D>;
    V sums[16];
    V differences[16];
    for (int group = 0; group < 4; ++group) {
        V low[4];
        V high[4];
        const float* slots = subband_samples + 4 * first_slot;
        hn::LoadInterleaved4(d, slots + SUBBAND_GROUP_VALUES * group, low[0], low[1], low[2], low[3]);
        hn::LoadInterleaved4(d, slots + SUBBAND_GROUP_VALUES * (7 - group), high[0], high[1], high[2], high[3]);
        for (int r = 0; r < 4; ++r) {
            const int n = 4 * group + r;
            sums[n] = hn::Add(low[r], high[3 - r]);
            differences[15 - n] = hn::Mul(hn::Sub(low[r], high[3 - r]), hn::Set(d, dct_stage1_cosines[n]));
        }
    }
    finish_half(sums, false, first_slot, history);
    finish_half(differences, true, first_slot, history);
}

template <size_t SLOTS>
HWY_INLINE void dct_of_run(const float* subband_samples, float (*history)[SYNTH_LINE]) {
    const hn::CappedTag<float, max_slot_lanes<SLOTS>()> d;
    for_each_slot_batch_of<SLOTS>(hn::Lanes(d),
                                  [&](size_t first_slot) { dct_of_slots(d, subband_samples, first_slot, history); });
}

void SynthesisDct(const float* subband_samples, float (*history)[SYNTH_LINE]) {
    dct_of_run<18>(subband_samples, history);
}

void SynthesisDct12(const float* subband_samples, float (*history)[SYNTH_LINE]) {
    dct_of_run<12>(subband_samples, history);
}

}  // namespace HWY_NAMESPACE
}  // namespace mp3_simd
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace mp3_simd {
MP3_KERNEL_VERSIONS(SynthesisDct);
MP3_KERNEL_VERSIONS(SynthesisDct12);
}  // namespace mp3_simd

void synthesis_dct(const float* subband_samples, float (*history)[SYNTH_LINE]) {
    current_version(mp3_simd::SynthesisDct_versions)(subband_samples, history);
}

void synthesis_dct_12_slots(const float* subband_samples, float (*history)[SYNTH_LINE]) {
    current_version(mp3_simd::SynthesisDct12_versions)(subband_samples, history);
}
#endif
