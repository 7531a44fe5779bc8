#include "tools/frame_walk.hpp"

namespace {

// MPEG-2 and MPEG-2.5 Layer III frames carry 576 samples per channel instead of 1152.
int low_sample_rate(int sample_rate) {
    return sample_rate < 32000 ? 1 : 0;
}

bool has_sync_bits(const std::vector<unsigned char>& stream, size_t offset) {
    return stream[offset] == 0xFF && (stream[offset + 1] & 0xE0) == 0xE0;
}

}  // namespace

// Layer I: 4 x (12000 x bitrate / frequency + padding_bit) in slots of 4 bytes;
// Layer II: 144000 x bitrate / frequency + padding_bit; Layer III the same
// with 72000 at the low sampling frequencies. Divisions truncate.
int frame_bytes(int layer, int bitrate_kbps, int sample_rate, int padding_bit) {
    if (layer == 1) return 4 * (12000 * bitrate_kbps / sample_rate + padding_bit);
    const int lsf = layer == 3 ? low_sample_rate(sample_rate) : 0;
    return bitrate_kbps * 144000 / (sample_rate << lsf) + padding_bit;
}

int header_padding_bit(const std::vector<unsigned char>& stream, size_t offset) {
    return (stream[offset + 2] >> 1) & 1;
}

FrameWalk walk_frames(const std::vector<unsigned char>& stream, int layer, int bitrate_kbps, int sample_rate) {
    FrameWalk walk{{}, 0, 0};
    while (walk.end < stream.size()) {
        if (stream.size() - walk.end < 4) {
            walk.cut_short = 1;
            break;
        }
        if (!has_sync_bits(stream, walk.end)) break;
        const size_t length = size_t(frame_bytes(layer, bitrate_kbps, sample_rate, header_padding_bit(stream, walk.end)));
        if (walk.end + length > stream.size()) {
            walk.cut_short = 1;
            break;
        }
        walk.offsets.push_back(walk.end);
        walk.end += length;
    }
    return walk;
}
