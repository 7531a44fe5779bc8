// The converter's --dual: of a dual-channel stream whose two programmes
// differ, a mono output takes the chosen channel of the stereo conversion,
// or their mean, on one core as on four.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/app/converter_run.hpp"
#include "tests/reader/reader_hosts.hpp"
#include "tests/support/fixtures.hpp"

namespace {

struct DualChoice : ScratchTest {
    void SetUp() override {
        ScratchTest::SetUp();
        // Long enough (about 80 s) that four cores cut it into ranges.
        Bytes stream;
        const Bytes part = fixture_mp3("layer2_22050_dual_64.mp2");
        while (stream.size() < 80 * 64000 / 8) stream.insert(stream.end(), part.begin(), part.end());
        write_file(dir / "long.mp2", stream);
    }

    Bytes data_of(const std::vector<std::string>& args, const std::string& output) const {
        std::vector<std::string> all = args;
        all.insert(all.end(), {"long.mp2", output});
        const RunResult r = run(all);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        const auto wav = parse_wav(read_file(dir / output));
        EXPECT_TRUE(wav);
        return wav ? wav->data : Bytes();
    }
};

TEST_F(DualChoice, MonoTakesTheChosenProgramme) {
    const Bytes both = data_of({"-q", "-j", "1"}, "both.wav");
    const Bytes first = channel_of_two(both, 0, 2);
    const Bytes second = channel_of_two(both, 1, 2);
    ASSERT_GT(first.size(), size_t(2 * 22050 * 60));
    ASSERT_FALSE(first == second);
    const struct {
        const char* choice;
        Bytes expected;
    } cases[] = {{"first", first}, {"second", second}, {"mix", to_channels(both, 2, 1, MP3_SAMPLES_S16)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.choice);
        const Bytes one = data_of({"-q", "-j", "1", "--mono", "--dual", c.choice}, std::string(c.choice) + "1.wav");
        EXPECT_TRUE(one == c.expected);
        EXPECT_TRUE(data_of({"-q", "-j", "4", "--mono", "--dual", c.choice}, std::string(c.choice) + "4.wav") == one);
    }
    EXPECT_TRUE(data_of({"-q", "--channels", "2", "--dual", "second"}, "stereo.wav") == both);
}

TEST_F(DualChoice, AnUnknownChoiceIsAUsageError) {
    const RunResult r = run({"--mono", "--dual", "third", "long.mp2", "out.wav"});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_NE(r.err.find("--dual"), std::string::npos) << r.err;
}

}  // namespace
