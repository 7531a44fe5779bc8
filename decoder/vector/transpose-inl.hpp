// Transposition of a block of 18 columns (12 for a Layer I frame), for the
// per-target code of the vector kernels: included inside their HWY_NAMESPACE
// once per target (the guard below flips with every target, as Highway's
// per-target headers do).
#if defined(MP3_TRANSPOSE_INL_HPP_) == defined(HWY_TARGET_TOGGLE)
#ifdef MP3_TRANSPOSE_INL_HPP_
#undef MP3_TRANSPOSE_INL_HPP_
#else
#define MP3_TRANSPOSE_INL_HPP_
#endif

#include <hwy/highway.h>

#include <cstring>

#include "decoder/vector/kernel_ops-inl.hpp"

HWY_BEFORE_NAMESPACE();
namespace mp3_simd {
namespace HWY_NAMESPACE {

// Rows 0..3 of `quad` (rows in_stride apart, four values each) into columns
// 0..3 at `column` (out_stride apart).
#if HWY_TARGET != HWY_SCALAR
template <typename T>
HWY_INLINE void transpose_4x4(const T* quad, int in_stride, T* column, int out_stride) {
    const hn::FixedTag<T, 4> d;
    const hn::FixedTag<uint64_t, 2> d64;
    const auto r0 = hn::LoadU(d, quad);
    const auto r1 = hn::LoadU(d, quad + in_stride);
    const auto r2 = hn::LoadU(d, quad + 2 * in_stride);
    const auto r3 = hn::LoadU(d, quad + 3 * in_stride);
    // (r0[i], r1[i], r0[i + 1], r1[i + 1]) and the same of r2, r3.
    const auto low01 = hn::BitCast(d64, hn::InterleaveLower(d, r0, r1));
    const auto low23 = hn::BitCast(d64, hn::InterleaveLower(d, r2, r3));
    const auto high01 = hn::BitCast(d64, hn::InterleaveUpper(d, r0, r1));
    const auto high23 = hn::BitCast(d64, hn::InterleaveUpper(d, r2, r3));
    hn::StoreU(hn::BitCast(d, hn::InterleaveLower(d64, low01, low23)), d, column);
    hn::StoreU(hn::BitCast(d, hn::InterleaveUpper(d64, low01, low23)), d, column + out_stride);
    hn::StoreU(hn::BitCast(d, hn::InterleaveLower(d64, high01, high23)), d, column + 2 * out_stride);
    hn::StoreU(hn::BitCast(d, hn::InterleaveUpper(d64, high01, high23)), d, column + 3 * out_stride);
}
#else
template <typename T>
HWY_INLINE void transpose_4x4(const T* quad, int in_stride, T* column, int out_stride) {
    mp3_portable::FloatLanes rows[4];
    for (int r = 0; r < 4; ++r) std::memcpy(&rows[r], quad + in_stride * r, sizeof(rows[r]));
    mp3_portable::transpose_4x4(rows);
    for (int c = 0; c < 4; ++c) std::memcpy(column + out_stride * c, &rows[c], sizeof(rows[c]));
}
#endif

// out[out_stride c + r] = in[COLUMNS r + c] for r < rows (a multiple of 4)
// and c < COLUMNS. Four rows and four columns at a time are transposed in
// registers, so that the output is written in runs of four values.
template <int COLUMNS, typename T>
HWY_INLINE void transpose_columns(const T* in, int rows, T* out, int out_stride) {
    static_assert(sizeof(T) == 4, "32-bit values");
    // Blocks of four columns; the last block of 18 repeats two columns of
    // the one before, which it writes again with the same values.
    constexpr int BLOCKS = (COLUMNS + 3) / 4;
    for (int b = 0; b < BLOCKS; ++b) {
        const int first_column = b + 1 < BLOCKS ? 4 * b : COLUMNS - 4;
        for (int r = 0; r < rows; r += 4) {
            transpose_4x4(in + COLUMNS * r + first_column, COLUMNS, out + out_stride * first_column + r, out_stride);
        }
    }
}

// The 18 columns of a granule's time slots.
template <typename T>
HWY_INLINE void transpose_18_columns(const T* in, int rows, T* out, int out_stride) {
    transpose_columns<18>(in, rows, out, out_stride);
}

}  // namespace HWY_NAMESPACE
}  // namespace mp3_simd
HWY_AFTER_NAMESPACE();

#endif  // MP3_TRANSPOSE_INL_HPP_
