// Huffman decoding of one granule's spectral values: the pairs of the
// big-values part, then the quadruples of the count1 part, each value
// requantised as it is decoded: |x|^(4/3) from a table, the sign, and the
// gain of the band it falls in. Decoding into the bands saves a second pass
// over the values.
#pragma once

#include "decoder/layer3/side_info.hpp"

constexpr int SPECTRUM_VALUES = 576;

// i^(4/3) for every magnitude a pair table can code: up to 15 + 2^13 - 1.
constexpr int FOUR_THIRDS_TABLE_SIZE = 8207;
extern const float four_thirds_table[FOUR_THIRDS_TABLE_SIZE];

// x |x|^(1/3), i^(4/3) with the sign of x, for the values x of a pair that
// takes no linbits: -15 to 15, at signed_four_thirds_table[x + 15].
constexpr int SIGNED_POWERS_OFFSET = 15;
extern const float signed_four_thirds_table[2 * SIGNED_POWERS_OFFSET + 1];

// Places of the spectrum that take one gain, in the order in which the
// Huffman data visits them: a band of the band map, or consecutive bands
// with the same gain whose places follow on from each other (the long bands
// of a granule often share one gain). A granule's runs cover the
// SPECTRUM_VALUES values once, each with an even number of them, and an
// empty run follows the last.
struct GainRun {
    float* out;   // the first place
    int step;     // between places: 1, or 3 in a short window
    float gain;
    int values;
};

// What the decoding left in the spectrum.
struct DecodedSpectrum {
    int count;          // values decoded and within the bands
    int unsigned_one;   // a 1 whose sign bit lay beyond the granule's bits (stored as 0), or -1
};

// Decodes the Huffman data of a granule that has `budget` bits for it, with
// the reader on its first bit, into `runs`, and leaves the reader at the end
// of those bits, or where the data ran beyond them. Writes the places of the
// first `decoded.count` values only. Returns the bits it ran beyond
// them (0 or less when none).
int decode_huffman(DecoderState& ctx, const GranuleInfo& granule, int budget, const GainRun* runs,
                   DecodedSpectrum& decoded);
