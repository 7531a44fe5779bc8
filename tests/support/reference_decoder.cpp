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

bool decode_with_madplay(const std::vector<unsigned char>& stream, std::vector<int16_t>& samples) {
    const fs::path directory = make_temporary_directory();
    if (directory.empty()) return false;
    const fs::path input = directory / "in.mp3";
    const fs::path output = directory / "out.pcm";
    bool decoded = write_bytes(input, stream);
    if (decoded) {
        const std::string command = "madplay -q -d -b 16 -o " + shell_quoted("raw:" + output.string()) + " " +
                                    shell_quoted(input.string());
        decoded = std::system(command.c_str()) == 0 && read_samples(output, samples);
    }
    std::error_code error;
    fs::remove_all(directory, error);
    return decoded;
}
