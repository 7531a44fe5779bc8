// A kernel's table of versions, one per vector target that foreach_target
// compiled it for, and the call of the current target's version. Included
// by the kernels' files once, after their per-target code (HWY_ONCE).
//
// The table has Highway's layout of the architecture's dynamic targets, best
// first, with null entries for those not compiled, and the fallback last;
// the decoder's own target choice (vector_target.hpp) indexes it, so that
// nothing of Highway's run-time library is needed.
#pragma once

#include <hwy/highway.h>

#include <cstddef>

#include "decoder/vector/vector_target.hpp"

#if (HWY_TARGETS & (HWY_TARGETS - 1)) == 0
// A build for one target only (its baseline is the best there is).
#define MP3_KERNEL_VERSIONS(FUNC) \
    static decltype(&HWY_STATIC_DISPATCH(FUNC)) const FUNC##_versions[] = {&HWY_STATIC_DISPATCH(FUNC)}
#else
#define MP3_KERNEL_VERSIONS(FUNC)                                          \
    static decltype(&HWY_STATIC_DISPATCH(FUNC)) const FUNC##_versions[] = { \
        HWY_CHOOSE_TARGET_LIST(FUNC), HWY_CHOOSE_FALLBACK(FUNC)}
#endif

template <typename Function, size_t COUNT>
Function current_version(Function const (&versions)[COUNT]) {
    return versions[current_version_index()];
}
