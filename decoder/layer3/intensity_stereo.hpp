// Intensity stereo: rebuilds both channels of the intensity-coded bands.
#pragma once

#include "decoder/layer3/side_info.hpp"

void apply_intensity_stereo(float (*lines)[576], int ms_on, int sample_rate_index, const int* right_scalefacs,
                            const GranuleInfo& right_granule, int low_sample_rate);

// A band whose intensity position is 7 is not intensity-coded.
constexpr int ILLEGAL_IS_POS = 7;

// MPEG-1 positions come from 4-bit scale factors; MPEG-2/2.5 ones from up to
// 5-bit scale factors of the intensity right channel.
constexpr int MPEG1_IS_POSITIONS = 16;
constexpr int LSF_IS_POSITIONS = 32;

// MPEG-1 left/right factors of each position, plain and with the sqrt(2)
// that undoes the mid/side gain (in layer3_tables.cpp).
extern const float is_ratio_left[MPEG1_IS_POSITIONS];
extern const float is_ratio_right[MPEG1_IS_POSITIONS];
extern const float is_ratio_left_ms[MPEG1_IS_POSITIONS];
extern const float is_ratio_right_ms[MPEG1_IS_POSITIONS];

// MPEG-2/2.5 factors, row = bit 0 of the right channel's scalefac_compress.
extern const float lsf_is_left[2][LSF_IS_POSITIONS];
extern const float lsf_is_right[2][LSF_IS_POSITIONS];
extern const float lsf_is_left_ms[2][LSF_IS_POSITIONS];
extern const float lsf_is_right_ms[2][LSF_IS_POSITIONS];
