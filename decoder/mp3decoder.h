// SPDX-License-Identifier: MIT
// Copyright (c) 2027 the mp3towav authors
//
// Public interface of the streaming MPEG audio decoder: Layers I, II and III
// of MPEG-1 and MPEG-2 (lower sampling frequencies), Layer III of MPEG-2.5.
//
// Two interfaces. The reader (MP3Reader, at the end of this header) pulls a
// stream from a file, a buffer in memory or the host's callbacks: open,
// describe, read samples in one layout, seek exactly, close. It is built on
// the push interface below, which most of this header describes and which
// hosts that bring their own input loop use directly.
//
// Usage of the push interface: the caller owns a DecoderContext (any storage: stack, heap, a member
// of its own record), prepares it once with prepareMP3, pushes compressed
// bytes in blocks of any size through decodeMP3, draining the decoder after
// each block (calls without input until MP3_DECODE_NEED_MORE), calls finishMP3
// at the end of the input, drains again and finally calls releaseMP3.
//
// Input: ID3v2 tags at the start of the stream, or where a frame ends, and
// the tags that follow a stream's last frame (ID3v1, APE, Lyrics3) are
// skipped by their declared size. Other bytes that start no frame are
// dropped as the search for the next frame passes them, except the last
// 2880 (the largest frame), which the next frame's bit reservoir may reach. The
// stream's first header, at the start of the input or behind a leading
// tag, is taken as it stands; a header found by searching is taken only when
// the next header of its stream lies where its frame ends (or the input or
// a tag begins there), and one of another layer, version or sampling
// frequency than the stream's only when three more follow it so. A frame of fixed
// bitrate is decoded once the bytes behind it confirm its length, so the
// decoder needs finishMP3 to know where the input ends. A frame that cannot be decoded
// (damaged header or side information) is concealed: it yields its length
// of output, fading out, in the stream's format. Decoding time is linear in
// the input length however the input is cut, and a drained context holds
// at most MP3_QUEUE_DRAINED_MAX bytes.
//
// Misuse: every function but prepareMP3 (and the queries that take no
// context) refuses a null or unprepared context
// (one that was zeroed, never prepared, or released): decodeMP3 and finishMP3 return
// MP3_DECODE_FAILED, describeMP3 returns 0, releaseMP3 and redirectMP3 do
// nothing.
//
// Ownership: decodeMP3 copies each input block into the context's queue and
// never refers to the caller's block after the call; releaseMP3 frees those
// copies. The output buffer belongs to the caller; decodeMP3 writes at most
// one frame of PCM into it per call. The decoder allocates nothing else.
//
// Output: interleaved samples, low byte first, channel 0 first when two
// channels are output: 16-bit signed integers unless formatMP3 chooses
// 24-bit, 32-bit or float samples. One frame is 384 samples per channel in
// Layer I, 1152 in Layer II, and in Layer III 1152 for MPEG-1 and 576 for
// MPEG-2 and MPEG-2.5, so at most MP3_FRAME_SAMPLES_MAX samples. A stream is
// of one layer: a header of another layer begins another stream, like one
// of another version or sampling frequency.
//
// Threads: every context is independent. Different contexts may be used at
// the same time from any threads; calls for one context must not overlap
// (use it from one thread at a time). prepareMP3 may run for any number of
// contexts at once; the decoder's constant tables are read-only.
//
// Diagnostics: the decoder reports problems of a damaged stream, each as a
// record with a stable code, the frame and byte offset it concerns and a text
// line (ending in a newline), and carries on with the next frame. The
// records go to the sink redirectMP3 names; without one they are only
// counted (diagnosticCountMP3). The library writes nothing to standard
// error, and never ends the process.

#ifndef MP3DECODER_H
#define MP3DECODER_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

// The functions below are the only symbols a shared build of the library exports.
#if defined(__GNUC__)
#define MP3DECODER_API __attribute__((visibility("default")))
#else
#define MP3DECODER_API
#endif

// The version of this header. versionMP3 and versionNumberMP3 tell the
// library's, which may be newer within the same MP3DECODER_ABI.
#define MP3DECODER_VERSION_MAJOR 4
#define MP3DECODER_VERSION_MINOR 1
#define MP3DECODER_VERSION_PATCH 0
#define MP3DECODER_VERSION "4.1.0"
#define MP3DECODER_VERSION_NUMBER (MP3DECODER_VERSION_MAJOR * 10000 + MP3DECODER_VERSION_MINOR * 100 + MP3DECODER_VERSION_PATCH)

// The binary interface: the number of the shared library's SONAME
// (libmp3decoder.so.4). It changes, with the major version, whenever a
// record of this header or the size of DecoderContext changes, or a
// function's arguments do; within it the library only adds functions and
// constants. prepareMP3 passes it and the size of the host's context to
// the library, which refuses a context made for another interface.
#define MP3DECODER_ABI 4

// Bytes of a DecoderContext: the decoder's state of one stream, with room
// to grow within the same interface.
#define MP3_CONTEXT_BYTES 49152

// The record that holds one stream's decoding state. The host allocates it
// (any storage: stack, heap, a member of its own record, aligned at least
// as a long long, a double or a pointer) and hands it to the functions
// below; its contents belong to the decoder.
typedef struct DecoderContext {
    union {
        unsigned char bytes[MP3_CONTEXT_BYTES];
        long long align_integer;
        double align_floating;
        void* align_pointer;
    } opaque;
} DecoderContext;

// One diagnostic, as a sink receives it (redirectMP3). The record and its
// text live only during the sink's call.
typedef struct MP3Diagnostic {
    int code;               // one of the MP3_DIAG_ constants below
    long long frame;        // 1-based number of the frame concerned; 0 for a refused call
    long long byte_offset;  // where in the stream (bytes handed over since prepareMP3, from 0); -1 for a refused call
    const char* text;       // the problem as a line of text, ending in a newline
} MP3Diagnostic;

// Codes of the problems of a stream. `frame` is the frame being taken or
// decoded and `byte_offset` the offset of its header, except for
// MP3_DIAG_RESYNC and MP3_DIAG_BYTES_SKIPPED, which report a run of bytes
// passed over, once per run, with its length and first byte in their text:
// there `frame` is the frame found behind the bytes (the frames taken
// before them + 1) and `byte_offset` the first byte passed over. A
// concealed frame whose header was damaged counts as a frame and starts
// where the frame before it ended. Codes below 64 concern the
// stream, the others a refused call; new codes may be added in both ranges.
enum {
    MP3_DIAG_RESYNC = 1,                   // bytes that start no frame were passed over to reach a header
    MP3_DIAG_RESERVED_FREQUENCY = 2,       // a header with the reserved sampling frequency was parsed
    MP3_DIAG_LAYER_UNSUPPORTED = 3,        // no longer reported (every layer is decoded); the code stays reserved
    MP3_DIAG_RESERVOIR_MISSING = 4,        // main_data_begin reaches in front of the stream's first frame, a break
                                           // or the main data of the frame in front, or into a gap that whole
                                           // frames cut out leave in packed main data
    MP3_DIAG_BIG_VALUES_TOO_LARGE = 5,     // big_values above 288; taken as 288
    MP3_DIAG_BLOCK_TYPE_ZERO = 6,          // window switching with block_type 0
    MP3_DIAG_REGION_LENGTH = 7,            // a Huffman region of negative length; taken as empty
    MP3_DIAG_GRANULE_OVERRUN = 8,          // a granule's Huffman data ran past part2_3_length; dropped
    MP3_DIAG_FRAME_TOO_LONG = 9,           // a free-format frame longer than the frame buffer
    MP3_DIAG_READ_PAST_QUEUE = 10,         // a read past the queued input (no input reaches it)
    MP3_DIAG_INFO_TAG_CHECKSUM = 11,       // the first frame's LAME tag has a wrong checksum; tag ignored
    MP3_DIAG_INFO_TAG_DELAY_PADDING = 12,  // its delay and padding exceed the stream; tag ignored
    MP3_DIAG_INFO_TAG_AUDIO = 13,          // its Xing/Info frame carries side information; tag ignored
    MP3_DIAG_INFO_TAG_CUT_SHORT = 14,      // the tag is cut short by the end of its frame; ignored
    MP3_DIAG_INFO_TAG_NO_FRAMES = 15,      // the tag counts 0 frames; ignored
    MP3_DIAG_STREAM_CHANGE = 16,           // a stream of another layer, version or sampling frequency begins
    MP3_DIAG_HEADER_CONCEALED = 17,        // a damaged header where a frame ended: that frame is concealed
    MP3_DIAG_MAIN_DATA_OVERRUN = 18,       // side information claims more main data than the frame holds (Layer III),
                                                     // or a Layer I or II frame is shorter than its header says
    MP3_DIAG_GRANULES_CONCEALED = 19,      // granules that could not be decoded are concealed
    MP3_DIAG_FRAME_LENGTH = 20,            // the next header lies elsewhere than the header's length says
    MP3_DIAG_FRAME_CUT_SHORT = 21,         // the last frame of a stream that the next stream cuts short
    MP3_DIAG_CRC_MISMATCH = 22,            // a protected frame fails its CRC check: the frame is concealed
    MP3_DIAG_CRC_OFF = 23,                 // protected frames fail in a row: the stream's CRC words are taken to be
                                                     // wrong, and frames that fail are decoded as they stand
    MP3_DIAG_FRAME_DATA_DAMAGED = 24,      // a Layer I or II frame's fields need more bits than it holds, or a forbidden value: concealed
    MP3_DIAG_BYTES_SKIPPED = 25,           // bytes behind the stream's last frame up to the input's end start no frame
    MP3_DIAG_TAG_FRAME_SKIPPED = 26,       // an ID3v2 frame is compressed, encrypted, of an unknown text encoding,
                                                     // or reaches past its tag: that frame alone is left out
    MP3_DIAG_TAG_DAMAGED = 27,             // a tag's sizes do not fit the file, or its header is damaged: that tag is
                                                     // left out, or read as far as it is sound
};
// Codes of refused calls, MP3_DIAG_NO_OUTPUT and above (frame 0, byte_offset -1).
enum {
    MP3_DIAG_NO_OUTPUT = 64,               // decodeMP3 without an output buffer or a count
    MP3_DIAG_OUTPUT_TOO_SMALL = 65,        // decodeMP3 with less output space than the sample format needs
    MP3_DIAG_BAD_INPUT = 66,               // a negative input size, or a null input with a positive one
    MP3_DIAG_INPUT_AFTER_FINISH = 67,      // input after finishMP3
    MP3_DIAG_QUEUE_FULL = 68,              // a block while more than MP3_QUEUE_DRAINED_MAX bytes are queued
    MP3_DIAG_OUT_OF_MEMORY = 69,           // no memory to queue a block
    MP3_DIAG_TRIM_REFUSED = 70,            // trimMP3 after the stream's first frame was taken
    MP3_DIAG_WALK_REFUSED = 71,            // walkMP3 on a context that decodes
    MP3_DIAG_INDEX_REFUSED = 72,           // indexMP3 after the stream's first frame was taken, or a bad index
    MP3_DIAG_SEEK_REFUSED = 73,            // seekMP3 on a walked context, or with a bad index or position
    MP3_DIAG_FORMAT_REFUSED = 74,          // formatMP3 or ditherMP3 after the first frame, or an unknown value
};

// Contents of a stream's Xing or Info tag: the first frame of most streams
// carries no audio but this tag, and behind it often a LAME tag with the
// encoder's delay and padding. Filled by inspectMP3; counts as the tag
// states them. A context holds one.
typedef struct MP3InfoTag {
    int has_frame_count;          // 1: frame_count holds the tag's number of frames
    long long frame_count;        // audio frames of the stream, the Info frame not counted
    int has_byte_count;           // 1: byte_count holds the tag's stream length
    long long byte_count;         // bytes of the stream as the encoder wrote it
    int has_delay_and_padding;    // 1: a LAME tag with a valid checksum gave the next two
    int encoder_delay;            // samples per channel the encoder put in front of the audio
    int encoder_padding;          // samples per channel it appended behind the audio
} MP3InfoTag;

// Totals of the frames a context has taken so far, decoded or walked.
// Filled by measureMP3. A walk counts what decoding outputs: what a frame
// yields follows from its header, its side information and the bytes
// around it. The stream's first frame yields nothing when its main data is
// not all there (main_data_begin reaches in front of the bytes held before
// it, or the data runs past its body), the last frame of a stream that the
// next stream cuts short yields nothing, and every other frame its full
// length, what cannot be decoded of it concealed.
typedef struct MP3Totals {
    long long frames;             // one per MP3_DECODE_OK (frames walked: as many), the Info frame included
    long long samples;            // samples per channel those frames yield, after gapless trimming
    int max_channels;             // largest channel count of their output; 0 before the first frame
    int sample_rate;              // Hz, of the first frame; 0 before it
    int mpeg_version;             // 1, 2 or 25, of the first frame; 0 before it
    int layer;                    // 1, 2 or 3, of the first frame; 0 before it
    long long frame_bytes;        // bytes of the frames taken, headers included (with `samples`: the average bitrate)
    int bitrate_varies;           // 1 once frames of different bitrates (or free format and not) were taken
    long long clipped_samples;    // samples decoded beyond the integer format's range and clipped; 0 for float
} MP3Totals;

// Sample formats of the output (formatMP3). Every format carries the same
// value of the synthesis filter, which computes each sample in single
// precision at the scale of 16-bit output: 16-bit samples are that value
// rounded half away from zero, 24-bit samples 256 times it rounded, 32-bit
// samples 65536 times it rounded (all clipped to their range, and counted),
// and float samples that value / 32768, not clipped: a sample beyond full
// scale passes through beyond +-1.0. The 16-bit scale is the ISO reference
// decoder's, 32768 times the standard's sample, so a float sample is the
// standard's sample itself.
enum {
    MP3_SAMPLES_S16 = 0,           // signed 16-bit, 2 bytes (the default)
    MP3_SAMPLES_S24 = 1,           // signed 24-bit, 3 bytes packed
    MP3_SAMPLES_S32 = 2,           // signed 32-bit, 4 bytes
    MP3_SAMPLES_FLOAT = 3,         // IEEE 754 single precision, 4 bytes, full scale 1.0
};

// Output space: one frame is at most MP3_FRAME_SAMPLES_MAX samples (1152 per
// channel, two channels), so decodeMP3 needs MP3_FRAME_SAMPLES_MAX times the
// format's bytes per sample.
enum {
    MP3_FRAME_SAMPLES_MAX = 2304,
    MP3_OUTPUT_SPACE_MIN = 4608,   // 16-bit samples
    MP3_OUTPUT_SPACE_S24 = 6912,   // 24-bit samples
    MP3_OUTPUT_SPACE_MAX = 9216,   // 32-bit and float samples: enough for every format
};

// The most bytes a drained context holds queued: the bytes a search has
// passed over and keeps for the reservoir (2880, the largest frame), a free-format
// frame found by searching, which waits for the next free-format header of
// its stream and the header behind that frame to confirm it
// (2 x (4 + 2 x 2880) + 1), and that last header's 4 bytes.
enum {
    MP3_QUEUE_DRAINED_MAX = 5 * 2880 + 16,
};

// Results of decodeMP3.
enum {
    MP3_DECODE_OK = 0,             // a frame was decoded in this call; *done holds its PCM bytes
    MP3_DECODE_NEED_MORE = 1,      // no frame was decoded in this call
    MP3_DECODE_FAILED = -1,        // the call was refused; see the diagnostics
};

// Clears the context and makes it ready for a new stream: diagnostics are
// counted and go nowhere, samples are 16-bit. A context that has held a stream must
// be released first. Returns 1, or 0 for a null context and for a context
// made for another binary interface: prepareMP3 passes the header's
// MP3DECODER_ABI and sizeof(DecoderContext) to prepareCheckedMP3, which
// refuses them unless they are the library's. Hosts that call the library
// through a foreign-function interface pass MP3DECODER_ABI and the size
// they allocated (at least contextSizeMP3()) themselves, or use allocateMP3.
MP3DECODER_API int prepareCheckedMP3(DecoderContext* ctx, int abi, size_t context_bytes);
#define prepareMP3(ctx) prepareCheckedMP3((ctx), MP3DECODER_ABI, sizeof(DecoderContext))

// A context on the heap, prepared (null when out of memory), and its end:
// freeMP3 releases the context and frees it (a null context: nothing).
MP3DECODER_API DecoderContext* allocateMP3(void);
MP3DECODER_API void freeMP3(DecoderContext* ctx);

// The library's DecoderContext: its size in bytes (MP3_CONTEXT_BYTES) and
// the alignment its storage needs.
MP3DECODER_API size_t contextSizeMP3(void);
MP3DECODER_API size_t contextAlignmentMP3(void);

// The library's version: "2.1.0" and 20100 (MP3DECODER_VERSION,
// MP3DECODER_VERSION_NUMBER of the header it was built with).
MP3DECODER_API const char* versionMP3(void);
MP3DECODER_API int versionNumberMP3(void);

// Chooses the sample format of a prepared context's output, one of the
// MP3_SAMPLES_ constants; call it before the stream's first frame is taken.
// decodeMP3 then needs MP3_FRAME_SAMPLES_MAX times the format's bytes of
// output space, and *done counts bytes of that format. Returns 1, or 0
// (with a diagnostic, the format unchanged) for an unknown format or once
// the first frame is taken; 0 without one for a null or unprepared context.
MP3DECODER_API int formatMP3(DecoderContext* ctx, int sample_format);

// Dither for 16-bit output: before rounding, each sample gets triangular
// (TPDF) noise of +-1 unit, the difference of two uniform random values,
// which turns the rounding error into a constant noise floor independent
// of the signal. MP3_DITHER_SHAPED also feeds each channel's rounding error
// back with a first-order filter (the error of the sample before is
// subtracted), which moves the noise towards high frequencies. The noise is
// a pseudo-random sequence from `seed`: the same seed, stream and calls
// give the same output. Other formats keep the synthesis' resolution and are
// not dithered. Call it before the stream's first frame is taken; returns
// 1, or 0 (with a diagnostic) for an unknown kind or once the first frame
// is taken, 0 without one for a null or unprepared context.
enum {
    MP3_DITHER_OFF = 0,            // plain rounding (the default)
    MP3_DITHER_TPDF = 1,           // triangular dither
    MP3_DITHER_SHAPED = 2,         // triangular dither with first-order noise shaping
};
MP3DECODER_API int ditherMP3(DecoderContext* ctx, int kind, unsigned int seed);

// Queues `input_size` bytes of `input` (null or 0: no new input) and decodes
// at most one frame into `output`, which must offer at least the output
// space of the context's sample format (`output_space`: MP3_OUTPUT_SPACE_MIN
// for 16-bit samples, MP3_OUTPUT_SPACE_S24, MP3_OUTPUT_SPACE_MAX for 32-bit
// and float samples). When a frame is decoded the call
// returns MP3_DECODE_OK and *done receives the number of PCM bytes written (0
// when the frame could not be decoded, e.g. its bit reservoir is missing);
// otherwise *done is left as it was. A call that returns MP3_DECODE_NEED_MORE
// without input has done all it can with the queued bytes.
//
// Refused with MP3_DECODE_FAILED, nothing queued and nothing decoded: a null or
// unprepared context, a null `output` or `done`, too little output space, a
// negative size, a null input with a positive size, input after finishMP3,
// and a block arriving while more than MP3_QUEUE_DRAINED_MAX bytes are still
// queued (or one that would take the queue past 2^31 - 1 bytes): drain the
// decoder with calls without input, then hand the block over again.
MP3DECODER_API int decodeMP3(DecoderContext* ctx, const unsigned char* input, int input_size, unsigned char* output,
              int output_space, int* done);

// Tells the decoder that no more input comes. The calls without input that
// follow decode the frames still queued: the last frame of a stream, or
// the only one, is taken because the input ends where it ends. A later
// decodeMP3 with input is refused; a new stream needs releaseMP3 and
// prepareMP3. Returns MP3_DECODE_OK (also when called again), or MP3_DECODE_FAILED
// for a null or unprepared context.
MP3DECODER_API int finishMP3(DecoderContext* ctx);

// Frees the queued input. Afterwards only prepareMP3 may use the context;
// releasing it again does nothing.
MP3DECODER_API void releaseMP3(DecoderContext* ctx);

// Format of the frame decoded last.
typedef struct MP3Format {
    int channels;        // channels of its PCM output: 1 or 2
    int sample_rate;     // Hz
    int bitrate;         // kbit/s; 0 for a free-format frame
    int mpeg_version;    // 1 (MPEG-1), 2 (MPEG-2) or 25 (MPEG-2.5)
    int channel_mode;    // MP3_STEREO, MP3_JOINT_STEREO, MP3_DUAL_CHANNEL or MP3_SINGLE_CHANNEL
    int layer;           // 1 (Layer I), 2 (Layer II) or 3 (Layer III)
} MP3Format;

enum {
    MP3_STEREO = 0,
    MP3_JOINT_STEREO = 1,
    MP3_DUAL_CHANNEL = 2,
    MP3_SINGLE_CHANNEL = 3,
};

// Fills *format with the format of the frame decoded last and returns 1;
// returns 0 and leaves *format alone when no frame has been decoded yet, or
// for a null or unprepared context or a null `format`.
MP3DECODER_API int describeMP3(const DecoderContext* ctx, MP3Format* format);

// The names of a version and a layer as MP3Format, MP3Totals and
// MP3Estimate number them, for messages such as "MPEG-2.5 Layer III", which
// the decoder's own diagnostics print: versionNameMP3 names versions 1, 2
// and 25 "1", "2" and "2.5"; layerNameMP3 names layers 1, 2 and 3 "I",
// "II" and "III". Any other number (0 in the totals before the first frame)
// gives "?", never a null pointer. The strings are constant: the caller
// neither frees nor changes them, and any thread may ask at any time.
MP3DECODER_API const char* versionNameMP3(int mpeg_version);
MP3DECODER_API const char* layerNameMP3(int layer);

// The vector targets (instruction sets, by Highway's names: "AVX3",
// "AVX2", "SSE4", "SSSE3", "NEON", ...) that the decoder's kernels are
// compiled for and this CPU runs, best first; the last is the portable one
// ("SCALAR" or "EMU128"), which runs on every CPU. vectorTargetCountMP3
// gives their number and vectorTargetNameMP3 the name at `index` (0 is the
// best; a null pointer out of range); vectorTargetMP3 names the one the
// kernels run on. Every target gives the same output, byte for byte. The
// strings are constant, and any thread may ask at any time.
MP3DECODER_API int vectorTargetCountMP3(void);
MP3DECODER_API const char* vectorTargetNameMP3(int index);
MP3DECODER_API const char* vectorTargetMP3(void);

// Receives one diagnostic of the context it was given to.
typedef void (*MP3DiagnosticSink)(void* sink_data, const MP3Diagnostic* diagnostic);

// Sends the context's diagnostics to `sink` (called with `sink_data` and the
// record) from now on; a null sink drops them. prepareMP3 resets the sink to
// none; call this after it. A null or unprepared context is left alone.
MP3DECODER_API void redirectMP3(DecoderContext* ctx, MP3DiagnosticSink sink, void* sink_data);

// The diagnostics the context has reported since prepareMP3, whichever sink
// received them, a null one included: a host that keeps them quiet still
// learns whether the stream had problems. The frames a seek passes over
// report nothing and count nothing. 0 for a null or unprepared context.
MP3DECODER_API long long diagnosticCountMP3(const DecoderContext* ctx);

// Gapless decoding. Puts a prepared context in gapless mode; call it before
// the stream's first frame is decoded (after prepareMP3, before or between
// the first decodeMP3 calls). Returns 1, or 0 with a diagnostic when the
// first frame is already taken (the stream is then decoded in full).
// In gapless mode, when the stream's first frame holds a valid Info tag
// (inspectMP3), that frame yields no samples: its decodeMP3 call returns
// MP3_DECODE_OK with *done 0. When the tag also carries a LAME tag's delay and
// padding, the stream yields only the encoder's audio: the first
// encoder_delay + 529 samples per channel (529: the decoder's own delay) and
// the last encoder_padding - 529 are not output, so that it yields
// frame_count x samples per frame - encoder_delay - encoder_padding samples
// per channel (with encoder_padding below 529 nothing is cut at the end, and
// it yields frame_count x samples per frame - encoder_delay - 529). Frames
// whose samples are all cut also return MP3_DECODE_OK with *done 0.
// Without a valid tag, or with a damaged one (reported and ignored), the
// stream is decoded as without this call.
MP3DECODER_API int trimMP3(DecoderContext* ctx);

// Header walk: the frames of a stream as decodeMP3 takes them, with the same
// frame synchronisation, but without decoding them, for a stream's length
// or its largest channel count before decoding it. Queues `input_size` bytes
// of `input` (null or 0: none) into a prepared context, as decodeMP3 does,
// and walks every frame the queued input completes; measureMP3 then tells
// the totals and inspectMP3 the Info tag. Feed the stream in blocks of any
// size: the totals do not depend on how it is cut. As in decoding, the last
// frame is walked once finishMP3 has marked the end of the input and walkMP3
// is called once more (without input). Returns MP3_DECODE_NEED_MORE
// when the queued input is walked, MP3_DECODE_FAILED when the call is refused:
// the context has decoded frames, or decodeMP3 would refuse the input. A
// walked context is only walked further, then released; gapless mode
// (trimMP3 before the first frame) applies to the totals of a walk too.
MP3DECODER_API int walkMP3(DecoderContext* ctx, const unsigned char* input, int input_size);

// Fills *totals with the totals of the frames the context has taken so far,
// decoded or walked.
MP3DECODER_API void measureMP3(const DecoderContext* ctx, MP3Totals* totals);

// Fills *tag with the stream's Info tag and returns 1 when the first frame
// held a valid one; returns 0 and leaves *tag alone otherwise, and before
// the first frame is taken. The tag is read in every mode; a damaged or
// implausible one (bad LAME tag checksum, delay and padding as long as the
// stream, a frame count of 0, cut short) is reported and not returned.
MP3DECODER_API int inspectMP3(const DecoderContext* ctx, MP3InfoTag* tag);

// CRC checking. Frames that carry a CRC word are checked. A stream's words
// are trusted once one of its protected frames passes. Until then a frame
// that fails is concealed (its length of output, fading out, with an
// MP3_DIAG_CRC_MISMATCH diagnostic) when the next protected frame passes,
// and decoded as it stands when the next fails too: the words are then
// taken to be wrong (MP3_DIAG_CRC_OFF), and frames that fail are decoded as
// they stand until one passes. Once trusted, a frame that fails is
// concealed unless it and the 7 frames behind it all fail: then the words
// are taken to be wrong from it on. With no protected frame behind it (the
// end of the input, another stream), a frame that fails is concealed unless
// the words are taken to be wrong already. A frame that fails is output
// once the frames behind it that judge it are queued (never more than
// MP3_QUEUE_DRAINED_MAX bytes). This call switches checking off for the
// whole context, at any time. Returns 1, or 0 for a null or unprepared
// context.
MP3DECODER_API int ignoreCrcMP3(DecoderContext* ctx);

// Random access. A seek index holds one entry every `spacing` frames of a
// stream: where the frame begins in the stream and where it lies on the
// timeline. Where damage keeps a decode from starting at the frame the
// spacing selects as the decode from the start takes it, the entry goes to
// the first frame behind it that it can start at. A context records the
// index as it takes the stream's frames from the start, walking (walkMP3, cheapest) or decoding. The host owns the record
// and the array of entries; when the array is full, every other entry is
// dropped and the spacing doubles, so a fixed array covers any length:
// 32 bytes per entry, e.g. 8192 entries (256 KiB) keep a spacing of at
// most 32 frames for 3.3 hours of 44.1 kHz MPEG-1 audio (137813 frames an hour).
typedef struct MP3SeekPoint {
    long long byte_offset;        // where the frame's header lies in the stream; entry 0: 0, the stream's start
    long long frame;              // frames in front of it
    long long sample;             // samples per channel a decode from the start outputs in front of it (an Info frame's too, untrimmed)
    long long main_data_offset;   // bytes of frame bodies behind their side information in front of it
} MP3SeekPoint;

typedef struct MP3SeekIndex {
    MP3SeekPoint* points;         // the host's array
    int capacity;                 // its entries; at least 2
    int count;                    // entries filled so far
    int spacing;                  // frames from one entry to the next
    MP3Totals totals;             // the recording context's totals, as measureMP3 tells them
    int has_info_tag;             // the stream's first frame held a valid Info tag
    MP3InfoTag info_tag;          // that tag
    int first_frame_samples;      // samples per channel of the stream's first frame
    int crc_off;                  // 1: the stream's frames carry CRC words, so a seek judges them from 8 frames
                                  // more in front (earlier versions set it only where they switched checking off)
} MP3SeekIndex;

// Makes the context record a seek index into `index` as it takes frames:
// call it after prepareMP3 and before the first frame is taken. The
// host sets `points` and `capacity` (2 or more); this call sets the other
// fields and the context fills them frame by frame until it is released or
// seeks. Returns 1, or 0 (with a diagnostic) when the first frame is taken
// already or the index has no room.
MP3DECODER_API int indexMP3(DecoderContext* ctx, MP3SeekIndex* index);

// Sample-accurate seeking. Readies a prepared context to output the stream
// from sample `sample` (per channel, counted as decodeMP3 outputs them, in
// gapless mode after trimming) and sets *byte_offset to where the host must
// feed the stream from: hand the bytes from there to decodeMP3 as usual,
// with finishMP3 at the end. The frames in front of the position are taken
// without output and without diagnostics: with an index, from the entry
// whose frame lets the bit reservoir, the IMDCT overlap and the synthesis
// history fill up before the position (and, in a stream with CRC words,
// the trust in them settle, 8 frames more); without one (null), from the
// stream's start, passing over the frames far in front of the position
// without decoding them. Either way the PCM that follows is byte for byte
// the decode from the start from that sample on. The context may be fresh
// or have decoded already; its diagnostic sink, gapless mode and CRC choice
// stay, the rest starts anew (a recording of an index ends). The totals
// count the frames from the stream's start and the samples from `sample`.
// The index of a stream without frames holds no entry: a seek with it
// succeeds from the stream's start, and nothing is output. Returns 1, or 0
// (with a diagnostic, context unchanged) for a walked context, a negative
// sample or one beyond 2^52, or an index that is not as indexMP3 records it
// (no entries for a stream with frames, entries out of order).
MP3DECODER_API int seekMP3(DecoderContext* ctx, const MP3SeekIndex* index, long long sample, long long* byte_offset);

// A stream's length at once, from its first bytes only: the Info/Xing
// tag's frame count, a VBRI header's, or else the first frame's bitrate and
// the stream's size in bytes. Cheap (a few hundred bytes read) but an
// estimate: tags can be wrong, and the bitrate of a stream without a tag
// can vary. The header walk (walkMP3, measureMP3) gives the exact length.
enum {
    MP3_ESTIMATE_INFO_TAG = 1,  // from an Info/Xing tag's frame count
    MP3_ESTIMATE_VBRI = 2,      // from a VBRI header's frame count
    MP3_ESTIMATE_BITRATE = 3,   // from the first frame's bitrate and stream_bytes
};

typedef struct MP3Estimate {
    int source;                   // MP3_ESTIMATE_ constant: how the figures were found
    long long frames;             // audio frames (an Info frame not counted, nor a VBRI frame)
    long long samples;            // samples per channel; gapless-trimmed when a LAME tag gives delay and padding
    int sample_rate;              // Hz
    int channels;                 // of the first frame
    int mpeg_version;             // 1, 2 or 25
    int layer;                    // 1, 2 or 3
    int average_bitrate;          // kbit/s: from the tag's byte count, or the stream's size, when known; else 0
} MP3Estimate;

// Reads the first frame found in `data` (`size` bytes from the stream's start,
// the ID3v2 tags in front of it skipped) and fills *estimate. `stream_bytes`
// is the stream's whole size, or -1 when unknown (a stream without a tag then
// gives no estimate). Returns 1, or 0 when no estimate can be made (and
// leaves *estimate alone).
//
// `data` must hold the ID3v2 tags and the first 194 bytes of the first
// frame (where the longest Xing/Info and LAME tags end; fewer when the
// frame or the stream is shorter, the header alone in Layers I and II):
// the estimate never rests on a tag seen in part, so with fewer bytes it
// gives none. A header at the stream's start or
// behind its tags is taken as it stands, as decoding takes it; one found by
// searching past other bytes only when the next header of its stream lies
// where its frame ends, inside `data`.
//
// The figures: with an Info tag's frame count, samples = frame count x
// samples per frame, and with a LAME tag's delay and padding what gapless
// decoding (trimMP3) outputs: that minus the delay and the padding (at
// least 529). A VBRI header counts the frames behind its own frame, which
// decoding outputs as one frame of silence. Otherwise frames = the bytes
// from the first frame to the stream's end (or to the tag's byte count;
// an Info frame's own bytes not counted) over the bytes of a frame at the
// first frame's bitrate, the nearest whole number; a free-format first
// frame has no bitrate, so no estimate. On a constant-bitrate stream this
// is the walk's count; a stream whose bitrate varies without a tag is
// counted at its first frame's.
MP3DECODER_API int estimateMP3(const unsigned char* data, int size, long long stream_bytes, MP3Estimate* estimate);

// Where to look for the stream's sample `sample` from its first bytes
// alone: the byte offset the Info/Xing tag's table of contents or a VBRI
// table points to, or a proportional one. Approximate: the frames there
// have no known place on the timeline, so exact seeking needs seekMP3.
// `sample` counts the samples per channel of the audio frames from their
// first, before gapless trimming; one at or behind their end gives the
// stream's end. The offset counts from the stream's start (its ID3v2 tags included) and
// never exceeds a known `stream_bytes`. The tables count from the first
// frame: the Xing table in 256ths of the tag's byte count (or of the bytes
// from the first frame to the stream's end), the VBRI table in stretches
// of frames, interpolated within a stretch; a VBRI table that reaches past
// its frame is not used. `data` must hold what estimateMP3 needs, and a
// VBRI header's table. Returns the offset, or -1 when `data` gives no
// estimate, the stream's bytes are unknown (neither a tag's byte count,
// nor a VBRI table, nor `stream_bytes`), or `sample` is negative.
MP3DECODER_API long long estimateOffsetMP3(const unsigned char* data, int size, long long stream_bytes, long long sample);

// ---------------------------------------------------------------------------
// The reader: open, describe, read, seek, close.
//
// A reader decodes one stream pulled from a file, from a buffer in memory
// (read in place, never copied: the host keeps it alive until closeMP3) or
// through the host's callbacks. It holds a decoder context, one block of
// input (none from memory), one decoded frame, the decoder's queue and, once
// the stream has been walked, the seek index of at most 4096 entries (128
// KiB): at most about 235 KiB whatever the stream's length, and 80 KiB more
// while the walk runs.
//
// One layout for the whole stream: the output's channel count and sampling
// frequency are fixed when the reader is opened. Frames of another channel
// count are converted: a single channel goes to both, two channels are
// averaged for single-channel output (integers rounded down, as an
// arithmetic shift does); the first such frame gets an
// MP3_DIAG_CHANNELS_CONVERTED diagnostic. Frames at another sampling
// frequency are output as they are, counted at the stream's first one, with
// an MP3_DIAG_RATE_KEPT diagnostic where the frequency changes ("... from
// 44100 Hz to 48000 Hz at 12.04 s: ...", the time of the frames in front
// of it each at its own frequency; after a seek, from the target's time at
// the output's frequency).
//
// Length and seeking: a source that can be repositioned (memory, a regular
// file, callbacks with a seek callback) is walked once, without decoding,
// when infoMP3, seekSampleMP3 or saveIndexMP3 first needs it (and at the
// first read of a stream whose first frame has one channel, when the channel
// count is left to the reader), unless a saved index (loadIndexMP3) stands
// in for the walk: that gives the exact length and the seek index, and
// seeks are exact, forward and back: the samples from any
// position on are those a decode from the start outputs there. Other
// sources give an estimate of the length (a Xing/Info or VBRI tag, or the
// bitrate and the size) until the end is reached, and cannot seek.
//
// Calls: every call returns 0 or a count on success and a negative MP3_E_
// code on failure; a null pointer or an argument out of range gives
// MP3_E_ARGUMENT. One reader is used by one thread at a time; different
// readers from any threads at once. The reader writes nothing to standard
// error: diagnostics go to the options' sink, or are only counted.

typedef struct MP3Reader MP3Reader;

// Codes of failed reader calls; errorTextMP3 names each.
enum {
    MP3_E_ARGUMENT = -1,       // a null pointer, or an argument or option out of range
    MP3_E_OPEN = -2,           // the file cannot be opened (missing, a folder, no permission)
    MP3_E_READ = -3,           // reading the input failed, or the read callback returned an error
    MP3_E_SEEK = -4,           // repositioning the input failed, or the seek callback returned an error
    MP3_E_NOT_MPEG = -5,       // the input holds no MPEG audio frame
    MP3_E_NOT_SEEKABLE = -6,   // a seek, or a seek index, on an input that cannot be repositioned
    MP3_E_MEMORY = -7,         // out of memory
    MP3_E_INDEX = -8,          // a saved index of another stream, of other options, or damaged
    MP3_E_SPACE = -9,          // the buffer is too small for the saved index
    MP3_E_NO_RESAMPLER = -10,  // another output rate than the stream's, in a build without a resampler
    MP3_E_NO_LOUDNESS = -11,   // loudnessMP3 in a build without the loudness meter
};

// Gapless mode of a reader (MP3ReaderOptions.gapless).
enum {
    MP3_GAPLESS_ON = 1,        // as 0: the encoder's audio only (trimMP3)
    MP3_GAPLESS_OFF = 2,       // every frame in full, an Info frame's silence included
};

// The reader's diagnostic codes, beside the decoder's MP3_DIAG_ codes.
enum {
    MP3_DIAG_RATE_KEPT = 32,   // a frame at another sampling frequency than the frame before (frame and
                               // byte_offset: that frame's); the text names the playing time in front of it and
                               // both frequencies. Such frames are resampled to the output's rate, or, in a build
                               // without a resampler, output as they are and counted at the output's rate
    MP3_DIAG_CHANNELS_CONVERTED = 33,   // the first frame of another channel count than the output's, converted
                                        // to it (once per reader; not where the options force the count)
};

// How a reader decodes. A zeroed record gives the defaults: 16-bit samples,
// the stream's channel count, gapless, CRC checked, no dither, diagnostics
// counted only.
typedef struct MP3ReaderOptions {
    int sample_format;         // MP3_SAMPLES_ constant (MP3_SAMPLES_S16, 0, the default)
    int channels;              // 0: the most any frame has (the first frame's where the input cannot be
                               // repositioned); 1 or 2: that many
    int gapless;               // 0 or MP3_GAPLESS_ON: encoder delay and padding removed; MP3_GAPLESS_OFF
    int ignore_crc;            // 0, or 1: CRC words not checked (ignoreCrcMP3)
    int dither;                // MP3_DITHER_ constant, for 16-bit samples (ditherMP3); a seek restarts the noise
    unsigned dither_seed;
    MP3DiagnosticSink sink;    // receives the stream's diagnostics; null: they are only counted
    void* sink_data;
    int sample_rate;           // Hz of the output, MP3_RATE_MIN to MP3_RATE_MAX; 0: the first frame's. Frames at another rate
                               // are resampled (libsoxr): every part of a joined stream plays at its speed. Given, the
                               // decoder works in float and the reader rounds; not with dither
    int resample_quality;      // MP3_RESAMPLE_ constant (MP3_RESAMPLE_HIGH, 0, the default)
    int dual_channel;          // MP3_DUAL_ constant: what a one-channel output takes of a dual-channel frame
    double gain_db;            // a gain in dB applied to every sample, -MP3_GAIN_MAX_DB to MP3_GAIN_MAX_DB (0: none,
                               // every byte as without it). Given, the decoder works in float and the reader scales
                               // each sample before it rounds and clips the integer formats; float samples are
                               // scaled, never clipped. Not with dither
    int no_seek_index;         // 0, or 1: the walk keeps no seek index, for a host that reads straight through;
                               // seeks then decode from the stream's start (exact, linear in the target),
                               // saveIndexMP3 gives MP3_E_INDEX, a loaded index (loadIndexMP3) is used
    int reserved[7];           // zero: room for later options within this binary interface (else MP3_E_ARGUMENT)
} MP3ReaderOptions;

// What a one-channel output takes of a dual-channel frame, whose two
// channels carry two programmes (MP3ReaderOptions.dual_channel). Frames of
// another channel mode, and every frame of a two-channel output, are not
// concerned: a two-channel output carries both programmes as coded.
enum {
    MP3_DUAL_MIX = 0,          // (first + second) / 2, as of any stereo frame
    MP3_DUAL_FIRST = 1,        // the first channel only
    MP3_DUAL_SECOND = 2,       // the second channel only
};

// The largest gain, up or down, in dB (MP3ReaderOptions.gain_db): a factor
// of 1000 in amplitude.
#define MP3_GAIN_MAX_DB 60.0

// The output rates a reader resamples to (MP3ReaderOptions.sample_rate).
#define MP3_RATE_MIN 8000
#define MP3_RATE_MAX 192000

// Qualities of the resampler (MP3ReaderOptions.resample_quality), libsoxr's
// recipes. The band is given as a share of the Nyquist frequency of the
// lower of the two rates; the stopband begins at that Nyquist frequency and
// is attenuated by about 6 dB per bit of precision. Each integer format
// rounds and clips the resampled float samples.
enum {
    MP3_RESAMPLE_HIGH = 0,       // 20 bits (about 120 dB), flat to 91.3 % (within 0.01 dB)
    MP3_RESAMPLE_VERY_HIGH = 1,  // 28 bits (about 170 dB), flat to 91.3 % (within 0.01 dB)
    MP3_RESAMPLE_MEDIUM = 2,     // 16 bits (about 96 dB), flat to 91.3 % within 0.35 dB
    MP3_RESAMPLE_LOW = 3,        // 16 bits, a wider roll-off below the band's end
    MP3_RESAMPLE_QUICK = 4,      // cubic interpolation: no stated band, little attenuation
};

// What a reader tells of its stream (infoMP3).
typedef struct MP3Info {
    int version;               // 1, 2 or 25, of the first frame
    int layer;                 // 1, 2 or 3, of the first frame
    int channel_mode;          // MP3_STEREO ... MP3_SINGLE_CHANNEL, of the first frame
    int sample_rate;           // Hz, of the output: the options' or the first frame's
    int channels;              // of the output: 1 or 2
    long long samples;         // per channel, that readMP3 gives from the start to the end; -1: unknown. Resampled:
                               // each run of frames at one rate gives round(n x output rate / its rate) of its n
    int samples_exact;         // 1: counted from the frame headers (or read to the end); 0: an estimate
    int bitrate_kbps;          // the first frame's bitrate, or the average where it varies or is free format
    int bitrate_varies;        // 1: frames of different bitrates were found
    long long stream_bytes;    // the input's size in bytes; -1: unknown
    int encoder_delay;         // from the stream's LAME tag; 0 without one
    int encoder_padding;
    int seekable;              // 1: seekSampleMP3 and the seek index work on this input
    int resampled;             // 1: frames are resampled (another output rate, or a part of a joined stream at
                               // another rate, as the walk found): a seek then decodes from the stream's start
    int first_channels;        // of the first frame: 1 or 2 (`channels` is the output's)
    int first_bitrate_kbps;    // of the first frame; 0 for free format (`bitrate_kbps` may be an average)
    int reserved[6];           // zero: room for later facts within this binary interface (the two facts above
                               // took two of its first eight slots, so the record kept its size)
} MP3Info;

// The host's input: `read` copies at most `size` bytes into `buffer` and
// returns how many (0 at the end of the stream, negative on an error);
// `seek` repositions it to `offset` bytes from the stream's start (where it
// stood at open) and returns 0, anything else on an error. Without a seek
// callback the input is read once, from the start to the end.
typedef long long (*MP3ReadCallback)(void* user, void* buffer, long long size);
typedef int (*MP3SeekCallback)(void* user, long long offset);

// Open a reader: *reader receives it (null on failure). The stream's first
// frame is decoded here, so an input without one fails with MP3_E_NOT_MPEG.
// `options` may be null (the defaults). openMemoryMP3 reads the host's
// `size` bytes at `data` in place; openCallbacksMP3 takes the stream's size
// in bytes, or -1 when unknown (it only serves the estimate of the length).
MP3DECODER_API int openFileMP3(MP3Reader** reader, const char* path, const MP3ReaderOptions* options);
MP3DECODER_API int openMemoryMP3(MP3Reader** reader, const void* data, size_t size, const MP3ReaderOptions* options);
MP3DECODER_API int openCallbacksMP3(MP3Reader** reader, MP3ReadCallback read, MP3SeekCallback seek, void* user,
                                    long long size_or_minus_1, const MP3ReaderOptions* options);

// Fills *info. On an input that can be repositioned the first call walks
// the stream (reading it once, without decoding) for its exact length.
MP3DECODER_API int infoMP3(MP3Reader* reader, MP3Info* info);

// Reads up to `frames` sample frames (one sample of every channel, in the
// options' format, interleaved, low byte first) into `samples`, which holds
// frames x channels x bytes per sample. Returns the frames read: fewer only
// at the end of the stream, 0 there. A failure of the input after some
// frames returns those, and the code at the next call.
MP3DECODER_API long long readMP3(MP3Reader* reader, void* samples, long long frames);

// Positions the reader at sample `sample` per channel (from the stream's
// start, as readMP3 counts them): the next readMP3 gives exactly what a read
// from the start gives there. A position at or beyond the end gives the end.
// MP3_E_NOT_SEEKABLE on an input that cannot be repositioned.
MP3DECODER_API int seekSampleMP3(MP3Reader* reader, long long sample);

// The position of the next sample readMP3 gives, per channel.
MP3DECODER_API long long tellMP3(const MP3Reader* reader);

// The seek index as bytes, to keep beside the stream and load into a later
// reader of it instead of walking it again. With a null `buffer`, *size
// receives the bytes needed; otherwise *size is the buffer's size and
// receives the bytes written (MP3_E_SPACE, and the bytes needed, when it is
// too small; MP3_E_INDEX when the walk kept none: MP3ReaderOptions'
// no_seek_index). The bytes identify the stream (its size and a checksum of
// its first 64 KiB) and the options that change its length (gapless, CRC).
MP3DECODER_API int saveIndexMP3(MP3Reader* reader, void* buffer, size_t* size);

// Takes a saved index instead of walking the stream; MP3_E_INDEX when it
// is damaged, of another stream or of other options, and then the reader
// is as before.
MP3DECODER_API int loadIndexMP3(MP3Reader* reader, const void* buffer, size_t size);

// The loudness of a reader's output after EBU R 128 (ITU-R BS.1770-4), as
// libebur128 measures it. The channels are weighted 1 each (left and right;
// a one-channel output is measured as that one channel).
typedef struct MP3Loudness {
    double integrated_lufs;    // integrated loudness, LUFS; -HUGE_VAL where no block lies above the absolute gate
                               // (-70 LUFS): silence, or nothing measured
    double range_lu;           // loudness range, LU (EBU Tech 3342); 0 for less than one short-term block
    double true_peak_dbtp;     // the largest true peak of any channel, dBTP (oversampled four times below 96 kHz,
                               // twice below 192 kHz; never below the sample peak); -HUGE_VAL for digital silence
    long long samples;         // per channel, measured
    int reserved[8];           // zero
} MP3Loudness;

// Measures the output readMP3 gives from the reader's position to the end
// of the stream, in the reader's format, rate, channels and gain, and
// leaves the reader there (seekSampleMP3 goes back). Integer samples are
// measured at their value over the format's full scale, so a measuring
// host that wants the samples beyond full scale opens its reader with
// MP3_SAMPLES_FLOAT. The meter keeps the energy of every 100 ms block
// (about 2.5 MB per hour of audio). A failure of the input returns its
// code, MP3_E_NO_LOUDNESS in a build without libebur128.
MP3DECODER_API int loudnessMP3(MP3Reader* reader, MP3Loudness* loudness);

// What the header walk counted (an input that can be repositioned is
// walked first, as infoMP3 does): *totals as measureMP3 tells them for a
// context that walked the whole stream with the reader's gapless and CRC
// choices (in gapless mode the samples are trimmed; the frames and their
// bytes are every frame's, an Info frame's included), and *untrimmed the
// samples per channel the same frames yield without gapless trimming, an
// Info frame's included: with totals.frame_bytes, the stream's average
// bitrate over its playing time. Where a saved index (loadIndexMP3) stood
// in for the walk, *untrimmed is -1. From an input read once, the frames
// decoded so far (all of them once readMP3 has reached the end). Either
// pointer may be null. 0 or an MP3_E_ code.
MP3DECODER_API int readerTotalsMP3(MP3Reader* reader, MP3Totals* totals, long long* untrimmed);

// The stream's Xing or Info tag, with the LAME tag's delay and padding, as
// inspectMP3 tells it: 1 and *tag filled, 0 (and *tag alone) when the
// first frame holds none, or an MP3_E_ code.
MP3DECODER_API int readerInfoTagMP3(MP3Reader* reader, MP3InfoTag* tag);

// Gives `to` the length and seek index of `from`, a reader of the same
// stream that has walked it (or loaded its index), in place of a walk and
// without reading the input: readers of one file in one process, such as
// threads that decode parts of it side by side, take the index once. The
// host vouches that both read the same bytes; MP3_E_INDEX when `from` has
// no index, when their options that change the length (gapless,
// ignore_crc) or their tags' gapless figures differ, or when their first
// frames or the stream's size (where `to` knows it) tell of another stream,
// and then `to` is as before. `from` is only read: several threads may copy
// from one reader at once while no other call uses it.
MP3DECODER_API int copyIndexMP3(MP3Reader* to, const MP3Reader* from);

// The diagnostics the reader has reported since it was opened, whether a
// sink received them or not: the decoder's, MP3_DIAG_RATE_KEPT and
// MP3_DIAG_CHANNELS_CONVERTED.
MP3DECODER_API long long readerDiagnosticsMP3(const MP3Reader* reader);

// Samples of an integer format clipped to its range in what the reader has
// decoded since it was opened or last sought: rounded by the decoder beyond
// full scale, or by the reader after resampling or mixing channels. Frames
// the decoder takes in front of a seek's target, or that gapless trimming
// drops, count too. 0 for float samples; MP3_E_ARGUMENT for a null reader.
MP3DECODER_API long long clippedSamplesMP3(const MP3Reader* reader);

// A line naming the code (0, an MP3_E_ code; "unknown error" for any other
// number). The strings are constant.
MP3DECODER_API const char* errorTextMP3(int code);

// Closes the file (one openFileMP3 opened) and frees the reader; a null
// reader: nothing.
MP3DECODER_API void closeMP3(MP3Reader* reader);

// The simplest host: decodes the file at `path` whole. *samples receives
// the interleaved samples in memory from malloc (the host frees it with
// free; never null on success), *frames their sample frames, and *info
// (when not null) the stream's description. On failure *samples is null
// and *frames 0.
MP3DECODER_API int decodeFileMP3(const char* path, const MP3ReaderOptions* options, void** samples,
                                 long long* frames, MP3Info* info);

// ---------------------------------------------------------------------------
// Tags: what a file says about itself.
//
// The tags of a file are read from its first and last bytes: an ID3v2 tag
// (versions 2.2, 2.3 and 2.4) in front of the audio, and behind it an APEv2
// tag (its text items) and an ID3v1 or 1.1 tag. They are merged into one
// set: a field takes the ID3v2 tag's value, else the APE tag's, else the
// ID3v1 tag's. Every text is given as UTF-8 (null-terminated, never a null
// pointer: "" when absent), whatever encoding the tag held it in. A damaged
// tag costs that tag, or the frames of it that are damaged, never the
// audio: the decoder skips tags by their declared sizes whatever they hold.
typedef struct MP3Tags MP3Tags;

// The common fields (tagFieldMP3).
enum {
    MP3_TAG_TITLE = 0,
    MP3_TAG_ARTIST = 1,
    MP3_TAG_ALBUM = 2,
    MP3_TAG_ALBUM_ARTIST = 3,
    MP3_TAG_TRACK = 4,         // as the tag writes it: "3" or "3/12"
    MP3_TAG_DISC = 5,
    MP3_TAG_DATE = 6,          // a year, or an ISO 8601 date and time
    MP3_TAG_GENRE = 7,         // a name; ID3v1 genre numbers, also "(13)" in ID3v2, are given by name
    MP3_TAG_COMMENT = 8,       // the comment without a description; failing one, the first whose description
                               // is not one of iTunes' figures (iTunNORM, iTunSMPB ...)
    MP3_TAG_COMPOSER = 9,
    MP3_TAG_FIELDS = 10,
};

// Which tags a file holds (tagKindsMP3), as bits.
enum {
    MP3_TAGS_ID3V2 = 1,
    MP3_TAGS_APE = 2,
    MP3_TAGS_ID3V1 = 4,
};

// One text frame of an ID3v2 tag, or one text item of an APE tag.
typedef struct MP3TagText {
    const char* id;            // the frame's identifier ("TIT2", "TT2" in version 2.2, "TXXX", "COMM"),
                               // or the APE item's key
    const char* description;   // a TXXX or COMM frame's description; "" for the others
    const char* value;         // one value: a frame of several null-separated values gives one record each
} MP3TagText;

// One attached picture (APIC, PIC in version 2.2): described, not decoded.
typedef struct MP3Picture {
    int type;                  // the picture type: 3 front cover, 4 back cover, 0 other, ...
    const char* mime_type;     // "image/jpeg"; version 2.2's "JPG" and "PNG" as "image/jpeg" and "image/png"
    const char* description;
    long long data_offset;     // where the picture's bytes begin, from the file's first byte
    long long data_bytes;      // how many there are, as they lie in the file
    int unsynchronised;        // 1: they lie there unsynchronised (each 0xFF 0x00 stands for 0xFF)
} MP3Picture;

// The iTunes gapless comment (iTunSMPB): the samples per channel a decoder
// outputs in front of the encoder's audio (its own delay included), behind
// it, and the audio's own length.
typedef struct MP3Gapless {
    long long delay;
    long long padding;
    long long length;          // 0 when the comment gives none
} MP3Gapless;

// Reads the tags of a file from `head`, its first `head_size` bytes, and
// `tail`, its last `tail_size` bytes (null and 0: only the ID3v2 tag is
// read); `file_size` is the file's size (at least the larger of the two
// sizes). The head must hold the ID3v2 tag for all of it to be read (its
// size: 10 + its header's size bytes; a picture's data need not be there),
// the tail the trailing tags (128 bytes for ID3v1, an APE tag's size more).
// A host of the push interface passes the same buffer twice for a file it
// holds whole. Diagnostics go to `sink` (null: none). *tags receives the
// set, which freeTagsMP3 frees; null on failure. Returns 0, MP3_E_ARGUMENT,
// or MP3_E_MEMORY. A file without tags gives an empty set.
MP3DECODER_API int readTagsMP3(const unsigned char* head, size_t head_size, const unsigned char* tail,
                               size_t tail_size, long long file_size, MP3DiagnosticSink sink, void* sink_data,
                               MP3Tags** tags);
MP3DECODER_API void freeTagsMP3(MP3Tags* tags);

// The reader's tags, read when it was opened, before the first frame: the
// file's, or a RIFF file's id3 chunk's (from an input that can be
// repositioned and whose size is known; other inputs give an empty set).
// An input that is a RIFF WAVE file of MPEG audio (format tag 0x0055 or
// 0x0050, also as WAVE_FORMAT_EXTENSIBLE's sub-format) is decoded from its
// data chunk alone; a file whose ID3v2 tag declares more bytes than the
// file holds from behind that tag's header, searching for the frames.
// *tags belongs to the reader and lives until closeMP3. 0 or MP3_E_ARGUMENT.
MP3DECODER_API int tagsMP3(MP3Reader* reader, const MP3Tags** tags);

// The MP3_TAGS_ bits of the tags found.
MP3DECODER_API int tagKindsMP3(const MP3Tags* tags);
// A common field, MP3_TAG_ constant; "" when no tag gives it, or for another number.
MP3DECODER_API const char* tagFieldMP3(const MP3Tags* tags, int field);
// The text frames and items, in the order the tags hold them (ID3v2, then APE):
// the count, and record `index` (1, or 0 out of range).
MP3DECODER_API int tagTextCountMP3(const MP3Tags* tags);
MP3DECODER_API int tagTextMP3(const MP3Tags* tags, int index, MP3TagText* text);
MP3DECODER_API int pictureCountMP3(const MP3Tags* tags);
MP3DECODER_API int pictureMP3(const MP3Tags* tags, int index, MP3Picture* picture);
// Where the ID3v2 tag lies, header and footer included: 1, or 0 without one.
MP3DECODER_API int id3v2PlaceMP3(const MP3Tags* tags, long long* offset, long long* bytes);
// The iTunSMPB comment's figures: 1, or 0 without a readable one.
MP3DECODER_API int itunesGaplessMP3(const MP3Tags* tags, MP3Gapless* gapless);

// Gapless trimming by figures the host has from elsewhere (an iTunSMPB
// comment, itunesGaplessMP3): with trimMP3, a stream whose first frame
// holds no LAME tag's delay and padding leaves out the first `delay`
// samples per channel the decoder outputs (its own delay included, as
// iTunes counts) and outputs `length` samples behind them; with `length`
// 0 it outputs everything behind the delay (the padding alone cannot be
// placed before the stream's end is known). The samples count on the
// timeline of the audio frames: an Info frame, which gapless mode passes
// over, is not counted. A valid LAME tag wins over these figures. Call it
// before the first frame is taken. Returns 1, or 0 for a null or
// unprepared context, a null or negative figure, or (with a diagnostic) a
// first frame already taken.
MP3DECODER_API int trimByMP3(DecoderContext* ctx, const MP3Gapless* gapless);

#ifdef __cplusplus
}  // extern "C"
#endif

#endif  // MP3DECODER_H
