/*
 * Runs the converter as a child process and turns its exit status, streams and files into values
 * that tests can compare. run_converter forks, the child connects its standard streams in
 * exec_converter and becomes the program, and the parent gathers what it wrote. Tests that need
 * the program still running take a pid from start_converter and hand it to wait_converter later.
 * The parsers read headers through little-endian helpers that check no bounds, so they test sizes
 * before reading. ScratchTest supplies the folder in which a test's files and captures live.
 */
#include "tests/app/converter_run.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <thread>

#include "tests/support/decode_driver.hpp"
#include "tests/support/fixtures.hpp"
#include "tests/support/tagged_fixtures.hpp"

// The caller must have made sure that four bytes exist at offset. Each byte is widened before its
// shift, so a high top byte cannot reach a sign bit. Bytes 44 AC 00 00 give 0xAC44, which is
// 44100.
uint32_t le32(const Bytes& b, size_t offset) {
    return uint32_t(b[offset]) | uint32_t(b[offset + 1]) << 8 | uint32_t(b[offset + 2]) << 16 |
           uint32_t(b[offset + 3]) << 24;
}

uint64_t le64(const Bytes& b, size_t offset) { return le32(b, offset) | uint64_t(le32(b, offset + 4)) << 32; }

namespace {

uint16_t le16(const Bytes& b, size_t offset) { return uint16_t(b[offset] | b[offset + 1] << 8); }

// Compares exactly four characters, so a shorter id needs its padding, as in "fmt " with the
// space.
bool has_text(const Bytes& b, size_t offset, const char* text) {
    return std::equal(text, text + 4, b.begin() + long(offset));
}

// In the child: standard streams as asked, then the program.
[[noreturn]] void exec_converter(const fs::path& dir, const std::vector<std::string>& args, const std::string& input,
                                 int output_fd, int error_fd) {
    // The signals the program handles reach it as in a terminal's foreground.
    sigset_t none;
    // The signal mask and ignored signals survive execv, so whatever the test process had set
    // would otherwise carry over into the program.
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    signal(SIGPIPE, SIG_DFL);
    // Opened before chdir, so a relative input path is resolved against the test's own directory
    // and not against dir.
    const int input_fd = open(input.c_str(), O_RDONLY);
    // Status 126 means the streams or directory could not be set up, 127 below that execv failed.
    // _exit skips the exit handlers and the stdio buffers that the child copied from the test
    // process.
    if (chdir(dir.c_str()) != 0 || input_fd < 0 || dup2(input_fd, 0) < 0 || dup2(output_fd, 1) < 0 ||
        dup2(error_fd, 2) < 0)
        _exit(126);
    std::vector<char*> argv;
    std::string program = MP3TOWAV_PATH;
    argv.push_back(program.data());
    // execv wants pointers to mutable characters, hence the copies. They must not be resized once
    // argv points into them.
    std::vector<std::string> copies = args;
    for (std::string& arg : copies) argv.push_back(arg.data());
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
}

}  // namespace

// A file that cannot be opened reads as empty, the same as an empty one.
Bytes read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const fs::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

Bytes sample_mp3() { return read_file(MP3_SOURCE_DIR "/sounds/music.mp3"); }

Bytes fixture_mp3(const std::string& file) { return read_file(fixture_path(file)); }

size_t noise_offset() { return sample_mp3().size() / 2; }

Bytes damaged_sample() {
    Bytes mp3 = sample_mp3();
    // The fixed seed makes the noise identical on every call, so two files written from separate
    // calls hold the same bytes.
    std::mt19937 random(7);
    Bytes noise(NOISE_BYTES);
    for (unsigned char& byte : noise) byte = static_cast<unsigned char>(random());
    mp3.insert(mp3.begin() + long(noise_offset()), noise.begin(), noise.end());
    return mp3;
}

Bytes tagged_fixture_mp3() {
    const FixtureRecord record = fixture_record(TAGGED_AUDIO);
    InfoTagFields tag = lame_tag(record, TAGGED_DELAY, TAGGED_PADDING);
    // Four header bytes plus the body. The tag's byte count covers the Info frame itself as well
    // as the audio behind it.
    const uint32_t info_frame_bytes = uint32_t(4 + body_size_of(info_header_for(record)));
    tag.byte_count = info_frame_bytes + uint32_t(fixture_mp3(TAGGED_AUDIO).size());
    return tagged_stream(record, tag);
}

Bytes decoded_pcm(const Bytes& mp3) { return decode_whole(mp3).pcm; }

RunResult run_converter(const fs::path& dir, const RunRequest& request) {
    // For a ScratchTest the parent of dir is root, so TearDown removes the captures too. Each run
    // truncates those of the run before.
    const fs::path out_path = dir.parent_path() / "captured_stdout";
    const fs::path err_path = dir.parent_path() / "captured_stderr";
    int pipe_fds[2] = {-1, -1};
    if (request.stdout_pipe && pipe(pipe_fds) != 0) return {-1, "", "pipe() failed"};
    const int out_fd = request.output_fd >= 0 ? request.output_fd
                       : request.stdout_pipe  ? pipe_fds[1]
                                              : open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err_fd =
        request.error_fd >= 0 ? request.error_fd : open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const pid_t pid = fork();
    if (pid == 0) {
        // If the child kept the reading end, the program would itself count as a reader of its own
        // output pipe.
        if (pipe_fds[0] >= 0) close(pipe_fds[0]);
        exec_converter(dir, request.args, request.input.empty() ? "/dev/null" : request.input.string(), out_fd,
                       err_fd);
    }
    // The parent must drop its writing end of the pipe, or the read loop below would never see the
    // end of the output.
    if (out_fd != request.output_fd) close(out_fd);
    if (err_fd != request.error_fd) close(err_fd);
    RunResult result{-1, "", ""};
    if (request.stdout_pipe) {
        char block[65536];
        // Drained before the wait: a program that fills the pipe blocks until someone reads, and
        // would then never exit.
        for (ssize_t length; (length = read(pipe_fds[0], block, sizeof block)) > 0;) result.out.append(block, size_t(length));
        close(pipe_fds[0]);
    }
    result.exit_code = wait_converter(pid);
    // Captured files are read only after the program has ended, when they are complete. With a
    // descriptor from the request, the matching result string stays empty.
    if (!request.stdout_pipe && request.output_fd < 0) {
        const Bytes out = read_file(out_path);
        result.out.assign(out.begin(), out.end());
    }
    if (request.error_fd >= 0) return result;
    const Bytes err = read_file(err_path);
    result.err.assign(err.begin(), err.end());
    return result;
}

pid_t start_converter(const fs::path& dir, const std::vector<std::string>& args, const fs::path& output) {
    const pid_t pid = fork();
    if (pid == 0) {
        const int output_fd = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int null_fd = open("/dev/null", O_WRONLY);
        exec_converter(dir, args, "/dev/null", output_fd, null_fd);
    }
    return pid;
}

// The condition is tested at once and then about every 10 ms, so it runs at least once. The steady
// clock keeps the limit independent of changes to the system time.
bool eventually(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

int open_fifo_writer(const fs::path& path) {
    int fd = -1;
    // Opened without blocking: a blocking open would wait for a reader forever.
    eventually([&] {
        // Without a reader, a non-blocking open for writing fails at once, so it is simply tried
        // again.
        fd = open(path.c_str(), O_WRONLY | O_NONBLOCK);
        return fd >= 0;
    });
    // Clearing the flags makes later writes block. F_SETFL leaves the access mode alone, so the
    // descriptor stays write-only.
    if (fd >= 0 && fcntl(fd, F_SETFL, 0) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Reaps the child, so call it once per pid. Death by SIGPIPE, signal 13, gives 141, which cannot
// be mistaken for an ordinary 0 or 1.
int wait_converter(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}

// Directory iteration has no specified order, so sorting is what lets tests compare whole lists.
// Names starting with a dot are included.
std::vector<std::string> directory_entries(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The fixed offsets hold only for a 16-byte fmt body: 12 + 8 + 16 puts "data" at 36 and the
// samples at 44. The declared sizes are returned unchecked against the bytes present.
std::optional<Wav> parse_wav(const Bytes& file) {
    if (file.size() < 44 || !has_text(file, 0, "RIFF") || !has_text(file, 8, "WAVE") || !has_text(file, 12, "fmt ") ||
        le32(file, 16) != 16 || !has_text(file, 36, "data"))
        return std::nullopt;
    return Wav{le32(file, 4),  le16(file, 20), le16(file, 22), le32(file, 24), le32(file, 28),
               le16(file, 32), le16(file, 34), le32(file, 40), Bytes(file.begin() + 44, file.end())};
}

std::optional<Wav> parse_wav(const std::string& file) { return parse_wav(Bytes(file.begin(), file.end())); }

std::optional<RiffFile> parse_riff(const Bytes& file) {
    if (file.size() < 12 || !has_text(file, 8, "WAVE") || !(has_text(file, 0, "RIFF") || has_text(file, 0, "RF64")))
        return std::nullopt;
    RiffFile riff{std::string(file.begin(), file.begin() + 4), le32(file, 4), {}};
    for (size_t at = 12; at < file.size();) {
        if (file.size() - at < 8) return std::nullopt;
        const uint32_t size = le32(file, at + 4);
        const size_t body = at + 8;
        const size_t length = size == 0xFFFFFFFF ? file.size() - body : size;
        // Compared with the bytes remaining rather than by adding to body, so a huge size cannot
        // overflow. The check for 8 bytes above keeps the subtraction from wrapping.
        if (length > file.size() - body) return std::nullopt;
        riff.chunks.push_back({std::string(file.begin() + long(at), file.begin() + long(at + 4)), size,
                               Bytes(file.begin() + long(body), file.begin() + long(body + length))});
        // An odd body is followed by a pad byte: 5 bytes at 20 put the next chunk at 26. If the
        // last pad is absent, at passes the end and the loop stops.
        at = body + length + length % 2;
    }
    return riff;
}

std::vector<std::string> RiffFile::chunk_ids() const {
    std::vector<std::string> ids;
    for (const RiffChunk& c : chunks) ids.push_back(c.id);
    return ids;
}

const RiffChunk& RiffFile::chunk(const std::string& id) const {
    // Static, so the returned reference stays valid. ADD_FAILURE does not stop the test, which
    // goes on with this empty chunk.
    static const RiffChunk none{"", 0, {}};
    for (const RiffChunk& c : chunks)
        if (c.id == id) return c;
    ADD_FAILURE() << "no " << id << " chunk";
    return none;
}

FmtFields parse_fmt(const Bytes& body) {
    FmtFields fields;
    if (body.size() < 16) {
        ADD_FAILURE() << "a fmt chunk of " << body.size() << " bytes";
        return fields;
    }
    fields.format_tag = le16(body, 0);
    fields.channels = le16(body, 2);
    fields.sample_rate = le32(body, 4);
    fields.byte_rate = le32(body, 8);
    fields.block_align = le16(body, 12);
    fields.bits_per_sample = le16(body, 14);
    // Bodies of 16 to 39 bytes keep the extension fields at their defaults, even if they hold part
    // of an extension.
    if (body.size() < 40) return fields;
    fields.extension_size = le16(body, 16);
    fields.valid_bits = le16(body, 18);
    fields.channel_mask = le32(body, 20);
    // A GUID's first three fields are stored low byte first, the last eight
    // bytes in the order they are written.
    char text[40];
    std::snprintf(text, sizeof text, "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x", le32(body, 24),
                  le16(body, 28), le16(body, 30), body[32], body[33], body[34], body[35], body[36], body[37],
                  body[38], body[39]);
    fields.sub_format = text;
    return fields;
}

// For 44100 Hz stereo the byte rate is 176400 and the block 4 bytes. The RIFF size leaves out its
// own first 8 bytes, so it is the data plus 36. A failed ASSERT leaves only this function, not the
// calling test.
void expect_complete_wav(const std::optional<Wav>& wav, const Bytes& pcm, int channels, uint32_t sample_rate) {
    ASSERT_TRUE(wav.has_value()) << "not a WAV file";
    EXPECT_EQ(wav->format_tag, 1);
    EXPECT_EQ(wav->channels, channels);
    EXPECT_EQ(wav->sample_rate, sample_rate);
    EXPECT_EQ(wav->byte_rate, sample_rate * 2 * uint32_t(channels));
    EXPECT_EQ(wav->block_align, 2 * channels);
    EXPECT_EQ(wav->bits_per_sample, 16);
    EXPECT_EQ(wav->data_size, pcm.size());
    EXPECT_EQ(wav->riff_size, pcm.size() + 36);
    EXPECT_TRUE(wav->data == pcm) << "data differs from the decoder's output: " << wav->data.size() << " bytes, "
                                  << pcm.size() << " expected";
}

void ScratchTest::SetUp() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "_" + info->name();
    // Parameterised tests have slashes in their names, which would split the folder name into
    // several levels.
    std::replace(name.begin(), name.end(), '/', '_');
    // The process id keeps test processes running at the same time apart; remove_all clears
    // leftovers under a reused id.
    root = fs::temp_directory_path() / ("mp3towav_" + name + "_" + std::to_string(::getpid()));
    fs::remove_all(root);
    dir = root / "work";
    fs::create_directories(dir);
}

void ScratchTest::TearDown() { fs::remove_all(root); }
