// Public interface of the streaming MPEG-1/2/2.5 Layer III decoder.
//
// The caller owns a DecoderContext, prepares it once with prepareMP3, pushes
// compressed bytes in blocks of any size through decodeMP3 (which decodes at
// most one frame per call) and finally calls releaseMP3.
//
// Only one stream may be in progress at a time in the whole process: the
// decoder keeps the side information and spectra of the frame in progress in
// process-wide working stores.
#pragma once

#include <cstdint>

constexpr int MAXFRAMESIZE = 2880;       // frame-body bytes a frame buffer holds
constexpr int FRAME_BACK_ROOM = 512;     // room for reservoir bytes in front of a frame
constexpr int OUTPUT_SPACE_MIN = 4608;   // one MPEG-1 stereo frame of 16-bit samples

constexpr int DECODE_OK = 0;             // a frame was decoded in this call
constexpr int DECODE_NEED_MORE = 1;      // no frame was decoded in this call
constexpr int DECODE_FAILED = -1;        // the call was refused

struct InputChunk;

// Decoded fields of the current frame header.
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

// Everything the decoder remembers about one stream between calls.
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
};

// Clears the context and builds the decoder's tables. Always returns 1.
int prepareMP3(DecoderContext* ctx);

// Queues `input_size` bytes of `input` (may be null) and decodes at most one
// frame into `output`, which must offer at least OUTPUT_SPACE_MIN bytes. When
// a frame is decoded, *done receives the number of PCM bytes written.
int decodeMP3(DecoderContext* ctx, const unsigned char* input, int input_size,
              unsigned char* output, int output_space, int* done);

// Frees the queued input. Afterwards only prepareMP3 may use the context.
void releaseMP3(DecoderContext* ctx);
