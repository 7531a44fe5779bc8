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

HWY_BEFORE_NAMESPACE();
namespace mp3_simd {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// out[out_stride c + r] = in[COLUMNS r + c] for r < rows (a multiple of 4)
// and c < COLUMNS. Four rows and four columns at a time are transposed in
// registers, so that the output is written in runs of four values.
template <int COLUMNS, typename T>
HWY_INLINE void transpose_columns(const T* in, int rows, T* out, int out_stride) {
    static_assert(sizeof(T) == 4, "32-bit values");
    int first_column = 0;
#if HWY_TARGET != HWY_SCALAR
    const hn::FixedTag<T, 4> d;
    const hn::FixedTag<uint64_t, 2> d64;
    for (; first_column + 4 <= COLUMNS; first_column += 4) {
        for (int r = 0; r < rows; r += 4) {
            const T* quad = in + COLUMNS * r + first_column;
            const auto r0 = hn::LoadU(d, quad);
            const auto r1 = hn::LoadU(d, quad + COLUMNS);
            const auto r2 = hn::LoadU(d, quad + 2 * COLUMNS);
            const auto r3 = hn::LoadU(d, quad + 3 * COLUMNS);
            // (r0[i], r1[i], r0[i + 1], r1[i + 1]) and the same of r2, r3.
            const auto low01 = hn::BitCast(d64, hn::InterleaveLower(d, r0, r1));
            const auto low23 = hn::BitCast(d64, hn::InterleaveLower(d, r2, r3));
            const auto high01 = hn::BitCast(d64, hn::InterleaveUpper(d, r0, r1));
            const auto high23 = hn::BitCast(d64, hn::InterleaveUpper(d, r2, r3));
            T* column = out + out_stride * first_column + r;
            hn::StoreU(hn::BitCast(d, hn::InterleaveLower(d64, low01, low23)), d, column);
            hn::StoreU(hn::BitCast(d, hn::InterleaveUpper(d64, low01, low23)), d, column + out_stride);
            hn::StoreU(hn::BitCast(d, hn::InterleaveLower(d64, high01, high23)), d, column + 2 * out_stride);
            hn::StoreU(hn::BitCast(d, hn::InterleaveUpper(d64, high01, high23)), d, column + 3 * out_stride);
        }
    }
#endif
    // Columns the vectors leave: those of the fallback, and the last 2 of 18.
    if constexpr (HWY_TARGET == HWY_SCALAR || COLUMNS % 4 != 0) {
        for (; first_column < COLUMNS; ++first_column) {
            for (int r = 0; r < rows; ++r) {
                std::memcpy(out + out_stride * first_column + r, in + COLUMNS * r + first_column, sizeof(T));
            }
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
