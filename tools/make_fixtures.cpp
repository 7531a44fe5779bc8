// Test-only tool, run by the build (target `fixtures`): writes short streams
// into the directory given as argument and manifest.tsv, one line per stream
// with its version, sampling frequency, channels, bitrate, number of frames,
// free-format flag, layer, channel mode and CRC flag. Layer III streams are
// made with the shine encoder, one second of sound each, for all nine
// sampling frequencies, mono and stereo, at three bitrates each, plus
// free-format streams; the Layer I and II streams come from
// write_layer12_fixtures. The manifest is written last, so that the build
// takes it as the mark of a complete run.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/encoder_support.hpp"
#include "tools/fixture_output.hpp"
#include "tools/frame_walk.hpp"
#include "tools/layer12_fixtures.hpp"

namespace {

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
    for (size_t offset : walk_frames(stream, 3, settings.bitrate_kbps, settings.sample_rate).offsets) {
        if (header_padding_bit(stream, offset) != 0) {
            std::fprintf(stderr, "frame at byte %zu of the %d Hz stream carries padding\n", offset,
                         settings.sample_rate);
            return false;
        }
        stream[offset + 2] &= 0x0F;
    }
    return true;
}

ManifestLine manifest_line(const std::string& file, const char* version, const EncoderSettings& settings,
                           int free_format) {
    const char* mode = mode_name(settings.channels == 1 ? 3 : settings.joint_stereo);
    return {file, version, settings.sample_rate, settings.channels, settings.bitrate_kbps, 0, free_format, 3, mode, 0};
}

bool write_stream_and_free_format_copy(const std::string& directory, const char* version,
                                       const EncoderSettings& settings, std::vector<ManifestLine>& written) {
    std::vector<unsigned char> stream = encode_layer3(test_signal(settings.sample_rate, settings.channels, settings.sample_rate), settings);
    if (stream.empty()) return false;
    if (!write_fixture(directory, stream, manifest_line(fixture_name(version, settings, true), version, settings, 0),
                       written))
        return false;
    if (!is_free_format_source(settings)) return true;
    return rewrite_to_free_format(stream, settings) &&
           write_fixture(directory, stream, manifest_line(fixture_name("free", settings, false), version, settings, 1),
                         written);
}

// Streams of an earlier run with other settings would otherwise linger
// beside the new ones.
bool remove_old_streams(const std::string& directory) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(directory, error)) {
        if (entry.path().extension() == ".mp3" || entry.path().extension() == ".mp2" ||
            entry.path().extension() == ".mp1") std::filesystem::remove(entry.path(), error);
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

    std::vector<ManifestLine> fixtures;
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
    if (!write_layer12_fixtures(directory, fixtures) || !write_tone_fixture(directory)) return 1;
    return write_manifest(directory, fixtures) ? 0 : 1;
}
