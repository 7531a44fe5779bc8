// The record that holds one stream's decoding state. Callers allocate it
// (its size is all they need from this file) and hand it to the functions of
// mp3decoder.hpp; its fields belong to the decoder.
#pragma once

#include <cstdint>

constexpr int MAXFRAMESIZE = 2880;       // frame-body bytes a frame buffer holds
constexpr int FRAME_BACK_ROOM = 512;     // room for reservoir bytes in front of a frame
constexpr int STREAM_NUMBERS = 2 * 9;    // channel counts times sampling frequencies

struct InputChunk;

// Decoded fields of a frame header.
struct FrameHeader {
    int channels;
    int channel_select;      // -1: output every channel
    int low_sample_rate;     // 1 for MPEG-2 and MPEG-2.5
    int version_2_5;
    int layer;
    int crc_present;
    int bitrate_index;
    int sample_rate_index;   // 0..8: 44.1, 48, 32, 22.05, 24, 16, 11.025, 12, 8 kHz
    int padding_bit;
    int private_bit;
    int mode;
    int mode_extension;
    int copyright;
    int original;
    int emphasis;
    int body_size;           // bytes after the 4-byte header; 0 for free format
};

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

// Side information of the frame in progress.
struct SideInfo {
    unsigned main_data_begin;
    unsigned private_bits;
    GranuleInfo granules[2][2];      // [channel][granule]
};

struct DecoderContext {
    InputChunk* queue_tail;
    InputChunk* queue_head;
    int have_header;
    int have_side_info;
    int have_main_data;
    int is_free_format;
    int prev_was_free_format;
    int queued_bytes;
    int frame_body_size;
    int side_info_bytes;
    int main_data_bytes;
    int prev_body_size;
    int free_body_size;
    FrameHeader frame_header;
    unsigned char frame_space[2][FRAME_BACK_ROOM + MAXFRAMESIZE];
    float overlap[2][2][576];
    int overlap_half[2];
    uint32_t header_word;
    int frame_space_index;
    float synth_history[2][2][272];
    int synth_offset;
    int resync_pending;
    int bit_offset;
    unsigned char* wordpointer;

    // The search for the next frame, which resumes where the last call left it.
    int at_frame_boundary;   // the read position is the stream's start or where the last frame ended
    int search_skipped;      // queued bytes in front of the search position, kept as possible reservoir
    int search_passed;       // the search has passed over bytes since the last header was taken
    int lookahead_scanned;   // bytes behind a free-format header already searched for the next header
    // Per stream (channel count and sampling frequency, stream_number): the
    // search has found no header of it up to this offset; 0 or less: none known.
    int free_format_clear_to[STREAM_NUMBERS];
    int tag_bytes_left;      // bytes of an ID3v2 tag still to be skipped
    int input_finished;      // finishMP3 was called: no more input comes
    uint32_t prepared_mark;  // CONTEXT_PREPARED_MARK from prepareMP3 until releaseMP3

    // Working stores of the frame in progress. The side information read in
    // one call may be consumed by the data phase of a later call.
    SideInfo side_info;
    int scalefac_list[2][39];             // per channel, kept from granule 0 to granule 1
    float spectral_lines[2][576];         // per channel; subband s owns lines 18 s .. 18 s + 17
    float subband_samples[2][18][32];     // [channel][time slot][subband]

    // The header of the frame decoded last, for describeMP3.
    int have_decoded_frame;
    FrameHeader decoded_header;

    // Where diagnostics go (redirectMP3).
    void (*diagnostic_sink)(void* sink_data, const char* line);
    void* sink_data;
};
