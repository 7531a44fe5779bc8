#include "tools/encoder_support.hpp"

#include <cstdio>

#include "tools/frame_walk.hpp"

extern "C" {
#include <shine/layer3.h>
}

namespace {

void append(std::vector<unsigned char>& stream, const unsigned char* data, int size) {
    if (data != nullptr && size > 0) stream.insert(stream.end(), data, data + size);
}

shine_config_t shine_config(const EncoderSettings& settings) {
    shine_config_t config;
    shine_set_config_mpeg_defaults(&config.mpeg);
    config.wave.channels = settings.channels == 1 ? PCM_MONO : PCM_STEREO;
    config.wave.samplerate = settings.sample_rate;
    config.mpeg.bitr = settings.bitrate_kbps;
    config.mpeg.mode = settings.channels == 1 ? MONO : settings.joint_stereo ? JOINT_STEREO : STEREO;
    return config;
}

// shine writes its output in 4-byte words and its flush leaves the last
// partial word unwritten, which cuts the final frame short. One extra frame
// of silence behind the sound makes that lost frame a silent one.
std::vector<unsigned char> run_encoder(shine_t encoder, const std::vector<int16_t>& pcm, int channels) {
    const size_t block = size_t(shine_samples_per_pass(encoder)) * size_t(channels);
    std::vector<int16_t> input = pcm;
    input.resize((pcm.size() + block - 1) / block * block + block, 0);

    std::vector<unsigned char> stream;
    int written = 0;
    for (size_t start = 0; start < input.size(); start += block) {
        const unsigned char* data = shine_encode_buffer_interleaved(encoder, input.data() + start, &written);
        append(stream, data, written);
    }
    const unsigned char* data = shine_flush(encoder, &written);
    append(stream, data, written);
    return stream;
}

}  // namespace

std::vector<unsigned char> encode_layer3(const std::vector<int16_t>& pcm, const EncoderSettings& settings) {
    if (shine_check_config(settings.sample_rate, settings.bitrate_kbps) < 0) {
        std::fprintf(stderr, "shine does not encode %d Hz at %d kbit/s\n", settings.sample_rate,
                     settings.bitrate_kbps);
        return {};
    }
    shine_config_t config = shine_config(settings);
    shine_t encoder = shine_initialise(&config);
    if (encoder == nullptr) {
        std::fprintf(stderr, "shine_initialise failed\n");
        return {};
    }
    std::vector<unsigned char> stream = run_encoder(encoder, pcm, settings.channels);
    shine_close(encoder);

    const FrameWalk walk = walk_frames(stream, settings.bitrate_kbps, settings.sample_rate);
    if (walk.end != stream.size() && !walk.cut_short) {
        std::fprintf(stderr, "shine output at %d Hz, %d kbit/s: no frame header at byte %zu of %zu\n",
                     settings.sample_rate, settings.bitrate_kbps, walk.end, stream.size());
        return {};
    }
    stream.resize(walk.end);
    return stream;
}

bool write_file(const std::string& path, const std::vector<unsigned char>& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        std::fprintf(stderr, "cannot create %s\n", path.c_str());
        return false;
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed) std::fprintf(stderr, "cannot write %s\n", path.c_str());
    return written && closed;
}
