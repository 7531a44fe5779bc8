#include "decoder/layer3/alias_reduction.hpp"

#include <cmath>

// ISO/IEC 11172-3 Table B.9, alias-reduction coefficients c[i].
constexpr double alias_coefficients[8] = {-0.6, -0.535, -0.33, -0.185, -0.095, -0.041, -0.0142, -0.0037};

float alias_cs[8];
float alias_ca[8];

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

// alias_cs[i] = 1 / sqrt(1 + c[i]^2), alias_ca[i] = c[i] / sqrt(1 + c[i]^2)
void build_alias_reduction_tables() {
    for (int i = 0; i < 8; ++i) {
        const double c = alias_coefficients[i];
        const double norm = std::sqrt(1.0 + c * c);
        alias_cs[i] = float(1.0 / norm);
        alias_ca[i] = float(c / norm);
    }
}
