// Alias-reduction butterflies between neighbouring subbands.
#pragma once

#include "decoder/layer3/side_info.hpp"

void reduce_aliases(float* lines, const GranuleInfo& granule);

void build_alias_reduction_tables();

// ISO/IEC 11172-3 Layer III alias-reduction coefficients c[0..7].
extern const double alias_coefficients[8];

// Butterfly factors cs[i] = 1 / sqrt(1 + c[i]^2), ca[i] = c[i] / sqrt(1 + c[i]^2).
extern float alias_cs[8];
extern float alias_ca[8];
