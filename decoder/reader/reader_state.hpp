// The record behind a reader: its source, its decoder context, the frame
// decoded last, the output's layout and position, and what the header walk
// found.
#pragma once

#include <memory>
#include <vector>

#include "decoder/mp3decoder.h"
#include "decoder/reader/reader_sources.hpp"
#include "decoder/reader/resampler.hpp"

// Input is read in blocks of this size, from memory too: the decoder queues
// a copy of each block, so that it never holds more than a block and what a
// drained context keeps.
constexpr long long READER_BLOCK_BYTES = 8 * 1024;

// The first bytes behind the ID3v2 tags of an input that is read once: what
// the estimate of its length reads (the first frame's tags, and the frame
// behind it that confirms a header found by searching).
constexpr int STREAM_HEAD_BYTES = 4096;

struct StreamHead {
    unsigned char bytes[STREAM_HEAD_BYTES];
    int filled = 0;
    long long tag_bytes = 0;    // bytes of the ID3v2 tags in front of them
    long long skip = 0;         // bytes of a tag still to pass over
    bool tags_passed = false;   // bytes[0] is the first byte behind the tags
    bool complete = false;      // full, or the input has ended
};

// A run of frames at one sampling frequency, from the walk.
struct RateRun {
    int rate;
    long long first_sample;   // samples per channel the decode outputs in front of it
};

struct MP3Reader {
    ReaderSource source;
    MP3ReaderOptions options{};
    // Not zeroed here: prepareMP3 clears what the decoder uses of it.
    DecoderContext ctx;
    bool ctx_prepared = false;
    std::unique_ptr<unsigned char[]> block;   // a file's or the callbacks' input; none from memory

    // The decoding: where its next block of input begins.
    long long input_offset = 0;
    bool input_finished = false;   // finishMP3 was called
    bool at_end = false;           // every frame is decoded and read
    int failure = 0;               // the input failed: readMP3 returns this code until a seek
    bool only_first_frame = false; // the context has decoded the opening's frame and no other

    // The frame decoded last, in the output's layout once that is fixed.
    unsigned char frame[MP3_OUTPUT_SPACE_MAX];
    int frame_bytes = 0;
    int frame_read = 0;            // bytes of it readMP3 has handed over
    int frame_channels = 0;        // as decoded
    int frame_rate = 0;            // Hz, as decoded
    bool frame_dual = false;       // its channel mode is dual channel
    bool frame_converted = true;
    bool staged_resampled = false; // readMP3 hands over `resampled`, not `frame`

    // A run of frames at another sampling frequency than the output's
    // (reader_resample): its resampler, its samples per channel taken and
    // given, and the staged output of the frame decoded last.
    Resampler* resampler = nullptr;
    int run_rate = 0;              // Hz of the run; 0: none open
    long long run_in = 0;
    long long run_out = 0;
    std::vector<float> float_in;
    std::vector<float> float_out;
    std::vector<unsigned char> resampled;
    long long resample_clipped = 0; // integer samples the reader rounded and clipped, since the open or a seek
    long long clipped_base = 0;     // clipped samples of a seek's replay from the start, not counted
    bool rate_changes = false;     // the walk met a stream at another sampling frequency
    std::vector<RateRun> rate_runs; // the walk's; the first at the first frame's frequency
    bool rate_runs_lost = false;   // no memory to note a run: the resampled length is an estimate

    // The output: the first frame's sampling frequency, and the channel
    // count, 0 while it waits for the walk.
    MP3Format first_frame{};
    int channels = 0;
    int sample_rate = 0;
    int sample_bytes = 2;
    // The decoder's format: the output's, or float where the options ask
    // for another rate, so that the resampler takes the synthesis's values.
    int decoded_format = MP3_SAMPLES_S16;
    int decoded_bytes = 2;
    double gain = 1.0;             // the options' gain_db as a factor of amplitude
    int last_rate = 0;             // of the frame decoded before; 0: none
    long long position = 0;        // samples per channel handed over, from the stream's start
    long long own_diagnostics = 0; // MP3_DIAG_RATE_KEPT and MP3_DIAG_CHANNELS_CONVERTED reported
    long long replayed_diagnostics = 0;   // met again by seeks that decode from the start, held back
    // The playing time of the frames decoded so far, each at its own
    // sampling frequency, from the start or the seek's target: where a
    // change of frequency lies.
    double played_seconds = 0;
    bool rate_note_due = false;    // a seek ended in a part at another frequency: the next read reports it
    bool channels_noted = false;   // MP3_DIAG_CHANNELS_CONVERTED is reported once

    // The header walk, or a loaded index: the seek index, its entries, and
    // the stream's bytes; the walk's samples before gapless trimming
    // (readerTotalsMP3), which a saved index does not hold: -1.
    bool walked = false;
    std::unique_ptr<MP3SeekPoint[]> points;
    MP3SeekIndex index{};
    long long walked_bytes = -1;
    long long untrimmed_samples = -1;

    StreamHead head;               // an input read once

    MP3Tags* tags = nullptr;       // read at open (tagsMP3); freed by closeMP3
};
