// Recording a seek index as a context takes a stream's frames.
#pragma once

#include "decoder/decoder_state.hpp"

// Called once a frame is taken and accounted, with the place on the
// context's timeline where the frame began: adds an entry to the index the
// context records, when the frame is one the spacing selects, and brings
// the index's totals and first-frame facts up to date.
void record_seek_point(DecoderState& ctx, long long frame_start);

// Whether the index the context records wants an entry at the current
// frame, or at the first frame from it on that a seek can start at.
bool seek_point_wanted(const DecoderState& ctx);

// An index as indexMP3 records it, which seekMP3 takes (a null one too):
// entries from the stream's start on, in order, within bounds; none for a
// stream without frames.
bool seek_index_usable(const MP3SeekIndex* index);
