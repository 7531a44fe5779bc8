// The record that holds one stream's decoding state, inside the storage of
// the host's DecoderState (context_state.hpp gets from one to the other).
#pragma once

#include <cstdint>

#include "decoder/mp3decoder.h"

constexpr int MAXFRAMESIZE = 2880;       // frame-body bytes a frame buffer holds
constexpr int FRAME_BACK_ROOM = 512;     // room for reservoir bytes in front of a frame
constexpr int STREAM_NUMBERS = 3 * 2 * 9;    // layers times channel counts times sampling frequencies

// The hybrid filter's output and overlap are stored in groups of four
// subbands: [group][time slot][subband mod 4], so that the IMDCT, which runs
// several subbands side by side, stores four of them at once, and the
// synthesis reads four subbands of consecutive time slots at once.
constexpr int SUBBAND_GROUP_VALUES = 4 * 18;
inline int subband_sample_index(int subband, int slot) {
    return SUBBAND_GROUP_VALUES * (subband / 4) + 4 * slot + subband % 4;
}

// The synthesis keeps, for each of the 32 values of its DCT, a line of the
// last 15 time slots of the previous granule followed by the 18 of the
// granule in progress.
constexpr int SYNTH_PAST_SLOTS = 15;
constexpr int SYNTH_LINE = SYNTH_PAST_SLOTS + 18;

struct InputChunk;

// The dither the host chose for 16-bit output (ditherMP3).
struct DitherChoice {
    int kind;                // MP3_DITHER_ constant
    unsigned int seed;
};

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

// Samples per channel a frame decodes to: 384 in Layer I, 1152 in Layer II,
// 1152 in Layer III (576 at the lower sampling frequencies).
inline int frame_sample_count(const FrameHeader& header) {
    if (header.layer == 1) return 384;
    return header.layer == 3 && header.low_sample_rate ? 576 : 1152;
}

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

// The CRC policy's look at the protected frames behind a frame that fails
// its check (crc_policy.cpp); it resumes where the last call stopped.
struct CrcLookAhead {
    int started;     // the current frame failed its check: the frames behind it are being judged
    int offset;      // where the next of them begins, counted from the read position
    int failed;      // those judged so far, every one failing
};

// A Layer II frame's allocation and scfsi codes as the CRC policy reads them
// for the frame's check, kept so that its decoding does not read them again.
struct Layer2Codes {
    int bits;                          // the bits they take behind the CRC word; 0: not read
    unsigned char allocation[2][32];   // by channel and subband (from the bound up channel 0's in both)
    unsigned char scfsi[2][32];        // 0 where the allocation is 0
};

// Below any end of main data: main_data_begin reaches back 511 bytes at most.
constexpr int MAIN_DATA_END_UNKNOWN = -1 - 8 * MAXFRAMESIZE;

// Frames whose main_data_begin tells how far back the stream's encoder
// reaches (frame_assembly.cpp, refuse_main_data_behind_missing_frames); a
// seek reads as many more frames in front of its position.
constexpr int RECENT_REACH_FRAMES = 16;

// Verdicts of DecoderState.resumable.
constexpr int RESUMABLE_UNJUDGED = 0;
constexpr int RESUMABLE_NO = 1;
constexpr int RESUMABLE_YES = 2;

struct DecoderState {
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
    float overlap[2][576];                // per channel, second IMDCT halves, by subband_sample_index
    uint32_t header_word;
    int frame_space_index;
    float synth_history[2][32][SYNTH_LINE];   // [channel][DCT value][time slot]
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
    int search_dropped;      // bytes the search has dropped since the last frame ended
    int boundary_damaged;    // where the last frame ended lies a damaged header of the stream
    int end_checked;         // the bytes where the current frame ends have been looked at
    int main_data_overrun;   // the current frame's side information claims more main data than its body holds
    int cut_by_new_stream;   // a stream of another format begins inside the current frame
    int body_cut;            // the current frame lost bytes somewhere in its body (no damaged length field explains its end)
    // The bit reservoir: main-data bytes in front of the current frame's
    // that continue its stream unbroken, as far back as its main_data_begin
    // may reach, and those of them its rewind put in front of its main data.
    int reservoir_bytes;
    int rewound_bytes;
    // Of the bytes in front of the current frame's main data, those behind
    // the end of the previous frame's main data: the only ones the current
    // frame's main data may begin in, since the main data of two frames
    // never overlap. -1: not known.
    int reservoir_free;
    // Whether the current frame's main data begin right behind the previous
    // frame's (main_data_begin equal to reservoir_free), and whether the
    // previous frame's did so behind the one before it.
    int main_data_packed;
    int previous_packed;
    // main_data_begin of the last frames at the current frame's bitrate
    // whose side information was read, the newest first, and how many of
    // them are held.
    int recent_reach[RECENT_REACH_FRAMES];
    int recent_reach_count;
    // Bytes from the first one behind the current frame's side information
    // to the end of its main data, negative when that end lies in the
    // reservoir; MAIN_DATA_END_UNKNOWN while its side information is unread.
    int main_data_end;
    int crc_failed;          // the current frame failed its CRC check: it is concealed
    int crc_verdict;         // the current frame's CRC check, a CRC_ constant of crc_check.hpp
    int crc_overruled;       // the current frame fails its check but is decoded as it stands
    CrcLookAhead crc_look_ahead;
    Layer2Codes layer2_codes;  // the current frame's, when the CRC policy has read them
    int previous_bitrate_index;   // of the frame before the current one
    int tag_bytes_left;      // bytes of a tag still to be skipped
    int skipping_lyrics;     // a Lyrics3 tag is being skipped up to its end marker
    int input_finished;      // finishMP3 was called: no more input comes
    int crc_ignored;         // ignoreCrcMP3 was called: CRC words are not checked
    int crc_trust;           // what the stream's CRC words have shown so far: CRC_UNTRIED, CRC_TRUSTED, CRC_DISTRUSTED
    uint32_t prepared_mark;  // CONTEXT_PREPARED_MARK from prepareMP3 until releaseMP3

    // Working stores of the frame in progress. The side information read in
    // one call may be consumed by the data phase of a later call.
    SideInfo side_info;
    int scalefac_list[2][39];             // per channel, kept from granule 0 to granule 1
    float spectral_lines[2][576];         // per channel; subband s owns lines 18 s .. 18 s + 17
    float subband_samples[2][576];        // per channel, by subband_sample_index
    int after_concealment;                // the granule output last was concealed
    int overlap_block_type[2];            // per channel, of the granule whose second halves `overlap` holds
    int overlap_mixed[2];                 // and its mixed_block_flag

    // The header of the frame decoded last, for describeMP3.
    int have_decoded_frame;
    FrameHeader decoded_header;

    // Where diagnostics go (redirectMP3), and the positions they name.
    void (*diagnostic_sink)(void* sink_data, const MP3Diagnostic* diagnostic);
    void* sink_data;
    mutable long long diagnostics_reported;   // diagnosticCountMP3; reporting changes nothing else
    long long consumed_bytes;     // bytes that have left the queue: the stream offset of its read position
    long long headers_taken;      // the number of the frame whose header was taken last
    long long header_offset;      // the stream offset of that header
    long long search_offset;      // the stream offset of the first byte the current search passed over

    // Gapless trimming, the header walk and the stream's Info tag
    // (frame_output.cpp). The kept range is a stretch of the timeline of the
    // audio frames' samples per channel, set when the first frame is taken.
    int gapless;                  // trimMP3 was called
    int walk_only;                // walkMP3 was called: frames are taken but not decoded
    int have_info_tag;            // the first frame held a valid tag
    MP3InfoTag info_tag;
    long long timeline_position;  // samples per channel of the audio frames taken so far
    long long keep_from;          // first sample of the timeline that is output
    long long keep_until;         // the sample after the last one output
    int has_outside_trim;         // trimByMP3 gave figures for a stream without a LAME tag's
    MP3Gapless outside_trim;
    MP3Totals totals;

    // Random access (seek_index.cpp).
    MP3SeekIndex* recording_index;    // the host's index this context records; null: none
    long long main_data_offset;       // bytes of frame bodies behind their side information taken so far
    int first_frame_samples;          // samples per channel of the stream's first frame
    int seeking;                      // seekMP3 was called: frames far in front of keep_from are passed over
    int resumed;                      // seekMP3 resumed the stream at an entry's frame: the stream has begun
    // Whether a decode that starts at the current frame's header, as a
    // seek's does, takes this frame and the frames behind it as this decode
    // does: a RESUMABLE_ constant. Only such a frame gets an entry in the
    // index a context records.
    int resumable;
    int seek_point_due;               // the spacing has selected seek_point_frame, and no entry is made for it yet
    long long seek_point_frame;
    long long seek_target;            // the sample seekMP3 was given; added to the start of the kept range

    // The output's samples (formatMP3, ditherMP3, pcm_output.cpp).
    int sample_format;                // MP3_SAMPLES_ constant
    DitherChoice dither;
    uint32_t dither_noise;            // state of the dither's pseudo-random sequence
    float dither_error[2];            // per channel, the rounding error of the sample before (noise shaping)
};

// Everything a stream needs lives in its context; keep it small, and within
// the host's storage.
static_assert(sizeof(DecoderState) <= 32 * 1024, "a DecoderState must stay within 32 KiB");
static_assert(sizeof(DecoderState) <= sizeof(DecoderContext), "a DecoderState must fit in a DecoderContext");
static_assert(alignof(DecoderState) <= alignof(DecoderContext), "a DecoderState must be aligned for a DecoderContext");
