// Walks the frames of a stream whose layer and bitrate the caller knows: the
// encoder's constant bitrate, which also holds for free-format streams,
// where the headers no longer tell it.
#pragma once

#include <cstddef>
#include <vector>

// Bytes of one frame of `layer` (1, 2 or 3), header included.
int frame_bytes(int layer, int bitrate_kbps, int sample_rate, int padding_bit);

int header_padding_bit(const std::vector<unsigned char>& stream, size_t offset);

struct FrameWalk {
    std::vector<size_t> offsets;   // start of every complete frame
    size_t end;                    // first byte behind the last complete frame
    int cut_short;                 // 1: the bytes from `end` on are the start of a frame
};

// Follows the frames from offset 0, each one starting where the previous
// one's length ends. Stops at a position without the 11 sync bits or at a
// frame that the end of the stream cuts short (also when fewer bytes than a
// header remain).
FrameWalk walk_frames(const std::vector<unsigned char>& stream, int layer, int bitrate_kbps, int sample_rate);
