#include "decoder/layer3/imdct.hpp"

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

namespace {

// e[j] = sum_{m=0..8} a[m] cos((2j + 1) m pi / 18), j = 0..8. Inputs of even
// and odd m are summed apart: e[8 - j] differs from e[j] only in the sign of
// the odd sum.
void cosine_transform_9(const double* a, double* e) {
    const double c1 = imdct_cos9[1], c2 = imdct_cos9[2], c3 = imdct_cos9[3], c4 = imdct_cos9[4];
    const double c5 = imdct_cos9[5], c6 = imdct_cos9[6], c7 = imdct_cos9[7], c8 = imdct_cos9[8];

    const double even_base = a[0] + a[6] * c6;
    const double even0 = even_base + a[2] * c2 + a[4] * c4 + a[8] * c8;
    const double even1 = a[0] + (a[2] - a[4] - a[8]) * c6 - a[6];
    const double even2 = even_base - a[2] * c8 - a[4] * c2 + a[8] * c4;
    const double even3 = even_base - a[2] * c4 + a[4] * c8 - a[8] * c2;

    const double odd0 = a[1] * c1 + a[3] * c3 + a[5] * c5 + a[7] * c7;
    const double odd1 = (a[1] - a[5] - a[7]) * c3;
    const double odd2 = a[1] * c5 - a[3] * c3 - a[5] * c7 + a[7] * c1;
    const double odd3 = a[1] * c7 - a[3] * c3 + a[5] * c1 - a[7] * c5;

    e[0] = even0 + odd0;
    e[8] = even0 - odd0;
    e[1] = even1 + odd1;
    e[7] = even1 - odd1;
    e[2] = even2 + odd2;
    e[6] = even2 - odd2;
    e[3] = even3 + odd3;
    e[5] = even3 - odd3;
    e[4] = a[0] - a[2] + a[4] - a[6] + a[8];
}

// e[j] = sum_{m=0..2} a[m] cos((2j + 1) m pi / 6), j = 0..2.
void cosine_transform_3(const double* a, double* e) {
    const double base = a[0] + a[2] * imdct_cos_pi_3;
    const double odd = a[1] * imdct_cos_pi_6;
    e[0] = base + odd;
    e[1] = a[0] - a[2];
    e[2] = base - odd;
}

// Windowed output u[i] = v[i] window[i], i = 0..11, of short window w.
void imdct_12_window(const float* in18, int w, const float* window, double* u) {
    double y[6];
    y[0] = in18[w];
    for (int k = 1; k < 6; ++k) y[k] = double(in18[3 * k + w]) + in18[3 * k - 3 + w];
    const double even_in[3] = {y[0], y[2], y[4]};
    const double odd_in[3] = {y[1], y[3] + y[1], y[5] + y[3]};
    double even[3];
    double odd[3];
    cosine_transform_3(even_in, even);
    cosine_transform_3(odd_in, odd);
    for (int j = 0; j < 3; ++j) {
        const double o = odd[j] * imdct_twiddle12[j];
        const double sum = even[j] + o;
        const double diff = even[j] - o;
        u[8 - j] = sum * window[8 - j];
        u[9 + j] = sum * window[9 + j];
        u[2 - j] = diff * window[2 - j];
        u[3 + j] = diff * window[3 + j];
    }
}

template <typename Kernel>
int transform_subband_pairs(Kernel kernel, int first, int end, const float* window, const float* window_odd,
                            float* lines, const float* prev, float* next, float (*out)[32]) {
    int s = first;
    for (; s < end; s += 2) {
        kernel(lines + 18 * s, window, prev + 18 * s, next + 18 * s, &out[0][s]);
        kernel(lines + 18 * (s + 1), window_odd, prev + 18 * (s + 1), next + 18 * (s + 1), &out[0][s + 1]);
    }
    return s;
}

}  // namespace

void imdct_36(float* in18, const float* window, const float* prev18, float* next18, float* out_column) {
    double y[18];
    y[0] = in18[0];
    for (int k = 1; k < 18; ++k) y[k] = double(in18[k]) + in18[k - 1];
    double even_in[9];
    double odd_in[9];
    even_in[0] = y[0];
    odd_in[0] = y[1];
    for (int m = 1; m < 9; ++m) {
        even_in[m] = y[2 * m];
        odd_in[m] = y[2 * m + 1] + y[2 * m - 1];
    }
    double even[9];
    double odd[9];
    cosine_transform_9(even_in, even);
    cosine_transform_9(odd_in, odd);

    for (int j = 0; j < 9; ++j) {
        const double o = odd[j] * imdct_twiddle36[j];
        const double sum = even[j] + o;   // v[26 - j] and v[27 + j]
        const double diff = even[j] - o;  // v[8 - j] and v[9 + j]
        out_column[32 * (8 - j)] = float(diff * window[8 - j] + prev18[8 - j]);
        out_column[32 * (9 + j)] = float(diff * window[9 + j] + prev18[9 + j]);
        next18[8 - j] = float(sum * window[26 - j]);
        next18[9 + j] = float(sum * window[27 + j]);
    }
}

void imdct_12(const float* in18, const float* window, const float* prev18, float* next18, float* out_column) {
    // The three windows overlap by half in the middle of the 36 positions:
    // window w covers positions 6 + 6w .. 17 + 6w; 0..5 and 30..35 stay 0.
    double u[3][12];
    for (int w = 0; w < 3; ++w) imdct_12_window(in18, w, window, u[w]);
    for (int t = 0; t < 6; ++t) {
        out_column[32 * t] = prev18[t];
        out_column[32 * (6 + t)] = float(u[0][t] + prev18[6 + t]);
        out_column[32 * (12 + t)] = float(u[0][6 + t] + u[1][t] + prev18[12 + t]);
        next18[t] = float(u[1][6 + t] + u[2][t]);
        next18[6 + t] = float(u[2][6 + t]);
        next18[12 + t] = 0.0f;
    }
}

void hybrid_transform(int ch, DecoderContext& ctx, float* lines, float (*out)[32], const GranuleInfo& granule) {
    const int h = ctx.overlap_half[ch];
    const float* prev = ctx.overlap[h][ch];
    float* next = ctx.overlap[1 - h][ch];
    ctx.overlap_half[ch] = 1 - h;

    int s = 0;
    if (granule.mixed_block_flag) {
        // The two long subbands of a mixed block always take the normal window.
        s = transform_subband_pairs(imdct_36, 0, 2, imdct_windows[0], imdct_windows_odd[0], lines, prev, next, out);
    }
    const int block_type = granule.block_type;
    if (block_type == 2) {
        s = transform_subband_pairs(imdct_12, s, granule.subbands_used, imdct_windows[2], imdct_windows_odd[2], lines,
                                    prev, next, out);
    } else {
        s = transform_subband_pairs(imdct_36, s, granule.subbands_used, imdct_windows[block_type],
                                    imdct_windows_odd[block_type], lines, prev, next, out);
    }
    // Subbands without data output what the previous granule left for them.
    for (; s < 32; ++s) {
        for (int t = 0; t < 18; ++t) {
            out[t][s] = prev[18 * s + t];
            next[18 * s + t] = 0.0f;
        }
    }
}
