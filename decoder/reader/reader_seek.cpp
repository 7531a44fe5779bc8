// seekSampleMP3: the decoder's exact seek (seekMP3) on the walk's index, the
// input read on from where the index's entry lies.
#include <algorithm>

#include "decoder/mp3decoder.h"
#include "decoder/reader/reader_input.hpp"
#include "decoder/reader/reader_state.hpp"
#include "decoder/reader/reader_walk.hpp"

int seekSampleMP3(MP3Reader* reader, long long sample) {
    if (reader == nullptr || sample < 0) return MP3_E_ARGUMENT;
    if (!reader->source.seekable) return MP3_E_NOT_SEEKABLE;
    int result = walk_stream(*reader);
    if (result == 0) result = fix_layout(*reader);
    if (result < 0) return result;
    const long long target = std::min(sample, reader->index.totals.samples);
    long long offset = 0;
    // The walk's index, or a loaded one that passed the same check seekMP3 makes.
    if (!seekMP3(&reader->ctx, &reader->index, target, &offset)) return MP3_E_INDEX;
    restart_input(*reader, offset);
    reader->position = target;
    // The frames in front of the target are not followed: the time goes on
    // from the target's, counted at the output's frequency.
    reader->played_seconds = double(target) / reader->sample_rate;
    return 0;
}
