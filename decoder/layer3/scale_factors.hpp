// Scale factors of one granule and channel, MPEG-1 and MPEG-2/2.5 layouts.
#pragma once

#include <array>
#include <cstdint>

#include "decoder/layer3/side_info.hpp"

// Reads the MPEG-1 scale factors into `scalefacs` (39 entries, reusing
// granule 0's values where scfsi says so); returns the bits read.
int read_scalefactors_mpeg1(int* scalefacs, const GranuleInfo& granule, DecoderState& ctx);

// Reads the MPEG-2/2.5 scale factors and sets the granule's preflag; returns
// the bits read. `intensity` is 1 for the right channel of an intensity frame.
int read_scalefactors_lsf(GranuleInfo& granule, int* scalefacs, int intensity, DecoderState& ctx);

// Entries of a scale-factor list, the longest layout (short blocks) included.
constexpr int SCALEFAC_LIST_SIZE = 39;

// For the right channel of an MPEG-2/2.5 intensity frame: the largest value
// each entry of its scale-factor list can hold, (1 << slen) - 1, in list order.
// ISO/IEC 13818-3 marks a band as not intensity-coded by that value.
void lsf_intensity_limits(const GranuleInfo& granule, int* limits);

// ISO/IEC 11172-3 slen1 and slen2 by scalefac_compress.
extern const uint8_t mpeg1_slen1[16];
extern const uint8_t mpeg1_slen2[16];

// ISO/IEC 13818-3 nr_of_sfb: [block kind: long, short, mixed][row][slen group].
extern const uint8_t lsf_band_counts[3][6][4];

// Packed decompositions of the MPEG-2/2.5 scalefac_compress: bits 3g..3g+2 hold
// the slen of group g (0..3), bits 12..14 the row of lsf_band_counts, bit 15
// the preflag. Indexed by scalefac_compress, and by scalefac_compress / 2 for
// the right channel of intensity-stereo frames.
extern const std::array<uint16_t, 512> lsf_slen_table;
extern const std::array<uint16_t, 256> lsf_intensity_slen_table;

constexpr int LSF_ROW_SHIFT = 12;
constexpr int LSF_PREFLAG_SHIFT = 15;
