#include "tools/frame_walk.hpp"

namespace {

// MPEG-2 and MPEG-2.5 frames carry 576 samples per channel instead of 1152.
int low_sample_rate(int sample_rate) {
    return sample_rate < 32000 ? 1 : 0;
}

bool has_sync_bits(const std::vector<unsigned char>& stream, size_t offset) {
    return stream[offset] == 0xFF && (stream[offset + 1] & 0xE0) == 0xE0;
}

}  // namespace

// frame bytes = bitrate x 144000 / (frequency << lsf) + padding_bit, truncated
int layer3_frame_bytes(int bitrate_kbps, int sample_rate, int padding_bit) {
    return bitrate_kbps * 144000 / (sample_rate << low_sample_rate(sample_rate)) + padding_bit;
}

int header_padding_bit(const std::vector<unsigned char>& stream, size_t offset) {
    return (stream[offset + 2] >> 1) & 1;
}

FrameWalk walk_frames(const std::vector<unsigned char>& stream, int bitrate_kbps, int sample_rate) {
    FrameWalk walk{{}, 0, 0};
    while (walk.end < stream.size()) {
        if (stream.size() - walk.end < 4) {
            walk.cut_short = 1;
            break;
        }
        if (!has_sync_bits(stream, walk.end)) break;
        const size_t length = size_t(layer3_frame_bytes(bitrate_kbps, sample_rate, header_padding_bit(stream, walk.end)));
        if (walk.end + length > stream.size()) {
            walk.cut_short = 1;
            break;
        }
        walk.offsets.push_back(walk.end);
        walk.end += length;
    }
    return walk;
}
