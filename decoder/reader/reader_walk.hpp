// A reader's knowledge of its stream's length: the header walk of an input
// that can be repositioned (exact length, seek index), the estimate from
// the first bytes of one that is read once.
#pragma once

#include "decoder/reader/reader_state.hpp"

// The format the context decodes in: the options', or float where they
// ask for a rate of their own (the resampler works in float, and a frame at
// that rate is rounded as the decoder would have) or a gain (applied before
// the rounding, so that a sample loses no more than once).
int decoded_format(const MP3ReaderOptions& options);

// Sets a prepared context up as the reader's options ask (and its tags'
// gapless figures), for decoding or for the walk, whose totals then count
// what the decoding outputs.
void apply_options(DecoderContext* ctx, const MP3Reader& reader);

// Walks the stream on `walker`, a prepared context of no other use, from
// the stream's start: the seek index (unless the options want none), the
// totals, the stream's bytes. `decoded`: the decoding's totals so far (the
// index begins with room for the frames of the stream at their size); the
// first frame is decoded already, at whose frequency the walk's record of
// rates begins. Returns 0 or an MP3_E_ code.
int walk_on(MP3Reader& reader, DecoderContext* walker, const MP3Totals& decoded);

// Keeps of the bytes handed to the decoder what the estimate needs: the
// first STREAM_HEAD_BYTES behind the ID3v2 tags. end_head: the input ended.
void capture_head(StreamHead& head, const unsigned char* bytes, long long count);
void end_head(StreamHead& head);

// The output's samples per channel as the first bytes of an input read once
// tell them (estimateMP3), for the reader's gapless mode; -1 when they tell
// nothing.
long long estimated_samples(const MP3Reader& reader);
