// A reader's decoding: blocks of input handed to its context, one frame at
// a time, each brought into the output's layout.
#pragma once

#include "decoder/reader/reader_state.hpp"

// Prepares the reader's context and decodes the stream's first frame, which
// fixes the output's sampling frequency and, unless the channel count must
// wait for the walk (a first frame of one channel, on an input that can be
// repositioned, with the count left to the reader), its channels. Returns 0,
// MP3_E_NOT_MPEG when the input ends without a frame, or the input's failure.
int start_stream(MP3Reader& reader);

// Fixes the output's channel count where start_stream left it open: the
// most any frame has, from the walk. 0 or an MP3_E_ code.
int fix_layout(MP3Reader& reader);

// Decodes the next frame into reader.frame (in the output's layout once it
// is fixed). Returns 1 for a frame, which may yield nothing, 0 at the end of
// the stream, or an MP3_E_ code.
int decode_frame(MP3Reader& reader);

// Walks the stream once (walk_on): on the reader's own context while it
// has decoded only the opening's frame, which is then decoded again from
// the stream's start, its output dropped (it is staged still) and its
// diagnostics not reported again; on a context of the walk's own once the
// decoding has gone further, which then goes on undisturbed. Returns 0
// (also when walked already, or for an input that is read once) or an
// MP3_E_ code.
int walk_stream(MP3Reader& reader);

// After seekMP3: the decoding goes on with the stream's bytes from `offset`,
// nothing of the frame before left to read.
void restart_input(MP3Reader& reader, long long offset);

// After a seek that decoded from the start up to its target with the
// diagnostics held back, where the target lies in a part at another
// frequency than the first frame's (rate_note_due): the next read reports
// the change, timed at the target, as a seek by the index reports it at
// the part's first frame.
void report_rate_at_seek(MP3Reader& reader);
