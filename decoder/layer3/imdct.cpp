// How the kernels are factorised. The n-point IMDCT (n = 2M, M = 18 or 6)
//   x[i] = sum_k X[k] cos((2i + 1 + M) (2k + 1) pi / 2n),  k < M, i < n
// is a DCT-IV C[j] = sum_k X[k] cos((2j + 1) (2k + 1) pi / 4M) read at
// j = i + M/2, whose symmetries give every x[i] as +-C of one j < M.
// Multiplying by 2 cos((2j + 1) pi / 4M) turns the DCT-IV into a DCT-III of
// the neighbour sums Y[k] = X[k] + X[k - 1]:
//   D[j] = 2 cos((2j + 1) pi / 4M) C[j] = sum_k Y[k] cos((2j + 1) k pi / 2M),
// and the sign of that factor at j = i + M/2 cancels the sign of the
// symmetry, so v[i] = 2 cos((2i + 1 + M) pi / 2n) x[i] is exactly one D:
//   v[i] = D[i + M/2] for i < M/2, D[3M/2 - 1 - i] for i < 3M/2, D[i - 3M/2] above.
// The DCT-III splits into even k, a cosine transform of Y[2m], and odd k,
// which the same identity reduces to a cosine transform of
// Z[m] = Y[2m + 1] + Y[2m - 1] times the twiddle 0.5 / cos((2j + 1) pi / 2M):
//   D[j] = E[j] + O[j],  D[M - 1 - j] = E[j] - O[j],  j < M/2.
// The window tables divide the factor 2 cos(...) out again.
//
// The kernels run up to eight subbands side by side, one per vector lane,
// each lane performing exactly the operations of a scalar kernel, so that
// every target computes the same values. They read line k of the subbands
// from a transposed copy of the lines, and store each group of four lanes
// into its group of four of subband_sample_index. Outputs leave the kernels
// as soon as they are formed, which keeps few vectors alive.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "decoder/layer3/imdct.cpp"
#include <hwy/foreach_target.h>  // must come before highway.h
#include <hwy/highway.h>

#include "decoder/layer3/imdct.hpp"
#include "decoder/vector/kernel_ops-inl.hpp"
#include "decoder/vector/transpose-inl.hpp"
#include "decoder/vector/vector_dispatch.hpp"

HWY_BEFORE_NAMESPACE();
namespace mp3_simd {
namespace HWY_NAMESPACE {

using D = hn::CappedTag<float, 8>;
using V = hn::Vec<D>;

// Lanes beyond four belong to the next group of four subbands.
constexpr bool TWO_GROUPS = hn::MaxLanes(D()) > 4;

// e[j] = sum_{m=0..8} a[m] cos((2j + 1) m pi / 18), j = 0..8. Inputs of even
// and odd m are summed apart: e[8 - j] differs from e[j] only in the sign of
// the odd sum.
HWY_INLINE void cosine_transform_9(const V* a, V* e) {
    using hn::Add;
    using hn::Mul;
    using hn::Sub;
    const D d;
    const V c1 = hn::Set(d, imdct_cos9[1]), c2 = hn::Set(d, imdct_cos9[2]), c3 = hn::Set(d, imdct_cos9[3]);
    const V c4 = hn::Set(d, imdct_cos9[4]), c5 = hn::Set(d, imdct_cos9[5]), c6 = hn::Set(d, imdct_cos9[6]);
    const V c7 = hn::Set(d, imdct_cos9[7]), c8 = hn::Set(d, imdct_cos9[8]);

    const V even_base = Add(a[0], Mul(a[6], c6));
    const V even0 = Add(Add(Add(even_base, Mul(a[2], c2)), Mul(a[4], c4)), Mul(a[8], c8));
    const V even1 = Sub(Add(a[0], Mul(Sub(Sub(a[2], a[4]), a[8]), c6)), a[6]);
    const V even2 = Add(Sub(Sub(even_base, Mul(a[2], c8)), Mul(a[4], c2)), Mul(a[8], c4));
    const V even3 = Sub(Add(Sub(even_base, Mul(a[2], c4)), Mul(a[4], c8)), Mul(a[8], c2));

    const V odd0 = Add(Add(Add(Mul(a[1], c1), Mul(a[3], c3)), Mul(a[5], c5)), Mul(a[7], c7));
    const V odd1 = Mul(Sub(Sub(a[1], a[5]), a[7]), c3);
    const V odd2 = Add(Sub(Sub(Mul(a[1], c5), Mul(a[3], c3)), Mul(a[5], c7)), Mul(a[7], c1));
    const V odd3 = Sub(Add(Sub(Mul(a[1], c7), Mul(a[3], c3)), Mul(a[5], c1)), Mul(a[7], c5));

    e[0] = Add(even0, odd0);
    e[8] = Sub(even0, odd0);
    e[1] = Add(even1, odd1);
    e[7] = Sub(even1, odd1);
    e[2] = Add(even2, odd2);
    e[6] = Sub(even2, odd2);
    e[3] = Add(even3, odd3);
    e[5] = Sub(even3, odd3);
    e[4] = Add(Sub(Add(Sub(a[0], a[2]), a[4]), a[6]), a[8]);
}

// e[j] = sum_{m=0..2} a[m] cos((2j + 1) m pi / 6), j = 0..2.
HWY_INLINE void cosine_transform_3(const V* a, V* e) {
    const D d;
    const V base = hn::Add(a[0], hn::Mul(a[2], hn::Set(d, imdct_cos_pi_3)));
    const V odd = hn::Mul(a[1], hn::Set(d, imdct_cos_pi_6));
    e[0] = hn::Add(base, odd);
    e[1] = hn::Sub(a[0], a[2]);
    e[2] = hn::Sub(base, odd);
}

// Window entry k for the lanes; `lane_windows` already points at the first
// lane's parity.
HWY_INLINE V window_at(const float* lane_windows, int k) { return hn::LoadU(D(), lane_windows + 8 * k); }

// Time slot t of the lanes' subbands, `p` at subband_sample_index(first, 0).
// A vector of eight lanes spans two groups of four subbands, its slots are
// two halves 72 floats apart. (The fallback target's vectors have four
// lanes and no halves.)
#if HWY_TARGET == HWY_SCALAR
HWY_INLINE V load_slot(const float* p, int t) { return hn::LoadU(D(), p + 4 * t); }
HWY_INLINE void store_slot(V v, float* p, int t) { hn::StoreU(v, D(), p + 4 * t); }
#else
HWY_INLINE V load_slot(const float* p, int t) {
    if constexpr (TWO_GROUPS) {
        const hn::Half<D> dh;
        return hn::Combine(D(), hn::LoadU(dh, p + 4 * t + SUBBAND_GROUP_VALUES), hn::LoadU(dh, p + 4 * t));
    }
    return hn::LoadU(D(), p + 4 * t);
}

HWY_INLINE void store_slot(V v, float* p, int t) {
    if constexpr (TWO_GROUPS) {
        const hn::Half<D> dh;
        hn::StoreU(hn::LowerHalf(dh, v), dh, p + 4 * t);
        hn::StoreU(hn::UpperHalf(dh, v), dh, p + 4 * t + SUBBAND_GROUP_VALUES);
    } else {
        hn::StoreU(v, D(), p + 4 * t);
    }
}
#endif

// Where a kernel reads the previous halves and writes outputs and next
// halves; `prev` and `next` may be the same.
struct KernelPlaces {
    const float* prev;
    float* out;
    float* next;
};

// The DCT-III of the neighbour sums of the M inputs x[first + stride k]
// (M = 18, or 6 for a short window) in its halves: D[j] = sum[j] and
// D[M - 1 - j] = difference[j], j < M/2 (see the top of this file).
template <int M>
HWY_INLINE void dct_iii_halves(const V* x, int first, int stride, V* sum, V* difference) {
    constexpr int HALF = M / 2;
    V y[M];
    y[0] = x[first];
    for (int k = 1; k < M; ++k) y[k] = hn::Add(x[first + stride * k], x[first + stride * (k - 1)]);
    V even_in[HALF];
    V odd_in[HALF];
    even_in[0] = y[0];
    odd_in[0] = y[1];
    for (int m = 1; m < HALF; ++m) {
        even_in[m] = y[2 * m];
        odd_in[m] = hn::Add(y[2 * m + 1], y[2 * m - 1]);
    }
    V even[HALF];
    V odd[HALF];
    if constexpr (HALF == 9) {
        cosine_transform_9(even_in, even);
        cosine_transform_9(odd_in, odd);
    } else {
        cosine_transform_3(even_in, even);
        cosine_transform_3(odd_in, odd);
    }
    const float* twiddles = HALF == 9 ? imdct_twiddle36 : imdct_twiddle12;
    for (int j = 0; j < HALF; ++j) {
        const V o = hn::Mul(odd[j], hn::Set(D(), twiddles[j]));
        sum[j] = hn::Add(even[j], o);
        difference[j] = hn::Sub(even[j], o);
    }
}

// One long block: 18 outputs with the previous halves added, 18 next halves.
// The sum of j gives v[26 - j] and v[27 + j], the difference v[8 - j] and
// v[9 + j].
HWY_INLINE void long_block(const V* x, const float* lane_windows, const KernelPlaces& places) {
    V sum[9];
    V difference[9];
    dct_iii_halves<18>(x, 0, 1, sum, difference);
    for (int j = 0; j < 9; ++j) {
        for (const int t : {8 - j, 9 + j}) {
            const V out = hn::Add(hn::Mul(difference[j], window_at(lane_windows, t)), load_slot(places.prev, t));
            store_slot(out, places.out, t);
            store_slot(hn::Mul(sum[j], window_at(lane_windows, 18 + t)), places.next, t);
        }
    }
}

// Windowed output u[i] = v[i] window[i], i = 0..11, of short window w.
HWY_INLINE void short_window(const V* x, int w, const float* lane_windows, V* u) {
    V sum[3];
    V difference[3];
    dct_iii_halves<6>(x, w, 3, sum, difference);
    for (int j = 0; j < 3; ++j) {
        u[8 - j] = hn::Mul(sum[j], window_at(lane_windows, 8 - j));
        u[9 + j] = hn::Mul(sum[j], window_at(lane_windows, 9 + j));
        u[2 - j] = hn::Mul(difference[j], window_at(lane_windows, 2 - j));
        u[3 + j] = hn::Mul(difference[j], window_at(lane_windows, 3 + j));
    }
}

// One short block: the three windows overlap by half in the middle of the 36
// positions; window w covers positions 6 + 6w .. 17 + 6w, 0..5 and 30..35
// stay 0. Every previous half is read before the first next half is written.
HWY_INLINE void short_block(const V* x, const float* lane_windows, const KernelPlaces& places) {
    for (int t = 0; t < 6; ++t) store_slot(load_slot(places.prev, t), places.out, t);
    V first[12];
    short_window(x, 0, lane_windows, first);
    for (int t = 0; t < 6; ++t) store_slot(hn::Add(first[t], load_slot(places.prev, 6 + t)), places.out, 6 + t);
    V second[12];
    short_window(x, 1, lane_windows, second);
    for (int t = 0; t < 6; ++t) {
        const V out = hn::Add(hn::Add(first[6 + t], second[t]), load_slot(places.prev, 12 + t));
        store_slot(out, places.out, 12 + t);
    }
    V third[12];
    short_window(x, 2, lane_windows, third);
    for (int t = 0; t < 6; ++t) {
        store_slot(hn::Add(second[6 + t], third[t]), places.next, t);
        store_slot(third[6 + t], places.next, 6 + t);
        store_slot(hn::Zero(D()), places.next, 12 + t);
    }
}

HWY_INLINE void run_kernel(const V* x, int block_type, int parity, const KernelPlaces& places) {
    if (block_type == 2) {
        short_block(x, imdct_lane_windows[2] + parity, places);
    } else {
        long_block(x, imdct_lane_windows[block_type] + parity, places);
    }
}

// The subbands from `first` on, as many as the vector has lanes; line k of
// subband s at columns[32 k + s].
HWY_INLINE void transform_lanes(const float* columns, int first, const GranuleInfo& granule, float* overlap,
                                 float* subband_samples) {
    const D d;
    V x[18];
    for (int k = 0; k < 18; ++k) x[k] = hn::LoadU(d, columns + 32 * k + first);

    const int position = subband_sample_index(first, 0);
    const int parity = first & 1;
    const KernelPlaces places{overlap + position, subband_samples + position, overlap + position};
    if (!granule.mixed_block_flag || first >= 2) {
        run_kernel(x, granule.block_type, parity, places);
        return;
    }
    // The two long subbands of a mixed block always take the normal window:
    // their lanes are computed apart, before the others overwrite the
    // previous halves, and copied over the others' results.
    float long_out[2 * SUBBAND_GROUP_VALUES];
    float long_next[2 * SUBBAND_GROUP_VALUES];
    long_block(x, imdct_lane_windows[0] + parity, {places.prev, long_out + position, long_next + position});
    run_kernel(x, granule.block_type, parity, places);
    const int end = first + int(hn::Lanes(d)) < 2 ? first + int(hn::Lanes(d)) : 2;
    for (int s = first; s < end; ++s) {
        for (int t = 0; t < 18; ++t) {
            const int i = subband_sample_index(s, t);
            subband_samples[i] = long_out[i];
            overlap[i] = long_next[i];
        }
    }
}

void HybridTransform(const float* lines, const GranuleInfo& granule, float* overlap, float* subband_samples) {
    // Every target transforms the same subbands: whole steps of the widest
    // vector, eight subbands.
    const int groups = 2 * ((granule.subbands_used + 7) / 8);
    float columns[18 * 32];
    transpose_18_columns(lines, 4 * groups, columns, 32);
    const int lanes = int(hn::Lanes(D()));
    for (int first = 0; first < 4 * groups; first += lanes) {
        transform_lanes(columns, first, granule, overlap, subband_samples);
    }
    // Groups without data output what the previous granule left for them.
    for (int i = SUBBAND_GROUP_VALUES * groups; i < 576; ++i) {
        subband_samples[i] = overlap[i];
        overlap[i] = 0.0f;
    }
}

}  // namespace HWY_NAMESPACE
}  // namespace mp3_simd
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace mp3_simd {
MP3_KERNEL_VERSIONS(HybridTransform);
}  // namespace mp3_simd

void hybrid_transform(const float* lines, const GranuleInfo& granule, float* overlap, float* subband_samples) {
    current_version(mp3_simd::HybridTransform_versions)(lines, granule, overlap, subband_samples);
}
#endif
