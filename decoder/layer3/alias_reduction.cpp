// Alias-reduction butterflies between neighbouring subbands. The eight
// butterflies of a boundary run side by side: lane i pairs line 17 - i of
// the subband below with line i of the subband above, so the lines below are
// read and written in reverse. Each lane performs exactly the operations of
// a scalar butterfly, so every target computes the same values.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "decoder/layer3/alias_reduction.cpp"
#include <hwy/foreach_target.h>  // must come before highway.h
#include <hwy/highway.h>

#include "decoder/layer3/alias_reduction.hpp"
#include "decoder/vector/kernel_ops-inl.hpp"
#include "decoder/vector/vector_dispatch.hpp"

HWY_BEFORE_NAMESPACE();
namespace mp3_simd {
namespace HWY_NAMESPACE {

using D = hn::CappedTag<float, 8>;

// Boundaries between subbands that get the butterflies, counted from the
// boundary between subbands 0 and 1. Short blocks have no aliasing to
// cancel, except between the two long subbands of a mixed block. Boundaries
// above the last subband with data are skipped: there is nothing to mix.
HWY_INLINE int alias_boundary_count(const GranuleInfo& granule) {
    if (granule.block_type != 2) return granule.subbands_used - 1;
    return granule.mixed_block_flag ? 1 : 0;
}

void ReduceAliases(float* lines, const GranuleInfo& granule) {
    const D d;
    const size_t lanes = hn::Lanes(d);
    const int boundaries = alias_boundary_count(granule);
    for (int b = 0; b < boundaries; ++b) {
        for (size_t i = 0; i < 8; i += lanes) {
            // Lines 17 - i - lanes + 1 .. 17 - i below, i .. i + lanes - 1 above.
            float* below = lines + 18 * b + 18 - i - lanes;
            float* above = lines + 18 * b + 18 + i;
            const auto u = hn::Reverse(d, hn::LoadU(d, below));
            const auto w = hn::LoadU(d, above);
            const auto cs = hn::LoadU(d, alias_cs + i);
            const auto ca = hn::LoadU(d, alias_ca + i);
            hn::StoreU(hn::Reverse(d, hn::Sub(hn::Mul(u, cs), hn::Mul(w, ca))), d, below);
            hn::StoreU(hn::Add(hn::Mul(w, cs), hn::Mul(u, ca)), d, above);
        }
    }
}

}  // namespace HWY_NAMESPACE
}  // namespace mp3_simd
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace mp3_simd {
MP3_KERNEL_VERSIONS(ReduceAliases);
}  // namespace mp3_simd

void reduce_aliases(float* lines, const GranuleInfo& granule) {
    current_version(mp3_simd::ReduceAliases_versions)(lines, granule);
}
#endif
