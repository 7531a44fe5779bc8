// Requantisation of one granule's 576 spectral values: the gain of each band
// and its places in the spectrum, where the Huffman decoding puts the values
// scaled; then the bands that hold nonzero values.
#pragma once

#include <array>

#include "decoder/layer3/side_info.hpp"

// Decodes the Huffman data of one granule and channel and requantises it
// into `lines`, with the bit reader on its first bit. Returns 1 when the
// data ran past part2_3_length, else 0.
int decode_spectrum(DecoderState& ctx, float* lines, const int* scalefacs, GranuleInfo& granule,
                    int sample_rate_index, int part2_bits);

// Gain positions: one step up multiplies the gain by 2^(-1/4). The range
// covers every position that the side-information and scale-factor field
// widths can produce (checked where the positions are formed).
constexpr int GAIN_POSITION_MIN = -256;
constexpr int GAIN_POSITION_MAX = 186;
constexpr int GAIN_TABLE_SIZE = GAIN_POSITION_MAX - GAIN_POSITION_MIN + 1;

// gain_table[p - GAIN_POSITION_MIN] = 2^(-(p + 210) / 4), in layer3_tables.cpp.
extern const float gain_table[GAIN_TABLE_SIZE];

inline float gain_at(int position) { return gain_table[position - GAIN_POSITION_MIN]; }

// One band of one window, in the order in which the Huffman data visits the
// spectrum. Window LONG_WINDOW marks a long band; the values of a short
// window stand at every third position from `position` on.
constexpr int LONG_WINDOW = 3;

struct BandMapEntry {
    int pair_count;
    int position;
    int window;
    int band;
    int pretab;   // a long band's pretab (ISO/IEC 11172-3 Table B.6); 0 in a short window
    int step;     // between the band's places in the spectrum: 1, or 3 in a short window
    int first;    // the index of the band's first value in decoding order
};

// 22 entries for long blocks, 39 for short blocks, 38 (MPEG-1 rates) or 36
// (lower rates) for mixed blocks. Each map covers the 576 values once.
constexpr int MAX_BAND_MAP_ENTRIES = 39;

struct BandMap {
    int entry_count;
    BandMapEntry entries[MAX_BAND_MAP_ENTRIES];
};

constexpr int SAMPLE_RATE_COUNT = 9;

using BandMaps = std::array<BandMap, SAMPLE_RATE_COUNT>;

extern const BandMaps long_band_map;
extern const BandMaps short_band_map;
extern const BandMaps mixed_band_map;

// Subbands the later stages process when the last band holding a nonzero
// value is k - 1: indexed by sampling frequency, then by k = long or short
// bands used.
using LongSubbandLimits = std::array<std::array<int, 23>, SAMPLE_RATE_COUNT>;
using ShortSubbandLimits = std::array<std::array<int, 14>, SAMPLE_RATE_COUNT>;

extern const LongSubbandLimits long_subband_limits;
extern const ShortSubbandLimits short_subband_limits;
