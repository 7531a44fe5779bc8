// What the sample generator and the fixture tool share: encoding PCM with
// the shine Layer III encoder, a deterministic noise source and file output.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct EncoderSettings {
    int sample_rate;
    int channels;
    int bitrate_kbps;
    int joint_stereo;   // 1: header mode joint stereo, 0: stereo; ignored for one channel
};

// Encodes interleaved 16-bit PCM into a constant-bitrate Layer III stream
// made of complete frames only. Prints the reason and returns an empty
// stream when shine refuses the settings or its output does not walk.
std::vector<unsigned char> encode_layer3(const std::vector<int16_t>& pcm, const EncoderSettings& settings);

// Uniform white noise in [-1, 1) from a xorshift32 generator, so that every
// build produces the same samples.
inline double white_noise(uint32_t& state) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state / 2147483648.0 - 1.0;
}

// Prints the reason and returns false when the file cannot be written completely.
bool write_file(const std::string& path, const std::vector<unsigned char>& bytes);
