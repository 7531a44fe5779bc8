// The operations the vector kernels are written in, as the namespace `hn`
// of each target's code: Highway's on the SIMD targets, the portable
// vectors' (portable_vectors.hpp) on the fallback. Included inside the
// kernels' per-target code once per target (the guard below flips with
// every target, as Highway's per-target headers do).
#if defined(MP3_KERNEL_OPS_INL_HPP_) == defined(HWY_TARGET_TOGGLE)
#ifdef MP3_KERNEL_OPS_INL_HPP_
#undef MP3_KERNEL_OPS_INL_HPP_
#else
#define MP3_KERNEL_OPS_INL_HPP_
#endif

#include <hwy/highway.h>

#include "decoder/vector/portable_vectors.hpp"

HWY_BEFORE_NAMESPACE();
namespace mp3_simd {
namespace HWY_NAMESPACE {
#if HWY_TARGET == HWY_SCALAR
namespace hn = mp3_portable;
#else
namespace hn = hwy::HWY_NAMESPACE;
#endif
}  // namespace HWY_NAMESPACE
}  // namespace mp3_simd
HWY_AFTER_NAMESPACE();

#endif  // MP3_KERNEL_OPS_INL_HPP_
