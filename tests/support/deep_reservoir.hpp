// Test helper: an MPEG-1 Layer III stream re-multiplexed so that its main
// data reaches as far back as main_data_begin allows (511 bytes). Each
// granule keeps its side information and its bits; the frames are rewritten
// at the next higher bitrate, and every frame's main data starts as early
// as the reservoir lets it, so the spare bytes of earlier frames fill up.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "decoder/stream/frame_header.hpp"
#include "tests/support/stream_builder.hpp"
#include "tools/frame_walk.hpp"

namespace deep_reservoir_detail {

constexpr int MAIN_DATA_BEGIN_MAX = 511;

inline int read_bits(const unsigned char* bytes, int at, int count) {
    int value = 0;
    for (int i = at; i < at + count; ++i) value = (value << 1) | ((bytes[i / 8] >> (7 - i % 8)) & 1);
    return value;
}

inline void write_main_data_begin(unsigned char* side_info, int value) {
    side_info[0] = static_cast<unsigned char>(value >> 1);
    side_info[1] = static_cast<unsigned char>((side_info[1] & 0x7F) | ((value & 1) << 7));
}

// The frame header at `bytes` as the decoder parses it.
inline FrameHeader header_at(const unsigned char* bytes) {
    return parsed_header(uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3]);
}

inline int channels_of(const unsigned char* header) { return header_at(header).channels; }
inline int side_info_bytes(const unsigned char* header) { return side_info_size(header_at(header)); }

// Bytes of main data of a frame: the part2_3_length of its four (or two)
// granules, rounded up to whole bytes. The side information is MPEG-1's:
// main_data_begin, private bits and scfsi, then 59 bits per granule and channel.
inline int main_data_length(const unsigned char* side_info, int channels) {
    const int granules_at = channels == 1 ? 18 : 20;
    int bits = 0;
    for (int g = 0; g < 2 * channels; ++g) bits += read_bits(side_info, granules_at + 59 * g, 12);
    return (bits + 7) / 8;
}

inline int bitrate_kbps_of(const unsigned char* header) { return bitrate_kbps(header_at(header)); }

inline int sample_rate_of(const unsigned char* header) { return sample_rate_hz[header_at(header).sample_rate_index]; }

}  // namespace deep_reservoir_detail

// `stream`: constant-bitrate MPEG-1 Layer III frames without CRC words and
// without padding (32 or 48 kHz), below 320 kbit/s.
inline std::vector<unsigned char> deep_reservoir_stream(const std::vector<unsigned char>& stream) {
    using namespace deep_reservoir_detail;
    const FrameWalk frames = walk_frames(stream, 3, bitrate_kbps_of(stream.data()), sample_rate_of(stream.data()));
    const int channels = channels_of(stream.data());
    const int side_bytes = side_info_bytes(stream.data());
    const int old_area = frame_bytes(3, bitrate_kbps_of(stream.data()), sample_rate_of(stream.data()), 0) - 4 - side_bytes;
    // The original main data, frame by frame, out of its own reservoir layout.
    std::vector<std::vector<unsigned char>> granule_data;
    std::vector<unsigned char> old_main;
    for (const size_t offset : frames.offsets) {
        const unsigned char* side_info = stream.data() + offset + 4;
        const long long start = (long long)old_main.size() - read_bits(side_info, 0, 9);
        old_main.insert(old_main.end(), side_info + side_bytes, side_info + side_bytes + old_area);
        const int length = main_data_length(side_info, channels);
        granule_data.emplace_back(old_main.begin() + start, old_main.begin() + start + length);
    }
    unsigned char header[4] = {stream[0], stream[1], static_cast<unsigned char>(stream[2] + 0x10), stream[3]};
    const int new_bytes = frame_bytes(3, bitrate_kbps_of(header), sample_rate_of(header), 0);
    const int new_area = new_bytes - 4 - side_bytes;
    std::vector<unsigned char> new_main(frames.offsets.size() * size_t(new_area));
    std::vector<int> begins;
    long long written_to = 0;
    for (size_t k = 0; k < frames.offsets.size(); ++k) {
        const long long area_start = (long long)k * new_area;
        const long long start = std::max(written_to, area_start - MAIN_DATA_BEGIN_MAX);
        std::copy(granule_data[k].begin(), granule_data[k].end(), new_main.begin() + start);
        written_to = start + (long long)granule_data[k].size();
        begins.push_back(int(area_start - start));
    }
    std::vector<unsigned char> out;
    for (size_t k = 0; k < frames.offsets.size(); ++k) {
        out.insert(out.end(), header, header + 4);
        const unsigned char* side_info = stream.data() + frames.offsets[k] + 4;
        const size_t side_at = out.size();
        out.insert(out.end(), side_info, side_info + side_bytes);
        write_main_data_begin(out.data() + side_at, begins[k]);
        out.insert(out.end(), new_main.begin() + long(k) * new_area, new_main.begin() + long(k + 1) * new_area);
    }
    return out;
}

// The main_data_begin of the frame at `offset`.
inline int main_data_begin_at(const std::vector<unsigned char>& stream, size_t offset) {
    return deep_reservoir_detail::read_bits(stream.data() + offset + 4, 0, 9);
}

// The largest main_data_begin among the frames of such a stream.
inline int deepest_main_data_begin(const std::vector<unsigned char>& stream) {
    using namespace deep_reservoir_detail;
    const FrameWalk frames = walk_frames(stream, 3, bitrate_kbps_of(stream.data()), sample_rate_of(stream.data()));
    int deepest = 0;
    for (const size_t offset : frames.offsets) deepest = std::max(deepest, main_data_begin_at(stream, offset));
    return deepest;
}

// Such a stream from its frame `first` on, behind `leading` zero bytes, as
// a cut out of a longer stream: the first frame's main data begins in front
// of the bytes in front of it (when main_data_begin exceeds `leading`).
inline std::vector<unsigned char> cut_inside_reservoir(const std::vector<unsigned char>& stream, size_t first,
                                                       size_t leading) {
    using namespace deep_reservoir_detail;
    const FrameWalk frames = walk_frames(stream, 3, bitrate_kbps_of(stream.data()), sample_rate_of(stream.data()));
    std::vector<unsigned char> out(leading, 0);
    out.insert(out.end(), stream.begin() + long(frames.offsets.at(first)), stream.end());
    return out;
}
