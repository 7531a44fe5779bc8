// Huffman decoding and requantisation of one granule's 576 spectral values.
#pragma once

#include "decoder/layer3/side_info.hpp"

// Decodes the Huffman data of one granule and channel into `lines`, with the
// bit reader on its first bit. Returns 1 when the data ran past
// part2_3_length, else 0.
int decode_spectrum(DecoderContext& ctx, float* lines, const int* scalefacs, GranuleInfo& granule,
                    int sample_rate_index, int part2_bits);

// Builds the gain and power tables, the band maps and the subband limits.
void build_spectrum_tables(int subband_limit);
