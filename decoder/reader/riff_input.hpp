// MPEG audio inside a RIFF WAVE file: format tag 0x0055 (Layer III) or
// 0x0050 (Layers I and II), also as the sub-format of WAVE_FORMAT_EXTENSIBLE,
// the frames in the data chunk. Broadcast WAV files (a bext chunk in front)
// are such files too.
#pragma once

#include "decoder/reader/reader_sources.hpp"

struct RiffStream {
    bool found = false;            // a RIFF WAVE file of MPEG audio with a data chunk
    long long data_offset = 0;     // where the data chunk's bytes begin
    long long data_bytes = 0;      // how many, up to the file's end where the chunk claims more
    long long id3_offset = 0;      // an "id3 " chunk's bytes, where there is one
    long long id3_bytes = 0;
};

// Walks the chunks of a source that can be repositioned (reading their
// headers only). Returns 0 (riff.found tells whether the source is such a
// file) or the source's MP3_E_ code.
int find_riff_stream(ReaderSource& source, RiffStream& riff);

// Reads up to `count` bytes from stream offset `offset` into `into`, as
// many as there are; their count or an MP3_E_ code.
long long read_bytes(ReaderSource& source, long long offset, unsigned char* into, long long count);
