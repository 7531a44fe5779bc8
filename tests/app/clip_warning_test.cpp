// The converter warns once per input whose integer samples were clipped:
// a stream far beyond full scale at its own rate and resampled, in 16 and
// 24 bits; float output and a stream within full scale get no warning.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "decoder/reader/resampler.hpp"
#include "tests/app/converter_run.hpp"
#include "tests/reader/reader_hosts.hpp"

namespace {

// Moving on by one character after a hit, not by the length of `part`, also counts overlapping
// matches: "aa" occurs twice in "aaa".
size_t occurrences(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

struct ClipWarning : ScratchTest {
    // The base SetUp runs first, before anything is written below `dir`.
    void SetUp() override {
        ScratchTest::SetUp();
        write_file(dir / "loud.mp1", louder_layer1_fixture(12));
        write_file(dir / "plain.mp1", fixture_mp3("layer1_22050_stereo_224.mp1"));
        fs::create_directory(dir / "out");
    }
};

TEST_F(ClipWarning, IsGivenOncePerClippedInput) {
    const std::string warning = "samples beyond full scale were clipped to the ";
    const struct {
        std::vector<std::string> args;
        bool resampled;
        size_t warnings;
        const char* range;
    } cases[] = {
        {{"-q", "loud.mp1", "plain.mp1", "-d", "out"}, false, 1, "16-bit"},
        {{"-q", "--rate", "16000", "loud.mp1", "-d", "out"}, true, 1, "16-bit"},
        {{"-b", "24", "--rate", "48000", "--mono", "loud.mp1", "-d", "out"}, true, 1, "24-bit"},
        {{"--float", "--rate", "16000", "loud.mp1", "-d", "out"}, true, 0, ""},
        {{"--rate", "16000", "plain.mp1", "-d", "out"}, true, 0, ""},
    };
    for (const auto& c : cases) {
        // Each row ends in an input followed by "-d" and "out", so the third argument from the end
        // names the input in the trace. A new row has to keep that ending.
        SCOPED_TRACE(c.args[c.args.size() - 3]);
        // Without a resampler only the rows with --rate are skipped; the first row still runs.
        if (c.resampled && !resampling_available()) continue;
        std::vector<std::string> args = c.args;
        // The rows share one output folder and reuse names such as out/loud.wav, so -f lets a
        // later row write over what an earlier one left.
        args.insert(args.begin(), "-f");
        const RunResult r = run(args);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(occurrences(r.err, warning), c.warnings) << r.err;
        if (c.warnings > 0) {
            // The pieces join to "loud.mp1: samples beyond full scale were clipped to the 16-bit
            // range", which ties the one warning to its input and sample size.
            EXPECT_NE(r.err.find("loud.mp1: " + warning + c.range + " range"), std::string::npos) << r.err;
            EXPECT_EQ(r.err.find("plain.mp1"), std::string::npos) << r.err;
        }
    }
}

// Ranges decoded on four cores warn as one core does, and write its bytes.
TEST_F(ClipWarning, FourCoresWarnAsOneDoes) {
    const Bytes part = louder_layer1_fixture(12);
    // Whole copies are appended until the stream holds at least 80 * 224000 / 8 = 2,240,000 bytes,
    // so the last copy is not cut short.
    Bytes stream;
    while (stream.size() < 80 * 224000 / 8) stream.insert(stream.end(), part.begin(), part.end());
    write_file(dir / "long.mp1", stream);
    const RunResult one = run({"-j", "1", "long.mp1", "one.wav"});
    const RunResult four = run({"-j", "4", "long.mp1", "four.wav"});
    ASSERT_EQ(one.exit_code, 0) << one.err;
    ASSERT_EQ(four.exit_code, 0) << four.err;
    EXPECT_EQ(occurrences(one.err, "samples beyond full scale were clipped"), 1u) << one.err;
    EXPECT_EQ(four.err, one.err);
    EXPECT_TRUE(read_file(dir / "one.wav") == read_file(dir / "four.wav"));
}

}  // namespace
