// Test helper: runs the built mp3towav program in a scratch directory and
// reads what it wrote.
#pragma once

#include <gtest/gtest.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;

Bytes read_file(const fs::path& path);
void write_file(const fs::path& path, const Bytes& bytes);

// The bundled sample and the shine-encoded test streams.
Bytes sample_mp3();
Bytes fixture_mp3(const std::string& file);

// The sample with NOISE_BYTES bytes of noise in its middle, at
// noise_offset(): the decoder reports the damage and resynchronises.
constexpr size_t NOISE_BYTES = 3000;
size_t noise_offset();
Bytes damaged_sample();

// A Layer III fixture behind an Info frame of its format (MPEG-1, 44.1 kHz,
// joint stereo, 128 kbit/s) whose Info tag counts its frames and the
// stream's bytes and whose LAME tag declares the encoder's delay and padding.
constexpr const char* TAGGED_AUDIO = "mpeg1_44100_stereo_128.mp3";
constexpr int TAGGED_DELAY = 576;
constexpr int TAGGED_PADDING = 1000;
Bytes tagged_fixture_mp3();

// What the decoder library makes of a whole stream: the PCM every
// conversion is compared with.
Bytes decoded_pcm(const Bytes& mp3);

struct RunResult {
    int exit_code;      // -1 when the program did not exit normally
    std::string out;    // standard output, bytes as written
    std::string err;
};

struct RunRequest {
    std::vector<std::string> args;
    fs::path input;             // standard input; empty: /dev/null
    bool stdout_pipe = false;   // standard output is a pipe rather than a regular file
    int output_fd = -1;         // standard output as the test made it (a terminal); -1: captured
    int error_fd = -1;          // standard error as the test made it (a pipe nobody reads); -1: captured
};

// Runs the program with `dir` as its working directory; standard output and
// error are captured outside `dir`, so `dir` holds only what the program and
// the test put there, unless the request gives their descriptors (which
// stay open).
RunResult run_converter(const fs::path& dir, const RunRequest& request);

// Starts the program without waiting for it; its standard output goes to
// `output`, its standard error to /dev/null.
pid_t start_converter(const fs::path& dir, const std::vector<std::string>& args,
                      const fs::path& output = "/dev/null");

// Waits until `condition` holds, for at most a minute, so that a program
// that never gets there fails the test instead of hanging it; whether it
// holds.
bool eventually(const std::function<bool()>& condition);

// Opens the FIFO `path` for writing, blocking writes, once a reader has
// opened it; -1 when none does within a minute.
int open_fifo_writer(const fs::path& path);

// Waits for a started program; its exit status, or 128 + the signal that ended it.
int wait_converter(pid_t pid);

// The names in `dir`, sorted.
std::vector<std::string> directory_entries(const fs::path& dir);

// A WAV file as a reader sees it: the header fields and the bytes after the
// 44-byte header.
struct Wav {
    uint32_t riff_size;
    uint16_t format_tag;
    uint16_t channels;
    uint32_t sample_rate;
    uint32_t byte_rate;
    uint16_t block_align;
    uint16_t bits_per_sample;
    uint32_t data_size;
    Bytes data;
};

// Empty when `file` does not start with the RIFF/WAVE, fmt and data chunks
// of a 44-byte header.
std::optional<Wav> parse_wav(const Bytes& file);
std::optional<Wav> parse_wav(const std::string& file);

// A WAV or RF64 file as a reader that walks its chunks sees it. A chunk's
// body is as long as its size field says (a pad byte behind an odd one is
// skipped), but for a size of 0xFFFFFFFF, which runs to the file's end.
struct RiffChunk {
    std::string id;
    uint32_t size;
    Bytes body;
};

struct RiffFile {
    std::string form;          // "RIFF" or "RF64"
    uint32_t riff_size;
    std::vector<RiffChunk> chunks;

    std::vector<std::string> chunk_ids() const;
    // The first chunk named `id`; a failure and an empty chunk when there is none.
    const RiffChunk& chunk(const std::string& id) const;
};

// Empty when `file` is not RIFF or RF64 of form WAVE, or a chunk runs past its end.
std::optional<RiffFile> parse_riff(const Bytes& file);

// The fields of a fmt chunk; those of the extension (WAVE_FORMAT_EXTENSIBLE)
// are 0 and empty without it. The SubFormat GUID reads as text, e.g.
// "00000001-0000-0010-8000-00aa00389b71".
struct FmtFields {
    uint16_t format_tag = 0;
    uint16_t channels = 0;
    uint32_t sample_rate = 0;
    uint32_t byte_rate = 0;
    uint16_t block_align = 0;
    uint16_t bits_per_sample = 0;
    uint16_t extension_size = 0;
    uint16_t valid_bits = 0;
    uint32_t channel_mask = 0;
    std::string sub_format;
};

FmtFields parse_fmt(const Bytes& body);

uint32_t le32(const Bytes& b, size_t offset);
uint64_t le64(const Bytes& b, size_t offset);

// Checks a WAV whose sizes were patched at the end: they match the data, and
// the format is that of the first decoded frame.
void expect_complete_wav(const std::optional<Wav>& wav, const Bytes& pcm, int channels, uint32_t sample_rate);

// A case of a parameterised test, which names the test (CaseName). gtest
// prints the parameter in the list of tests and in a failure: a case prints
// as its name (the operator is found through this base), not as the bytes
// of its record.
struct NamedCase {
    const char* name;
};

inline std::ostream& operator<<(std::ostream& out, const NamedCase& c) { return out << c.name; }

// Names a parameterised test after its case's `name`.
struct CaseName {
    template <typename Case>
    std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
        return info.param.name;
    }
};

// A fresh directory per test (`dir`, the program's working directory).
struct ScratchTest : ::testing::Test {
    fs::path root;
    fs::path dir;

    void SetUp() override;
    void TearDown() override;

    RunResult run(const std::vector<std::string>& args) const { return run_converter(dir, {args, {}, false}); }
};

// The terminal on the other side of a pseudo-terminal, read while the
// program writes, so that it never waits for room.
struct PseudoTerminal {
    int master = -1;
    int terminal = -1;   // what the program gets as its standard output
    std::string received;
    std::thread reader;

    PseudoTerminal() {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return;
        terminal = open(ptsname(master), O_RDWR | O_NOCTTY);
        reader = std::thread([this] {
            char block[4096];
            // Ends with EIO once no one holds the terminal open.
            for (ssize_t length; (length = read(master, block, sizeof block)) > 0;)
                received.append(block, size_t(length));
        });
    }
    // Closes the test's side of the terminal and waits for what is left.
    const std::string& everything_received() {
        if (terminal >= 0) close(terminal);
        terminal = -1;
        if (reader.joinable()) reader.join();
        return received;
    }
    ~PseudoTerminal() {
        everything_received();
        if (master >= 0) close(master);
    }
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;
};
