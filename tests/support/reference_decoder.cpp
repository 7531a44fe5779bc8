#include "tests/support/reference_decoder.hpp"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Wraps `text` in single quotes for the shell, each quote inside it written as '\''.
std::string shell_quoted(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// A new, empty directory for this call alone; empty path on failure.
fs::path make_temporary_directory() {
    std::error_code error;
    const fs::path base = fs::temp_directory_path(error);
    if (error) return {};
    std::string pattern = (base / "mp3_reference_XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) return {};
    return pattern;
}

bool write_bytes(const fs::path& path, const std::vector<unsigned char>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    out.close();
    return bool(out);
}

// madplay's raw output is in the host's byte order, which is the order
// int16_t has in memory.
bool read_samples(const fs::path& path, std::vector<int16_t>& samples) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (bytes.size() % 2 != 0) return false;
    samples.resize(bytes.size() / 2);
    if (!bytes.empty()) std::memcpy(samples.data(), bytes.data(), bytes.size());
    return true;
}

}  // namespace

bool madplay_available() {
    return std::system("madplay --version >/dev/null 2>&1") == 0;
}

bool decode_with_madplay(const std::vector<unsigned char>& stream, std::vector<int16_t>& samples,
                         const MadplayOptions& options) {
    const fs::path directory = make_temporary_directory();
    if (directory.empty()) return false;
    const fs::path input = directory / "in.mp3";
    const fs::path output = directory / "out.pcm";
    bool decoded = write_bytes(input, stream);
    if (decoded) {
        const std::string command = std::string("madplay -q -d -b 16 ") + (options.both_dual_channels ? "-S " : "") +
                                    (options.ignore_crc ? "-i " : "") + "-o " + shell_quoted("raw:" + output.string()) + " " +
                                    shell_quoted(input.string());
        decoded = std::system(command.c_str()) == 0 && read_samples(output, samples);
    }
    std::error_code error;
    fs::remove_all(directory, error);
    return decoded;
}

namespace {

// MPEG-1 Layer I bitrate_index i stands for 32 x i kbit/s; sets it in every
// frame of a free-format stream, whose frames keep their length.
std::vector<unsigned char> layer1_constant_bitrate_form(const FixtureRecord& record,
                                                        std::vector<unsigned char> stream) {
    const size_t length = size_t(4 * (12000 * record.bitrate_kbps / record.sample_rate));
    for (size_t offset = 0; offset + 4 <= stream.size(); offset += length) {
        stream[offset + 2] = static_cast<unsigned char>((stream[offset + 2] & 0x0F) | (record.bitrate_kbps / 32) << 4);
    }
    return stream;
}

}  // namespace

bool decode_fixture_with_madplay(const FixtureRecord& record, const std::vector<unsigned char>& stream,
                                 std::vector<int16_t>& samples, bool ignore_crc) {
    const bool layer1_free_format = record.layer == 1 && record.free_format;
    MadplayOptions options;
    options.both_dual_channels = record.mode == "dual";
    options.ignore_crc = ignore_crc;
    return decode_with_madplay(layer1_free_format ? layer1_constant_bitrate_form(record, stream) : stream, samples,
                               options);
}
