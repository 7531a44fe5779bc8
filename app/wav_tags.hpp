// An input file's tags, read through the library, carried into the WAV
// files the converter writes and shown by --info: a LIST chunk of INFO
// texts (INAM title, IART artist, IPRD album, ICRD date, ITRK track, IGNR
// genre, ICMT comment, ISFT the converter) and an "id3 " chunk holding the
// file's ID3v2 tag as it stands.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "decoder/mp3decoder.h"

struct TagsFree {
    void operator()(MP3Tags* tags) const { freeTagsMP3(tags); }
};
using InputTags = std::unique_ptr<MP3Tags, TagsFree>;

// The tags of the regular file open at `input_fd`, read with pread (its
// offset stays), for an input the reader reads once (standard input
// redirected from a file), which gives it none; null for anything else (a
// pipe). Where the reader can reposition its input, its own set
// (tagsMP3) is the same.
InputTags read_input_tags(int input_fd);

// Everything below takes the tags of a file without any (null, or an
// empty set) and tags that hold nothing (an ID3v2 tag of padding alone)
// for none.

// The chunks that go between the fmt chunk and the data chunk: none
// without tags, so that such a file keeps its header byte for byte. The
// ID3v2 tag's bytes, which the set only places, are read from `input_fd`;
// one beyond the file's end or larger than 16 MiB gets no id3 chunk.
std::vector<unsigned char> wav_tag_chunks(int input_fd, const MP3Tags* tags);

// The iTunSMPB comment's figures, which --gapless trims by when the stream
// has no LAME tag (trimByMP3); none without tags or without the comment.
std::optional<MP3Gapless> itunes_gapless_of(const MP3Tags* tags);

// The lines --info prints for the tags (each led by two spaces, ending in
// a newline); empty without tags:
//   tags: ID3v2, ID3v1
//   title: Edges of a stream
//   picture: front cover, image/jpeg, 5120 bytes
//   iTunes gapless: delay 1105, padding 1619, length 1000000
std::string tag_info_lines(const MP3Tags* tags);
// The same for --info --json: an object of the kinds of tag, the common
// fields that hold text (keys as above, spaces as underscores), the
// pictures and the iTunes figures; empty for none.
std::string tag_info_json(const MP3Tags* tags);
