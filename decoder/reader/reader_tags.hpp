// The tags of a reader's input, read when it is opened: of the file, or of
// a RIFF file's id3 chunk.
#pragma once

#include "decoder/reader/reader_state.hpp"
#include "decoder/reader/riff_input.hpp"

// The most of an ID3v2 tag read into memory (for the moment of reading
// it): frames behind it are not seen, pictures that begin within it are
// still described.
constexpr long long READER_TAG_HEAD_BYTES = 16 * 1024 * 1024;
// The bytes at the end read for the tags behind the audio.
constexpr long long READER_TAG_TAIL_BYTES = 64 * 1024;

// Reads the input's tags into reader.tags (an empty set for an input that
// cannot be repositioned), before the decoding starts. 0 or an MP3_E_ code.
int read_reader_tags(MP3Reader& reader, const RiffStream& riff);

// Where the decoding starts: 0, or, behind an ID3v2 tag at the file's
// start that declares more bytes than the file holds, its 10-byte header,
// so that the decoder searches its bytes for the frames rather than skip
// them all by the size it declares.
long long stream_start(const MP3Reader& reader);

// The iTunes gapless figures of reader.tags, for gapless decoding; null
// without them.
const MP3Gapless* outside_trim(const MP3Reader& reader);
