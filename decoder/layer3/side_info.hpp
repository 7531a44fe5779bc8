// Layer III side information: MPEG-1 (two granules) and MPEG-2/2.5 (one).
#pragma once

#include "decoder/mp3decoder.hpp"

// Side information of one granule of one channel, with the gain positions
// and region starts derived from it and the used-band fields that the
// spectral decoding fills in for the later stages.
struct GranuleInfo {
    int scfsi;                       // MPEG-1: -1 in granule 0, the 4-bit field in granule 1
    int part2_3_length;
    int big_values;
    int scalefac_compress;
    int block_type;
    int mixed_block_flag;
    int table_select[3];
    int short_bands_used[3];
    int long_bands_used;
    int subbands_used;               // 1..32 subbands the later stages process
    int region1_start;               // in value pairs
    int region2_start;
    int preflag;
    int scalefac_scale;
    int count1table_select;
    int subblock_gain_position[3];   // gain_position + 8 * subblock_gain
    int gain_position;               // index into gain_table of the granule's base gain
};

struct SideInfo {
    unsigned main_data_begin;
    unsigned private_bits;
    GranuleInfo granules[2][2];      // [channel][granule]
};

// The side information of the frame in progress (one stream at a time).
extern SideInfo side_info;

// Reads the side information of the current frame and returns the number of
// main-data bits its granules need beyond the reservoir (may be negative).
int read_side_info(DecoderContext& ctx);
