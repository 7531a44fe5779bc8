// Intensity stereo: rebuilds both channels of the intensity-coded bands.
#pragma once

#include "decoder/layer3/side_info.hpp"

void apply_intensity_stereo(float (*lines)[576], int ms_on, int sample_rate_index, const int* right_scalefacs,
                            const GranuleInfo& right_granule, int low_sample_rate);

void build_intensity_stereo_tables();
