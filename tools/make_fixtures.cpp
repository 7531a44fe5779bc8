// Test-only tool, run by the build (target `fixtures`): writes short Layer III
// streams made with the shine encoder into the directory given as argument,
// one second of sound each, for all nine sampling frequencies, mono and
// stereo, at three bitrates each, plus free-format streams; and manifest.tsv,
// one line per stream with its version, sampling frequency, channels,
// bitrate, number of frames and free-format flag. The manifest is written
// last, so that the build takes it as the mark of a complete run.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/encoder_support.hpp"
#include "tools/frame_walk.hpp"

namespace {

constexpr double PI = 3.14159265358979323846;

struct VersionFixtures {
    const char* version;
    int sample_rates[3];
    int bitrates_kbps[2][3];   // for one and for two channels
};

// shine writes broken streams at some settings: at some bitrates the padding
// bits of its headers disagree with the lengths of the frames it writes, and
// single-channel granules at high bitrates overflow part2_3_length. These are
// a low, a middle and a high bitrate that encode cleanly at all three
// sampling frequencies of each version (MPEG-1 up to 320, MPEG-2 up to 160,
// MPEG-2.5 up to 64 kbit/s); write_fixture checks every stream anyway.
constexpr VersionFixtures VERSIONS[] = {
    {"mpeg1", {44100, 48000, 32000}, {{32, 128, 160}, {32, 128, 320}}},
    {"mpeg2", {22050, 24000, 16000}, {{8, 32, 80}, {8, 64, 160}}},
    {"mpeg2.5", {11025, 12000, 8000}, {{8, 16, 40}, {8, 32, 64}}},
};

// At 48 and 32 kHz every MPEG-1 bitrate gives a whole number of bytes per
// frame, so no frame carries a padding byte and all frames of the
// free-format copy have one length.
constexpr int FREE_FORMAT_SAMPLE_RATES[] = {48000, 32000};
constexpr int FREE_FORMAT_SOURCE_BITRATE_KBPS = 128;

struct Fixture {
    std::string file;
    std::string version;
    EncoderSettings settings;
    int frame_count;
    int free_format;
};

// One second of two steady partials per channel, an exponential sweep from
// 60 Hz to 0.45 x the sampling frequency (a quarter period apart between the
// channels) and a little noise; peaks stay below -6 dBFS.
std::vector<int16_t> test_signal(int sample_rate, int channels) {
    constexpr double PARTIALS_HZ[2][2] = {{330.0, 1250.0}, {440.0, 1870.0}};
    constexpr double SWEEP_START_HZ = 60.0;
    // sweep phase(t) = 2 pi f0 / k x (e^(k t) - 1), k = ln(f1 / f0), over one second
    const double sweep_rate = std::log(0.45 * sample_rate / SWEEP_START_HZ);
    uint32_t noise_state = 0x9E3779B9u ^ uint32_t(sample_rate * channels);

    std::vector<int16_t> pcm(size_t(sample_rate) * size_t(channels));
    for (int n = 0; n < sample_rate; ++n) {
        const double t = double(n) / sample_rate;
        const double sweep_phase = 2.0 * PI * SWEEP_START_HZ / sweep_rate * (std::exp(sweep_rate * t) - 1.0);
        for (int c = 0; c < channels; ++c) {
            const double value = 0.2 * std::sin(2.0 * PI * PARTIALS_HZ[c][0] * t) +
                                 0.1 * std::sin(2.0 * PI * PARTIALS_HZ[c][1] * t) +
                                 0.15 * std::sin(sweep_phase + c * PI / 2.0) + 0.02 * white_noise(noise_state);
            pcm[size_t(n) * channels + c] = int16_t(std::lround(value * 32767.0));
        }
    }
    return pcm;
}

std::string fixture_name(const char* prefix, const EncoderSettings& settings, bool with_bitrate) {
    std::string name = std::string(prefix) + "_" + std::to_string(settings.sample_rate) +
                       (settings.channels == 1 ? "_mono" : "_stereo");
    if (with_bitrate) name += "_" + std::to_string(settings.bitrate_kbps);
    return name + ".mp3";
}

bool is_free_format_source(const EncoderSettings& settings) {
    if (settings.bitrate_kbps != FREE_FORMAT_SOURCE_BITRATE_KBPS) return false;
    for (int rate : FREE_FORMAT_SAMPLE_RATES) {
        if (settings.sample_rate == rate) return true;
    }
    return false;
}

// Clears bitrate_index (the high nibble of the third header byte) in every
// frame. Fails when a frame carries a padding byte.
bool rewrite_to_free_format(std::vector<unsigned char>& stream, const EncoderSettings& settings) {
    for (size_t offset : walk_frames(stream, settings.bitrate_kbps, settings.sample_rate).offsets) {
        if (header_padding_bit(stream, offset) != 0) {
            std::fprintf(stderr, "frame at byte %zu of the %d Hz stream carries padding\n", offset,
                         settings.sample_rate);
            return false;
        }
        stream[offset + 2] &= 0x0F;
    }
    return true;
}

bool write_fixture(const std::string& directory, const std::vector<unsigned char>& stream, Fixture fixture,
                   std::vector<Fixture>& written) {
    const FrameWalk walk = walk_frames(stream, fixture.settings.bitrate_kbps, fixture.settings.sample_rate);
    if (walk.end != stream.size()) {
        std::fprintf(stderr, "%s: frames end at byte %zu of %zu\n", fixture.file.c_str(), walk.end, stream.size());
        return false;
    }
    if (!write_file(directory + "/" + fixture.file, stream)) return false;
    fixture.frame_count = int(walk.offsets.size());
    written.push_back(fixture);
    return true;
}

bool write_stream_and_free_format_copy(const std::string& directory, const char* version,
                                       const EncoderSettings& settings, std::vector<Fixture>& written) {
    std::vector<unsigned char> stream = encode_layer3(test_signal(settings.sample_rate, settings.channels), settings);
    if (stream.empty()) return false;
    if (!write_fixture(directory, stream, {fixture_name(version, settings, true), version, settings, 0, 0}, written))
        return false;
    if (!is_free_format_source(settings)) return true;
    return rewrite_to_free_format(stream, settings) &&
           write_fixture(directory, stream, {fixture_name("free", settings, false), version, settings, 0, 1}, written);
}

bool write_manifest(const std::string& directory, const std::vector<Fixture>& fixtures) {
    std::string text = "file\tversion\tsample_rate\tchannels\tbitrate\tframe_count\tfree_format\n";
    for (const Fixture& fixture : fixtures) {
        text += fixture.file + "\t" + fixture.version + "\t" + std::to_string(fixture.settings.sample_rate) + "\t" +
                std::to_string(fixture.settings.channels) + "\t" + std::to_string(fixture.settings.bitrate_kbps) +
                "\t" + std::to_string(fixture.frame_count) + "\t" + std::to_string(fixture.free_format) + "\n";
    }
    return write_file(directory + "/manifest.tsv", std::vector<unsigned char>(text.begin(), text.end()));
}

// Streams of an earlier run with other settings would otherwise linger
// beside the new ones.
bool remove_old_streams(const std::string& directory) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(directory, error)) {
        if (entry.path().extension() == ".mp3") std::filesystem::remove(entry.path(), error);
        if (error) break;
    }
    if (error) std::fprintf(stderr, "cannot clear %s: %s\n", directory.c_str(), error.message().c_str());
    return !error;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_fixtures OUTPUT_DIRECTORY\n");
        return 2;
    }
    const std::string directory = argv[1];
    std::error_code error;
    std::filesystem::create_directories(directory, error);
    if (error) {
        std::fprintf(stderr, "cannot create %s: %s\n", directory.c_str(), error.message().c_str());
        return 1;
    }
    if (!remove_old_streams(directory)) return 1;

    std::vector<Fixture> fixtures;
    for (const VersionFixtures& version : VERSIONS) {
        for (int sample_rate : version.sample_rates) {
            for (int channels = 1; channels <= 2; ++channels) {
                for (int b = 0; b < 3; ++b) {
                    // Stereo streams alternate between the stereo and joint stereo header modes.
                    const int bitrate_kbps = version.bitrates_kbps[channels - 1][b];
                    const EncoderSettings settings{sample_rate, channels, bitrate_kbps, b % 2};
                    if (!write_stream_and_free_format_copy(directory, version.version, settings, fixtures)) return 1;
                }
            }
        }
    }
    return write_manifest(directory, fixtures) ? 0 : 1;
}
