// Hybrid synthesis: IMDCT of each subband, windowing and overlap-add.
#pragma once

#include "decoder/layer3/side_info.hpp"

// Turns one granule of channel `ch` into 18 time slots of 32 subband samples.
void hybrid_transform(int ch, DecoderContext& ctx, float* lines, float (*out)[32], const GranuleInfo& granule);

// One long-block subband; `in18` is used as scratch. `out_column` has stride 32.
void imdct_36(float* in18, const float* window, const float* prev18, float* next18, float* out_column);

// One short-block subband (three 12-point transforms); `in18` is not changed.
void imdct_12(const float* in18, const float* window, const float* prev18, float* next18, float* out_column);

void build_imdct_tables();
