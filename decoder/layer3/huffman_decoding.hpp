// Huffman decoding of one granule's spectral values: the pairs of the
// big-values part, then the quadruples of the count1 part. Pair magnitudes
// come out already raised to the power 4/3, the first step of
// requantisation: a table lookup while the value is at hand saves another
// pass over the values.
#pragma once

#include "decoder/layer3/side_info.hpp"

constexpr int SPECTRUM_VALUES = 576;

// The values of a granule's Huffman data in the order it codes them, before
// requantisation: pairs as +-i^(4/3), quadruples as +-1 or 0. Decoding stops
// where the band map, which holds SPECTRUM_VALUES, ends.
struct HuffmanValues {
    float values[SPECTRUM_VALUES];
    int count;          // decoded and within the map
    int unsigned_one;   // a 1 whose sign bit lay beyond the granule's bits, or -1
};

// Decodes the Huffman data of a granule that has `budget` bits for it, with
// the reader on its first bit, and leaves the reader at the end of those
// bits, or where the data ran beyond them. Returns the bits it ran beyond
// them (0 or less when none).
int decode_huffman(DecoderState& ctx, const GranuleInfo& granule, int budget, HuffmanValues& decoded);
