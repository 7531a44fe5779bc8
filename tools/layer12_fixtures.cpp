#include "tools/layer12_fixtures.hpp"

#include <cmath>
#include <cstdint>

#include "tools/encoder_support.hpp"
#include "tools/layer1_encoder.hpp"

namespace {

constexpr int SINGLE_CHANNEL = 3;

// Every channel mode, each joint stereo bound, MPEG-1 and LSF, with and
// without CRC words, padded frames (44.1 and 22.05 kHz) and free format; the
// allocations 1..14 (2..15-bit samples) all appear in the streams that code
// 14 or more subbands with max_allocation 14. 30 frames: 0.24 to 0.72 s.
constexpr Layer1Settings LAYER1_STREAMS[] = {
    // sample_rate, mode, mode_extension, kbit/s, free format, crc, coded subbands, max allocation, frames
    {48000, 3, 0, 224, 0, 1, 14, 14, 30},
    {44100, 0, 0, 416, 0, 0, 14, 14, 30},
    {32000, 2, 0, 384, 0, 1, 14, 14, 30},
    {48000, 1, 0, 384, 0, 1, 20, 6, 30},
    {44100, 1, 1, 384, 0, 0, 20, 6, 30},
    {32000, 1, 2, 320, 0, 1, 20, 6, 30},
    {48000, 1, 3, 416, 0, 0, 20, 6, 30},
    {24000, 1, 3, 256, 0, 1, 20, 6, 30},
    {22050, 0, 0, 224, 0, 0, 14, 14, 30},
    {16000, 3, 0, 80, 0, 1, 14, 14, 30},
    {48000, 0, 0, 192, 1, 0, 8, 8, 30},
};

// Low bitrates that select the small allocation tables (B.2c at 44.1 and
// 48 kHz, B.2d at 32 kHz up to 48 kbit/s per channel), B.2a and B.2b
// higher up, the LSF table, every channel mode, CRC words, padding in every
// frame and free format. (twolame writes LSF joint stereo as stereo above
// 64 kbit/s.)
constexpr Layer2Settings LAYER2_STREAMS[] = {
    // sample_rate, mode, kbit/s, free format, crc, padding in every frame
    {48000, 3, 32, 0, 1, 0},   {48000, 3, 48, 0, 0, 0},  {44100, 0, 96, 0, 1, 0},  {32000, 3, 48, 0, 1, 0},
    {32000, 1, 64, 0, 0, 0},   {48000, 0, 192, 0, 0, 0}, {48000, 1, 128, 0, 1, 0}, {44100, 0, 256, 0, 1, 1},
    {32000, 2, 384, 0, 1, 0},  {16000, 3, 32, 0, 1, 0},  {22050, 2, 64, 0, 0, 0},  {24000, 1, 64, 0, 1, 0}, 
    {24000, 0, 96, 0, 0, 0},   {48000, 0, 192, 1, 1, 0},
};

// Input for 14 frames: twolame writes 13 or 14 of them, 0.3 to 1 s.
constexpr int LAYER2_INPUT_SAMPLES = 14 * 1152;

const char* version_of(int sample_rate) { return sample_rate < 32000 ? "mpeg2" : "mpeg1"; }

int channels_of(int mode) { return mode == SINGLE_CHANNEL ? 1 : 2; }

// e.g. layer1_48000_joint12_384_crc.mp1, layer2_48000_stereo_free192.mp2
std::string file_name(int layer, int sample_rate, int mode, int bound, int bitrate_kbps, int free_format, int crc) {
    std::string name = "layer" + std::to_string(layer) + "_" + std::to_string(sample_rate) + "_" + mode_name(mode);
    if (bound > 0) name += std::to_string(bound);
    name += std::string("_") + (free_format ? "free" : "") + std::to_string(bitrate_kbps);
    return name + (crc ? "_crc" : "") + (layer == 1 ? ".mp1" : ".mp2");
}

bool write_layer1(const std::string& directory, const Layer1Settings& s, std::vector<ManifestLine>& written) {
    const int bound = s.mode == 1 ? 4 * (s.mode_extension + 1) : 0;
    const ManifestLine line{file_name(1, s.sample_rate, s.mode, bound, s.bitrate_kbps, s.free_format, s.crc),
                            version_of(s.sample_rate), s.sample_rate, channels_of(s.mode), s.bitrate_kbps, 0,
                            s.free_format, 1, mode_name(s.mode), s.crc};
    const std::vector<unsigned char> stream = encode_layer1(s);
    return !stream.empty() && write_fixture(directory, stream, line, written);
}

bool write_layer2(const std::string& directory, const Layer2Settings& s, std::vector<ManifestLine>& written) {
    const int channels = channels_of(s.mode);
    const ManifestLine line{file_name(2, s.sample_rate, s.mode, 0, s.bitrate_kbps, s.free_format, s.crc),
                            version_of(s.sample_rate), s.sample_rate, channels, s.bitrate_kbps, 0,
                            s.free_format, 2, mode_name(s.mode), s.crc};
    const std::vector<unsigned char> stream = encode_layer2(test_signal(s.sample_rate, channels, LAYER2_INPUT_SAMPLES), s);
    return !stream.empty() && write_fixture(directory, stream, line, written);
}

// Ten seconds of a 1 kHz sine of peak 0.1 (-20 dBFS) in both channels of a
// 384 kbit/s Layer II stream at 48 kHz: coded far above what the tone
// needs, so that its decode is the tone within a fraction of a dB.
std::vector<int16_t> tone_signal() {
    constexpr int RATE = 48000;
    constexpr double PI = 3.14159265358979323846;
    std::vector<int16_t> pcm;
    for (int i = 0; i < 10 * RATE; ++i) {
        const auto sample = int16_t(std::lround(0.1 * 32768.0 * std::sin(2.0 * PI * 1000.0 * i / RATE)));
        pcm.push_back(sample);
        pcm.push_back(sample);
    }
    return pcm;
}

}  // namespace

bool write_tone_fixture(const std::string& directory) {
    const Layer2Settings settings{48000, 0, 384, 0, 0, 0};
    const std::vector<unsigned char> stream = encode_layer2(tone_signal(), settings);
    return !stream.empty() && write_file(directory + "/" + TONE_FIXTURE, stream);
}

bool write_layer12_fixtures(const std::string& directory, std::vector<ManifestLine>& written) {
    for (const Layer1Settings& settings : LAYER1_STREAMS) {
        if (!write_layer1(directory, settings, written)) return false;
    }
    for (const Layer2Settings& settings : LAYER2_STREAMS) {
        if (!write_layer2(directory, settings, written)) return false;
    }
    return true;
}
