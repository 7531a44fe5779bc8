/*
 * Encodes interleaved PCM into Layer III or Layer II streams in memory, synthesises a test signal
 * and writes bytes to disk. Both encoders take the same path: configure the library, push the
 * samples, flush, close the handle, then shrink the buffer to the bytes that count. The Layer III
 * path also walks its own output to find where the last complete frame ends. Failures are printed
 * and come back as an empty vector or false.
 */
#include "tools/encoder_support.hpp"

#include <cmath>
#include <cstdio>

#include "tools/frame_walk.hpp"

extern "C" {
#include <shine/layer3.h>
}
#include <twolame.h>

namespace {

// Copies the bytes, because shine returns a pointer into its own buffer, which later calls reuse.
// A pass that yields nothing adds nothing.
void append(std::vector<unsigned char>& stream, const unsigned char* data, int size) {
    if (data != nullptr && size > 0) stream.insert(stream.end(), data, data + size);
}

shine_config_t shine_config(const EncoderSettings& settings) {
    shine_config_t config;
    // The defaults include a bitrate, so they must be set before the chosen one.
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
    // Rounds up to whole blocks, then adds the silent one. With 2304 values per block, 5000 values
    // become 3 x 2304 + 2304 = 9216, four full passes; empty input still gives one block.
    input.resize((pcm.size() + block - 1) / block * block + block, 0);

    std::vector<unsigned char> stream;
    int written = 0;
    for (size_t start = 0; start < input.size(); start += block) {
        const unsigned char* data = shine_encode_buffer_interleaved(encoder, input.data() + start, &written);
        append(stream, data, written);
    }
    // The flushed bytes belong to the encoder, so they are copied before the caller closes it.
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

    const FrameWalk walk = walk_frames(stream, 3, settings.bitrate_kbps, settings.sample_rate);
    // A walk that stops early is accepted only at a cut-off last frame, which the resize below
    // drops: with frames of 417, 418 and 418 bytes in a stream of 1650, 1253 remain. Lost sync
    // rejects the whole stream.
    if (walk.end != stream.size() && !walk.cut_short) {
        std::fprintf(stderr, "shine output at %d Hz, %d kbit/s: no frame header at byte %zu of %zu\n",
                     settings.sample_rate, settings.bitrate_kbps, walk.end, stream.size());
        return {};
    }
    stream.resize(walk.end);
    return stream;
}

namespace {

// The longest Layer II frame: 384 kbit/s at 32 kHz, padded.
constexpr int MAX_LAYER2_FRAME_BYTES = 144 * 384000 / 32000 + 1;

// Whether twolame takes every setting.
bool configure_twolame(twolame_options* options, const Layer2Settings& settings, int channels) {
    // The chain stops at the first refusal. twolame_init_params must stay last, since it checks
    // and applies the settings made before it. The version follows the rate: 24000 Hz needs
    // MPEG-2, 32000 Hz MPEG-1.
    return twolame_set_verbosity(options, 0) == 0 && twolame_set_num_channels(options, channels) == 0 &&
           twolame_set_in_samplerate(options, settings.sample_rate) == 0 &&
           twolame_set_out_samplerate(options, settings.sample_rate) == 0 &&
           twolame_set_mode(options, TWOLAME_MPEG_mode(settings.mode)) == 0 &&
           twolame_set_version(options, settings.sample_rate < 32000 ? TWOLAME_MPEG2 : TWOLAME_MPEG1) == 0 &&
           twolame_set_bitrate(options, settings.bitrate_kbps) == 0 &&
           twolame_set_freeformat(options, settings.free_format) == 0 &&
           twolame_set_error_protection(options, settings.crc) == 0 &&
           twolame_set_padding(options, settings.pad_every_frame ? TWOLAME_PAD_ALL : TWOLAME_PAD_NO) == 0 &&
           twolame_init_params(options) == 0;
}

}  // namespace

std::vector<unsigned char> encode_layer2(const std::vector<int16_t>& pcm, const Layer2Settings& settings) {
    const int channels = settings.mode == 3 ? 1 : 2;
    twolame_options* options = twolame_init();
    if (options == nullptr || !configure_twolame(options, settings, channels)) {
        std::fprintf(stderr, "twolame does not encode %d Hz, mode %d at %d kbit/s\n", settings.sample_rate,
                     settings.mode, settings.bitrate_kbps);
        twolame_close(&options);
        return {};
    }
    // Room for every frame the input fills and the one the flush completes.
    const int samples = int(pcm.size()) / channels;
    // One second at 44100 Hz gives 44100 / 1152 + 2 = 40 frames of at most 1729 bytes, 69160 in
    // all.
    std::vector<unsigned char> stream(size_t(samples / TWOLAME_SAMPLES_PER_FRAME + 2) * MAX_LAYER2_FRAME_BYTES);
    const int encoded =
        twolame_encode_buffer_interleaved(options, pcm.data(), samples, stream.data(), int(stream.size()));
    // The flush continues right behind the encoded bytes. A negative result is an error code, not
    // an offset, so the flush is skipped then.
    const int flushed = encoded < 0 ? -1
                                    : twolame_encode_flush(options, stream.data() + encoded,
                                                           int(stream.size()) - encoded);
    twolame_close(&options);
    if (encoded < 0 || flushed < 0) {
        std::fprintf(stderr, "twolame failed at %d Hz, %d kbit/s\n", settings.sample_rate, settings.bitrate_kbps);
        return {};
    }
    stream.resize(size_t(encoded + flushed));
    return stream;
}

namespace {

constexpr double PI = 3.14159265358979323846;

}  // namespace

std::vector<int16_t> test_signal(int sample_rate, int channels, int samples_per_channel) {
    constexpr double PARTIALS_HZ[2][2] = {{330.0, 1250.0}, {440.0, 1870.0}};
    constexpr double SWEEP_START_HZ = 60.0;
    // sweep phase(t) = 2 pi f0 / k x (e^(k t) - 1), k = ln(f1 / f0), over one second
    const double sweep_rate = std::log(0.45 * sample_rate / SWEEP_START_HZ);
    // xorshift never leaves a state of 0. The constant is larger than any int, so a positive
    // product cannot cancel it.
    uint32_t noise_state = 0x9E3779B9u ^ uint32_t(sample_rate * channels);

    std::vector<int16_t> pcm(size_t(samples_per_channel) * size_t(channels));
    for (int n = 0; n < samples_per_channel; ++n) {
        const double t = double(n) / sample_rate;
        const double sweep_phase = 2.0 * PI * SWEEP_START_HZ / sweep_rate * (std::exp(sweep_rate * t) - 1.0);
        for (int c = 0; c < channels; ++c) {
            // The amplitudes add up to 0.47, about 15400 after scaling, so the conversion to
            // int16_t cannot overflow. Each call advances the one noise state, so changing the
            // loop order changes the samples. PARTIALS_HZ has two rows, which limits `channels` to
            // 2.
            const double value = 0.2 * std::sin(2.0 * PI * PARTIALS_HZ[c][0] * t) +
                                 0.1 * std::sin(2.0 * PI * PARTIALS_HZ[c][1] * t) +
                                 0.15 * std::sin(sweep_phase + c * PI / 2.0) + 0.02 * white_noise(noise_state);
            pcm[size_t(n) * channels + c] = int16_t(std::lround(value * 32767.0));
        }
    }
    return pcm;
}

bool write_file(const std::string& path, const std::vector<unsigned char>& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        std::fprintf(stderr, "cannot create %s\n", path.c_str());
        return false;
    }
    // The close is a separate step so that it also runs after a short write. Its result counts
    // too, because buffered bytes may reach the disk only then.
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed) std::fprintf(stderr, "cannot write %s\n", path.c_str());
    return written && closed;
}
