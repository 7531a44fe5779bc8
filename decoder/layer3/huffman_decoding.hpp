// Huffman decoding of one granule's spectral values: the pairs of the
// big-values part, then the quadruples of the count1 part, each value
// requantised as it is decoded: |x|^(4/3) from a table, the sign, and the
// gain of the band it falls in. Decoding into the bands saves a second pass
// over the values.
#pragma once

#include "decoder/layer3/requantisation.hpp"
#include "decoder/layer3/side_info.hpp"

constexpr int SPECTRUM_VALUES = 576;

// The bands a granule's values go to, in the order in which the Huffman data
// visits the spectrum: the band map, which covers the SPECTRUM_VALUES
// values once, each band's gain, and the spectrum.
struct SpectrumBands {
    const BandMapEntry* entries;
    const float* gains;   // by entry, the empty end's too
    float* lines;
};

// What the decoding left in the spectrum.
struct DecodedSpectrum {
    int count;          // values decoded and within the bands
    int unsigned_one;   // a 1 whose sign bit lay beyond the granule's bits (stored as 0), or -1
};

// Decodes the Huffman data of a granule that has `budget` bits for it, with
// the reader on its first bit, into `bands`, and leaves the reader at the end
// of those bits, or where the data ran beyond them. Writes the places of the
// first `decoded.count` values of the bands only. Returns the bits it ran beyond
// them (0 or less when none).
int decode_huffman(DecoderState& ctx, const GranuleInfo& granule, int budget, const SpectrumBands& bands,
                   DecodedSpectrum& decoded);
