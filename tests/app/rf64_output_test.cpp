// RF64 and the JUNK chunk that keeps its room: conversions run in this
// process with the RIFF limit lowered, so that outputs of a few hundred
// kilobytes pass it, from files and pipes, into files and pipes, in ranges
// side by side too.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "app/conversion.hpp"
#include "app/core_budget.hpp"
#include "app/output_file.hpp"
#include "app/reporter.hpp"
#include "tests/app/converter_run.hpp"

namespace {

// Standard error of this process, into a file while the record lives.
struct CapturedStderr {
    fs::path path;
    // A duplicate of the real standard error, held so that the destructor can put it back.
    int saved = -1;

    explicit CapturedStderr(fs::path file) : path(std::move(file)) {
        // Text still buffered belongs to the old stream and must go there before the descriptor
        // changes.
        std::fflush(stderr);
        saved = dup(STDERR_FILENO);
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, STDERR_FILENO);
        close(fd);
    }
    std::string text() {
        std::fflush(stderr);
        const Bytes bytes = read_file(path);
        return std::string(bytes.begin(), bytes.end());
    }
    ~CapturedStderr() {
        // Flushed before the switch, or the last lines would reach the real standard error.
        std::fflush(stderr);
        dup2(saved, STDERR_FILENO);
        close(saved);
    }
    // A copy would restore and close the same saved descriptor a second time.
    CapturedStderr(const CapturedStderr&) = delete;
    CapturedStderr& operator=(const CapturedStderr&) = delete;
};

struct Converted {
    Bytes output;
    std::string err;
    // Also true when the conversion went well but its output could not be committed.
    bool failed;
};

// Converts `input` with `settings` on `cores` cores, as the program does:
// read from the file, or through a stream socket, which like a pipe cannot
// be walked before decoding, and written into `output` (a file), or into a
// pipe (empty). Standard error goes to `err_file` meanwhile.
Converted convert_in_process(const fs::path& input, bool input_through_pipe, const fs::path& output,
                             const ConversionSettings& settings, int cores, const fs::path& err_file) {
    const Bytes stream = read_file(input);
    int input_fd = open(input.c_str(), O_RDONLY);
    std::thread feeder;
    if (input_through_pipe) {
        close(input_fd);
        int fds[2];
        // EXPECT and not ASSERT, which returns without a value and so does not compile in a
        // function that returns one.
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        input_fd = fds[0];
        // Ends when the conversion stops reading (--length) and closes its end.
        feeder = std::thread([&stream, write_fd = fds[1]] {
            for (size_t at = 0; at < stream.size();) {
                // send may take only part of the bytes, so the loop goes on from what it took.
                // MSG_NOSIGNAL makes a closed reader an error result instead of a SIGPIPE that
                // would end the test process.
                const ssize_t written = send(write_fd, stream.data() + at, stream.size() - at, MSG_NOSIGNAL);
                if (written <= 0) break;
                at += size_t(written);
            }
            // Closing this end is what tells the converter that the stream is over.
            close(write_fd);
        });
    }
    OutputFile out;
    std::string problem;
    Bytes piped;
    std::thread drainer;
    if (output.empty()) {
        int fds[2];
        EXPECT_EQ(pipe(fds), 0);
        out.name = "pipe";
        out.fd = fds[1];
        // The output takes over the write end: nothing here closes it directly, yet the drainer's
        // loop ends only once it is closed.
        out.own_fd = true;
        // A pipe holds a limited number of bytes; without a reader at work meanwhile, a longer
        // conversion would block on a full pipe.
        drainer = std::thread([&piped, read_fd = fds[0]] {
            unsigned char block[65536];
            for (ssize_t length; (length = read(read_fd, block, sizeof block)) > 0;)
                piped.insert(piped.end(), block, block + length);
            close(read_fd);
        });
    } else {
        EXPECT_EQ(open_output(output.string(), true, input_fd, out, problem), OpenOutcome::opened) << problem;
    }
    Reporter reporter;
    CoreBudget budget(cores);
    take_core(budget, [] { return true; });
    std::string err_text;
    bool committed = false;
    {
        CapturedStderr err(err_file);
        const ConversionResult result = convert_stream(input_fd, "in.mp3", out, settings, reporter, budget);
        // Committed only if the conversion did not fail; if either step fails, the output is
        // discarded. This happens inside the capture, so that messages written during the commit
        // are in the text too.
        committed = !conversion_failed(result) && commit_output(out, problem);
        if (!committed) discard_output(out);
        err_text = err.text();
    }
    give_back_core(budget);
    // piped is complete only when this thread has ended.
    if (drainer.joinable()) drainer.join();
    // The input is closed before the feeder is joined: after an early stop the feeder may wait in
    // send on a full socket, and only the closed end makes that call fail. The other order could
    // hang.
    close(input_fd);
    if (feeder.joinable()) feeder.join();
    return {output.empty() ? piped : read_file(output), err_text, !committed};
}

struct Rf64Case : NamedCase {
    int copies_of_the_sample;    // 3 copies: 45 seconds, cut into ranges with 2 cores
    bool input_through_pipe;
    bool output_to_pipe;
    SampleFormat samples;
    uint64_t riff_size_limit;
    bool with_length;            // --length 5
    int cores;
    const char* form;
    std::vector<std::string> chunks;
    bool sizes_declared;         // false: 0xFFFFFFFF in the RIFF and data sizes
    bool warning;
};

constexpr uint64_t LOWERED = 100000;

// From a pipe the length is unknown at the start: 24-bit output keeps a JUNK chunk, in whose place
// ds64 stands past the limit, while 16-bit output has no such room and ends with a warning and
// undeclared sizes. A --length bounds the output, so no room is needed. A pipe as output cannot be
// gone back to, so its sizes stay undeclared, without a warning.
const Rf64Case RF64_CASES[] = {
    {"Bits24FromAPipeKeepsTheRoom", 1, true, false, SampleFormat::s24, RIFF_SIZE_MAX, false, 1, "RIFF",
     {"JUNK", "fmt ", "data"}, true, false},
    {"Bits24FromAPipeWithALengthNeedsNoRoom", 1, true, false, SampleFormat::s24, RIFF_SIZE_MAX, true, 1, "RIFF",
     {"fmt ", "data"}, true, false},
    {"Bits16FromAPipeKeepsTheClassicHeader", 1, true, false, SampleFormat::s16, RIFF_SIZE_MAX, false, 1, "RIFF",
     {"fmt ", "data"}, true, false},
    {"Bits16FromAPipePastTheLimit", 1, true, false, SampleFormat::s16, LOWERED, false, 1, "RIFF", {"fmt ", "data"},
     false, true},
    {"Bits24FromAPipePastTheLimit", 1, true, false, SampleFormat::s24, LOWERED, false, 1, "RF64",
     {"ds64", "fmt ", "data"}, true, false},
    {"Bits16FromAFilePastTheLimit", 1, false, false, SampleFormat::s16, LOWERED, false, 1, "RF64",
     {"ds64", "fmt ", "data"}, true, false},
    {"Bits16FromAFileWithALengthBelowTheLimit", 1, false, false, SampleFormat::s16, 900000, true, 1, "RIFF",
     {"fmt ", "data"}, true, false},
    {"FloatInRangesPastTheLimit", 3, false, false, SampleFormat::float32, LOWERED, false, 2, "RF64",
     {"ds64", "fmt ", "fact", "data"}, true, false},
    {"FloatToAPipeIgnoresTheLimit", 1, false, true, SampleFormat::float32, LOWERED, false, 1, "RIFF",
     {"fmt ", "fact", "data"}, false, false},
};

struct Rf64Output : ScratchTest, ::testing::WithParamInterface<Rf64Case> {};

TEST_P(Rf64Output, DeclaresItsSizesWhereTheyFit) {
    const Rf64Case& c = GetParam();
    Bytes stream;
    for (int copy = 0; copy < c.copies_of_the_sample; ++copy) {
        const Bytes sample = sample_mp3();
        stream.insert(stream.end(), sample.begin(), sample.end());
    }
    write_file(dir / "in.mp3", stream);
    ConversionSettings settings;
    settings.quiet = true;
    settings.samples = c.samples;
    settings.riff_size_limit = c.riff_size_limit;
    if (c.with_length) settings.length = TimeValue{5, 0};
    // Copied after the length is set, so the raw run yields the same PCM; it reads the file on one
    // core whatever the case says, and serves as the reference.
    ConversionSettings raw_settings = settings;
    raw_settings.raw = true;
    const fs::path err_file = root / "stderr";
    const Converted raw = convert_in_process(dir / "in.mp3", false, dir / "out.raw", raw_settings, 1, err_file);
    ASSERT_FALSE(raw.failed) << raw.err;
    const Converted wav =
        convert_in_process(dir / "in.mp3", c.input_through_pipe, c.output_to_pipe ? fs::path() : dir / "out.wav",
                           settings, c.cores, err_file);
    ASSERT_FALSE(wav.failed) << wav.err;
    if (c.warning) {
        EXPECT_NE(wav.err.find("mp3towav: warning: " + (dir / "out.wav").string() + ": " +
                               std::to_string(raw.output.size()) + " bytes of PCM pass what the WAV size fields hold"),
                  std::string::npos)
            << wav.err;
    } else {
        EXPECT_EQ(wav.err, "");
    }
    if (c.riff_size_limit == LOWERED) {
        EXPECT_GT(raw.output.size(), LOWERED) << "the PCM passes the lowered limit";
    }

    const auto riff = parse_riff(wav.output);
    ASSERT_TRUE(riff.has_value());
    EXPECT_EQ(riff->form, c.form);
    EXPECT_EQ(riff->chunk_ids(), c.chunks);
    EXPECT_TRUE(riff->chunk("data").body == raw.output) << "the data is the raw conversion's";
    const uint32_t block_align = parse_fmt(riff->chunk("fmt ").body).block_align;
    ASSERT_GT(block_align, 0u);
    const bool rf64 = std::string(c.form) == "RF64";
    // RF64 keeps its true sizes in ds64 and fills the 32-bit fields with ones. A plain RIFF size
    // leaves out the first 8 bytes, the id and the size field itself.
    const uint32_t riff_size = c.sizes_declared && !rf64 ? uint32_t(wav.output.size() - 8) : 0xFFFFFFFFu;
    const uint32_t data_size = c.sizes_declared && !rf64 ? uint32_t(raw.output.size()) : 0xFFFFFFFFu;
    EXPECT_EQ(riff->riff_size, riff_size);
    EXPECT_EQ(riff->chunk("data").size, data_size);
    if (c.samples == SampleFormat::float32) {
        // fact counts samples per channel: stereo floats take 8 bytes a block, so 800 bytes would
        // be 100.
        const uint32_t frames = c.sizes_declared && !rf64 ? uint32_t(raw.output.size() / block_align) : 0xFFFFFFFFu;
        EXPECT_EQ(le32(riff->chunk("fact").body, 0), frames);
    }
    if (rf64) {
        const Bytes& ds64 = riff->chunk("ds64").body;
        // Three 64-bit numbers and a 32-bit table length: 3 * 8 + 4 = 28.
        ASSERT_EQ(ds64.size(), 28u);
        EXPECT_EQ(le64(ds64, 0), wav.output.size() - 8) << "riffSize";
        EXPECT_EQ(le64(ds64, 8), raw.output.size()) << "dataSize";
        EXPECT_EQ(le64(ds64, 16), raw.output.size() / block_align) << "sampleCount";
        EXPECT_EQ(le32(ds64, 24), 0u) << "table length";
    }
    // The whole files are compared, so the header counts as well as the data.
    if (c.cores > 1) {
        const Converted single = convert_in_process(dir / "in.mp3", false, dir / "single.wav", settings, 1, err_file);
        EXPECT_TRUE(single.output == wav.output) << "ranges write what one thread writes";
    }
}

INSTANTIATE_TEST_SUITE_P(Converter, Rf64Output, ::testing::ValuesIn(RF64_CASES), CaseName());

}  // namespace
