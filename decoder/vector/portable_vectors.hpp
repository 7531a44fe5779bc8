// The vectors of the portable fallback target: four float lanes in the
// compiler's generic vector type, with the few Highway operations the
// synthesis and hybrid-transform kernels are written in, under the same
// names and signatures. The kernels' source is thus one for every target,
// arithmetic order included, and the fallback still works four time slots
// or subbands at a time: the compiler maps the type onto the SIMD unit every
// CPU of the architecture has (SSE2 on x86-64), or onto scalar operations
// where there is none. Highway's own fallback has one lane.
//
// Each lane performs exactly the IEEE single-precision operation the kernel
// names, as every Highway target does (the build forbids contraction), so
// the fallback computes the values of the other targets bit for bit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace mp3_portable {

typedef float FloatLanes __attribute__((vector_size(16)));
typedef int32_t IntLanes __attribute__((vector_size(16)));
constexpr size_t LANES = 4;

// A vector of four floats, and its tag: the kernels ask for a capped tag of
// at least eight lanes and run as many lanes as the tag has.
struct Vec4 {
    FloatLanes raw;
};
struct Tag4 {};

template <typename T, size_t MAX_LANES>
using CappedTag = Tag4;
template <class D>
using Vec = Vec4;
template <class V>
using DFromV = Tag4;

constexpr size_t Lanes(Tag4) { return LANES; }
constexpr size_t MaxLanes(Tag4) { return LANES; }

inline Vec4 Set(Tag4, float value) { return Vec4{FloatLanes{value, value, value, value}}; }
inline Vec4 Zero(Tag4) { return Set(Tag4(), 0.0f); }

inline Vec4 LoadU(Tag4, const float* p) {
    Vec4 v;
    std::memcpy(&v.raw, p, sizeof(v.raw));
    return v;
}
inline void StoreU(Vec4 v, Tag4, float* p) { std::memcpy(p, &v.raw, sizeof(v.raw)); }

inline Vec4 Add(Vec4 a, Vec4 b) { return Vec4{a.raw + b.raw}; }
inline Vec4 Sub(Vec4 a, Vec4 b) { return Vec4{a.raw - b.raw}; }
inline Vec4 Mul(Vec4 a, Vec4 b) { return Vec4{a.raw * b.raw}; }

inline Vec4 Reverse(Tag4, Vec4 v) { return Vec4{__builtin_shufflevector(v.raw, v.raw, 3, 2, 1, 0)}; }

// Lane c of rows[r] to lane r of rows[c].
inline void transpose_4x4(FloatLanes* rows) {
    const FloatLanes low01 = __builtin_shufflevector(rows[0], rows[1], 0, 4, 1, 5);
    const FloatLanes low23 = __builtin_shufflevector(rows[2], rows[3], 0, 4, 1, 5);
    const FloatLanes high01 = __builtin_shufflevector(rows[0], rows[1], 2, 6, 3, 7);
    const FloatLanes high23 = __builtin_shufflevector(rows[2], rows[3], 2, 6, 3, 7);
    rows[0] = __builtin_shufflevector(low01, low23, 0, 1, 4, 5);
    rows[1] = __builtin_shufflevector(low01, low23, 2, 3, 6, 7);
    rows[2] = __builtin_shufflevector(high01, high23, 0, 1, 4, 5);
    rows[3] = __builtin_shufflevector(high01, high23, 2, 3, 6, 7);
}

// Lane i of v0..v3 from p[4 i] .. p[4 i + 3].
inline void LoadInterleaved4(Tag4 d, const float* p, Vec4& v0, Vec4& v1, Vec4& v2, Vec4& v3) {
    FloatLanes rows[4] = {LoadU(d, p).raw, LoadU(d, p + 4).raw, LoadU(d, p + 8).raw, LoadU(d, p + 12).raw};
    transpose_4x4(rows);
    v0.raw = rows[0];
    v1.raw = rows[1];
    v2.raw = rows[2];
    v3.raw = rows[3];
}

}  // namespace mp3_portable
