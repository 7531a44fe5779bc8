// --info: what a stream holds, from a walk over its frame headers and its
// first frame (a file's by the library's reader, which it hosts as the
// conversion does), printed as one block of lines per input.
#pragma once

#include <optional>
#include <string>

#include "app/command_line.hpp"
#include "decoder/mp3decoder.h"

struct StreamInfo {
    MP3Totals totals{};           // every frame at full length (the Info frame too), for the bitrate
    long long samples = 0;        // samples per channel a conversion outputs: gapless-trimmed with --gapless
    MP3Format first_frame{};      // version, layer, sampling frequency and channel mode of the first frame
    bool has_tag = false;         // the first frame holds a valid Info tag
    MP3InfoTag tag{};
    std::string tag_lines;        // the input's tags (wav_tags.hpp), as --info prints them
    std::string tags_json;        // and as --info --json gives them; empty for none
    std::optional<MP3Loudness> loudness;   // with --loudness: of what a conversion outputs
};

// Reads a regular file through a reader, anything else (standard input, a
// pipe) once as it comes. False when the reading fails (`problem` says
// why); a stream without frames has totals.frames 0.
bool read_stream_info(int input_fd, const ConversionSettings& settings, StreamInfo& info, std::string& problem);

// The block printed for `name`, lines without the last newline:
//   music.mp3: MPEG-1 Layer III, 44100 Hz, joint stereo, 128 kbit/s
//     length: 662400 samples (0:15.020), 575 frames
//     Info tag: 574 frames, 240223 bytes
//     LAME tag: encoder delay 576, padding 1728
//     loudness: -16.7 LUFS integrated, range 1.1 LU, true peak -2.1 dBTP   (--loudness)
// A variable bitrate shows as "variable bitrate, average 131.2 kbit/s", free
// format as "free format, 160.0 kbit/s"; a missing tag as "none".
std::string format_stream_info(const std::string& name, const StreamInfo& info, bool gapless);
