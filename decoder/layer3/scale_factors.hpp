// Scale factors of one granule and channel, MPEG-1 and MPEG-2/2.5 layouts.
#pragma once

#include "decoder/layer3/side_info.hpp"

// Reads the MPEG-1 scale factors into `scalefacs` (39 entries, reusing
// granule 0's values where scfsi says so); returns the bits read.
int read_scalefactors_mpeg1(int* scalefacs, const GranuleInfo& granule, DecoderContext& ctx);

// Reads the MPEG-2/2.5 scale factors and sets the granule's preflag; returns
// the bits read. `intensity` is 1 for the right channel of an intensity frame.
int read_scalefactors_lsf(GranuleInfo& granule, int* scalefacs, int intensity, DecoderContext& ctx);

// Builds the packed MPEG-2/2.5 scalefac_compress decompositions.
void build_scale_factor_tables();
