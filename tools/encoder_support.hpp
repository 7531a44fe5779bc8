// What the sample generator and the fixture tool share: encoding PCM with
// the shine Layer III encoder and the twolame Layer II encoder, a
// deterministic noise source and file output.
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

struct Layer2Settings {
    int sample_rate;      // 32000, 44100, 48000 (MPEG-1) or 16000, 22050, 24000 (MPEG-2 LSF)
    int mode;             // header mode: 0 stereo, 1 joint stereo, 2 dual channel, 3 single channel
    int bitrate_kbps;
    int free_format;      // 1: every header carries bitrate_index 0
    int crc;              // 1: every frame carries a CRC word
    int pad_every_frame;  // 1: every frame carries the padding byte
};

// Encodes interleaved 16-bit PCM of two channels (one for single channel)
// into a Layer II stream. Prints the reason and returns an empty stream when
// twolame refuses the settings.
std::vector<unsigned char> encode_layer2(const std::vector<int16_t>& pcm, const Layer2Settings& settings);

// Two steady partials per channel, an exponential sweep from 60 Hz that
// reaches 0.45 x the sampling frequency after one second (a quarter period
// apart between the channels) and a little noise; peaks stay below -6 dBFS.
// Interleaved, `samples_per_channel` long.
std::vector<int16_t> test_signal(int sample_rate, int channels, int samples_per_channel);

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
