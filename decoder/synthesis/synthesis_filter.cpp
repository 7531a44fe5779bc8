// The window sums of the synthesis filter, several time slots side by side,
// and the path of a granule (18 time slots), or of a Layer I frame (12),
// through DCT, window sums and PCM output.
//
// Output sample j of time slot t is the standard's sum over k = 0..15 of
// D[32k + j] U[32k + j], where U takes the V vector of slot t - k: for even k
// V[j], for odd k V[32 + j]. V is the DCT y of its slot read with signs:
// V[n] = y[16 + n] (n <= 16), -y[48 - n] (17 <= n <= 47), -y[n - 48] (n >= 48),
// with y[32] = 0. synth_window holds 32768 D with those signs, so every term
// is a product of a window entry and a DCT value of the history line m:
//   even k: m = 16 + j (j < 16), 48 - j (j > 16); j = 16 has no even terms;
//   odd k:  m = 16 - j (j < 16), j - 16 (j >= 16).
// Lanes are time slots: lane t of a term reads line m at slot t - k, so the
// terms of a batch of slots are consecutive entries of one line. Each sum
// adds its terms in the same order on every target.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "decoder/synthesis/synthesis_filter.cpp"
#include <hwy/foreach_target.h>  // must come before highway.h
#include <hwy/highway.h>

#include <cstring>
#include <utility>

#include "decoder/synthesis/pcm_output.hpp"
#include "decoder/synthesis/synthesis_dct.hpp"
#include "decoder/synthesis/synthesis_filter.hpp"
#include "decoder/synthesis/synthesis_tables.hpp"
#include "decoder/synthesis/time_slot_batches.hpp"
#include "decoder/vector/kernel_ops-inl.hpp"
#include "decoder/vector/vector_dispatch.hpp"

HWY_BEFORE_NAMESPACE();
namespace mp3_simd {
namespace HWY_NAMESPACE {

// History line of term k of output sample j (for the even terms of sample
// 16 that is y[32] = 0, which is not stored: that sample leaves them out).
constexpr int history_line(int j, int k) {
    if (k % 2 == 0) return j < 16 ? 16 + j : 48 - j;
    return j < 16 ? 16 - j : j - 16;
}

// Where term k of output sample j reads slot 0 of the granule: line
// history_line(j, k), k slots back.
struct TermOffsets {
    int of[32][16];
};
constexpr TermOffsets term_offsets() {
    TermOffsets offsets{};
    for (int j = 0; j < 32; ++j) {
        for (int k = 0; k < 16; ++k) offsets.of[j][k] = SYNTH_LINE * history_line(j, k) + SYNTH_PAST_SLOTS - k;
    }
    return offsets;
}
constexpr TermOffsets TERM_OFFSETS = term_offsets();

// The order in which a sum adds its terms k: from the window's ends towards
// its middle, where the coefficients are largest, so that the small terms
// are added while the sum is still small. Sample 16 has only the terms of
// odd k.
constexpr int TERM_ORDER[16] = {0, 15, 1, 14, 2, 13, 3, 12, 4, 11, 5, 10, 6, 9, 7, 8};
constexpr int ODD_TERM_ORDER[8] = {1, 15, 3, 13, 5, 11, 7, 9};

// The history lines and window sums of the CHANNELS channels of a run.
template <size_t CHANNELS>
struct ChannelRuns {
    float (*history[CHANNELS])[SYNTH_LINE];
    float* sums[CHANNELS];
};

// The sum of output sample J over a batch of slots from `slots` on: TERMS
// terms, each a coefficient (taps[i] for term order[i]) times the history.
template <int J, int TERMS, class D, class V>
HWY_INLINE V sum_of_batch(D d, const V* taps, const int* order, const float* slots) {
    V sum = hn::Mul(taps[0], hn::LoadU(d, slots + TERM_OFFSETS.of[J][order[0]]));
    for (int i = 1; i < TERMS; ++i) {
        sum = hn::Add(sum, hn::Mul(taps[i], hn::LoadU(d, slots + TERM_OFFSETS.of[J][order[i]])));
    }
    return sum;
}

// The sums of output sample J over the SLOTS slots of a run, in every
// channel. J is a template argument so that every term's place in the
// history is a constant. The channels share the window: its coefficients
// are set once for the batches of slots of all.
template <size_t SLOTS, size_t CHANNELS, int J>
HWY_INLINE void sums_of_sample(const ChannelRuns<CHANNELS>& runs) {
    constexpr int TERMS = J == 16 ? 8 : 16;
    const int* order = J == 16 ? ODD_TERM_ORDER : TERM_ORDER;
    const hn::CappedTag<float, max_slot_lanes<SLOTS>()> d;
    using V = hn::Vec<decltype(d)>;
    constexpr size_t LANES = hn::MaxLanes(d);
    V taps[TERMS];
    for (int i = 0; i < TERMS; ++i) taps[i] = hn::Set(d, synth_window[J][order[i]]);
    if constexpr (LANES >= 8) {
        // At most three batches a channel (see for_each_slot_batch_of),
        // unrolled, so that every load has a constant place.
        constexpr size_t BATCHES = (SLOTS + LANES - 1) / LANES;
#pragma GCC unroll 6
        for (size_t run = 0; run < CHANNELS * BATCHES; ++run) {
            const size_t b = run % BATCHES;
            const size_t batch = b + 1 < BATCHES ? b * LANES : SLOTS - LANES;
            const V sum = sum_of_batch<J, TERMS>(d, taps, order, runs.history[run / BATCHES][0] + batch);
            hn::StoreU(sum, d, runs.sums[run / BATCHES] + SLOTS * J + batch);
        }
    } else {
        // Five batches of four lanes, unrolled, would crowd the instruction
        // cache.
        for (size_t c = 0; c < CHANNELS; ++c) {
            for (size_t first = 0;; first += LANES) {
                const size_t batch = first + LANES > SLOTS ? SLOTS - LANES : first;  // see for_each_slot_batch_of
                const V sum = sum_of_batch<J, TERMS>(d, taps, order, runs.history[c][0] + batch);
                hn::StoreU(sum, d, runs.sums[c] + SLOTS * J + batch);
                if (batch + LANES == SLOTS) break;
            }
        }
    }
}

template <size_t SLOTS, size_t CHANNELS, int... J>
HWY_INLINE void sums_of_samples(const ChannelRuns<CHANNELS>& runs, std::integer_sequence<int, J...>) {
    (sums_of_sample<SLOTS, CHANNELS, J>(runs), ...);
}

// Output sample j of time slot t into sums[SLOTS j + t], then the last
// SYNTH_PAST_SLOTS slots of every history line to its front, ready for the
// next run. After 12 slots the lines' parts overlap.
template <size_t SLOTS, size_t CHANNELS>
HWY_INLINE void window_sums_of_run(const ChannelRuns<CHANNELS>& runs) {
    sums_of_samples<SLOTS>(runs, std::make_integer_sequence<int, 32>());
    for (size_t c = 0; c < CHANNELS; ++c) {
        for (int m = 0; m < 32; ++m) {
            float* line = runs.history[c][m];
            if constexpr (SLOTS >= SYNTH_PAST_SLOTS) {
                std::memcpy(line, line + SLOTS, SYNTH_PAST_SLOTS * sizeof(float));
            } else {
                std::memmove(line, line + SLOTS, SYNTH_PAST_SLOTS * sizeof(float));
            }
        }
    }
}

// A right channel's history of null means a mono run.
template <size_t SLOTS>
HWY_INLINE void window_sums_of_channels(float (*left)[SYNTH_LINE], float (*right)[SYNTH_LINE], float* left_sums,
                                        float* right_sums) {
    if (right == nullptr) {
        window_sums_of_run<SLOTS, 1>({{left}, {left_sums}});
    } else {
        window_sums_of_run<SLOTS, 2>({{left, right}, {left_sums, right_sums}});
    }
}

void WindowSums(float (*left)[SYNTH_LINE], float (*right)[SYNTH_LINE], float* left_sums, float* right_sums) {
    window_sums_of_channels<18>(left, right, left_sums, right_sums);
}

void WindowSums12(float (*left)[SYNTH_LINE], float (*right)[SYNTH_LINE], float* left_sums, float* right_sums) {
    window_sums_of_channels<12>(left, right, left_sums, right_sums);
}

}  // namespace HWY_NAMESPACE
}  // namespace mp3_simd
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace mp3_simd {
MP3_KERNEL_VERSIONS(WindowSums);
MP3_KERNEL_VERSIONS(WindowSums12);
}  // namespace mp3_simd

namespace {

// A run of 18 time slots (a granule) or of 12 (a Layer I frame).
int synthesize_run(DecoderState& ctx, int channels, int slots, unsigned char* pcm) {
    const bool granule = slots == 18;
    float sums[2][18 * 32];
    for (int ch = 0; ch < channels; ++ch) {
        (granule ? synthesis_dct : synthesis_dct_12_slots)(ctx.subband_samples[ch], ctx.synth_history[ch]);
    }
    const auto window_sums = granule ? current_version(mp3_simd::WindowSums_versions)
                                     : current_version(mp3_simd::WindowSums12_versions);
    window_sums(ctx.synth_history[0], channels == 2 ? ctx.synth_history[1] : nullptr, sums[0], sums[1]);
    const int clipped = write_samples(ctx, sums[0], channels == 2 ? sums[1] : nullptr, slots, pcm);
    ctx.totals.clipped_samples += clipped;
    return clipped;
}

}  // namespace

int synthesize_granule(DecoderState& ctx, int channels, unsigned char* pcm) {
    return synthesize_run(ctx, channels, 18, pcm);
}

int synthesize_12_slots(DecoderState& ctx, int channels, unsigned char* pcm) {
    return synthesize_run(ctx, channels, 12, pcm);
}
#endif
