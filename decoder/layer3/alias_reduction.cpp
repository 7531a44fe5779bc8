#include "decoder/layer3/alias_reduction.hpp"

namespace {

// Boundaries between subbands that get the butterflies, counted from the
// boundary between subbands 0 and 1. Short blocks have no aliasing to
// cancel, except between the two long subbands of a mixed block. Boundaries
// above the last subband with data are skipped: there is nothing to mix.
int alias_boundary_count(const GranuleInfo& granule) {
    if (granule.block_type != 2) return granule.subbands_used - 1;
    return granule.mixed_block_flag ? 1 : 0;
}

}  // namespace

void reduce_aliases(float* lines, const GranuleInfo& granule) {
    const int boundaries = alias_boundary_count(granule);
    for (int b = 0; b < boundaries; ++b) {
        float* below = lines + 18 * b + 17;
        float* above = lines + 18 * b + 18;
        for (int i = 0; i < 8; ++i) {
            const double u = below[-i];
            const double d = above[i];
            below[-i] = float(u * alias_cs[i] - d * alias_ca[i]);
            above[i] = float(d * alias_cs[i] + u * alias_ca[i]);
        }
    }
}
