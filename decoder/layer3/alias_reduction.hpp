// Alias-reduction butterflies between neighbouring subbands.
#pragma once

#include "decoder/layer3/side_info.hpp"

void reduce_aliases(float* lines, const GranuleInfo& granule);

// Butterfly factors cs[i] = 1 / sqrt(1 + c[i]^2), ca[i] = c[i] / sqrt(1 + c[i]^2)
// of the coefficients c[i] of ISO/IEC 11172-3 Table B.9, in layer3_tables.cpp.
extern const float alias_cs[8];
extern const float alias_ca[8];
