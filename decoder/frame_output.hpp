// What a taken frame yields: the stream's Info frame is recognised on the
// first frame, gapless mode trims the PCM to the encoder's audio, and the
// totals count the frame.
#pragma once

#include "decoder/decoder_state.hpp"

// The stream's first frame has no frame in front of it to conceal from: when
// its main data is not all there, because main_data_begin reaches in front
// of the bytes held before it (the reservoir lies before the stream) or the
// data runs past its body, it yields nothing. Side information that failed
// its CRC check is not read, so such a frame is concealed.
bool first_frame_lacks_main_data(const DecoderState& ctx);

// Samples per channel the current frame yields, as its header, its side
// information and the bytes around it tell before it is decoded: nothing
// for a first frame that lacks main data and for the last frame of a
// stream that the next stream cuts short, its full length for every other
// frame, whose undecodable parts are concealed. The timeline advances by
// it, in decoding and walking alike, so that positions count what a decode
// from the start outputs.
int frame_output_length(const DecoderState& ctx);

// Called by the data phase once the frame's PCM is in `output` (*done bytes;
// none while walking), with the frame's `length` on the timeline
// (frame_output_length, taken before the frame is counted). Moves the
// samples that are kept to the front of `output`, sets *done to their bytes
// and adds the frame to ctx.totals.
void account_frame(DecoderState& ctx, unsigned char* output, int* done, int length);

// The stretch of the audio frames' timeline (samples per channel, the Info
// frame not counted) that gapless mode outputs when the Info tag gives the
// encoder's delay and padding: behind the encoder's and the decoder's delay,
// up to the padding that exceeds the decoder's delay. Empty when `until`
// is not above `from`.
struct KeptRange {
    long long from;
    long long until;
};
KeptRange gapless_kept_range(const MP3InfoTag& tag, int samples_per_frame);

// The kept range of the timeline from the stream's first frame: from the
// sample a seek asks for on; in gapless mode with a LAME tag's delay and
// padding it starts behind the encoder's and the decoder's delay and ends
// before the padding that exceeds the decoder's delay.
void set_kept_range(DecoderState& ctx);

// Samples of the Info frame that the timeline leaves out: in gapless mode
// an Info frame takes no place on it.
long long info_frame_shift(const DecoderState& ctx);

// Samples per channel the frames taken so far yield without gapless
// trimming, an Info frame's included: the timeline, and the Info frame
// that gapless mode leaves out of it (whose side information is all zero,
// so its length is always its full one).
long long untrimmed_samples(const DecoderState& ctx);

// Samples in front of a seek position that are decoded without output: the
// IMDCT overlap needs the granule before, and the synthesis filter the 15
// time slots before, which is two frames of Layer I and of MPEG-2 Layer III,
// one of Layer II and of MPEG-1 Layer III.
constexpr int SEEK_PREROLL_SAMPLES = 1152;

// After seekMP3: the current frame lies so far in front of the position that
// it is only taken, its main data kept for the reservoir, not decoded.
bool frame_passed_over(const DecoderState& ctx);
