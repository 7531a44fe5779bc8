// Test helper: decodes a stream with madplay, Debian's front end to libmad,
// as an independent decoder to compare ours with.
//
// What madplay 0.15 writes with `-q -d -b 16 -o raw:OUT IN` (found by
// experiment with the fixtures and the conformance streams):
// - signed 16-bit samples in the host's byte order, no header; two-channel
//   streams interleaved left, right; single-channel streams as one channel
//   (nothing is duplicated; only -S would make it stereo); of dual-channel
//   streams only the first channel, unless -S asks for both (left: channel
//   0, right: channel 1);
// - the full output of every frame it decodes, the first one included: 1152
//   samples per channel for MPEG-1, 576 for MPEG-2 and MPEG-2.5, with no
//   trimming of encoder or decoder delay and nothing appended at the end;
// - nothing for a last frame that the end of the file cuts short;
// - nothing (not silence) for a frame whose main_data_begin reaches back
//   before the start of the stream; the output just gets shorter, and the
//   frames after it decode as usual;
// - free-format streams exactly like their constant-bitrate originals,
//   except in Layer I: there it takes each frame as one slot (4 bytes)
//   longer than it is, loses synchronisation behind the first frame and
//   decodes nothing more.
#pragma once

#include <cstdint>
#include <vector>

#include "tests/support/fixtures.hpp"

// True when a `madplay` program can be run.
bool madplay_available();

struct MadplayOptions {
    bool both_dual_channels = false;   // -S
    bool ignore_crc = false;           // -i: frames that fail their CRC are decoded all the same
};

// Writes `stream` into a fresh temporary directory, decodes it there with
// madplay and returns the samples in `samples`. Returns false when madplay
// fails or its output cannot be read.
bool decode_with_madplay(const std::vector<unsigned char>& stream, std::vector<int16_t>& samples,
                         const MadplayOptions& options = {});

// What a decoder should make of the fixture `stream` (of `record`, possibly
// damaged) as madplay decodes it: both channels of dual channel, and a
// free-format Layer I stream through its constant-bitrate form.
bool decode_fixture_with_madplay(const FixtureRecord& record, const std::vector<unsigned char>& stream,
                                 std::vector<int16_t>& samples, bool ignore_crc = false);
