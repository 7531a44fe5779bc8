// Alias-reduction butterflies between neighbouring subbands.
#pragma once

#include "decoder/layer3/side_info.hpp"

void reduce_aliases(float* lines, const GranuleInfo& granule);

void build_alias_reduction_tables();
