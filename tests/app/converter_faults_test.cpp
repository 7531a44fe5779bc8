// mp3towav where things go wrong around a conversion: a stream that yields
// no gapless sample, standard error closed under the program's feet, an
// input that shrinks while it is converted, and PCM headed for a terminal.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/app/converter_run.hpp"
#include "tests/support/fixtures.hpp"
#include "tests/support/tagged_fixtures.hpp"

namespace {

bool has_hidden_entry(const fs::path& folder) {
    const std::vector<std::string> names = directory_entries(folder);
    return std::any_of(names.begin(), names.end(), [](const std::string& name) { return name[0] == '.'; });
}

// The Info frame of the tagged fixture alone: the LAME tag declares delay
// and padding, and no audio frame follows.
Bytes lone_info_frame(uint32_t frame_count) {
    const FixtureRecord record = fixture_record(TAGGED_AUDIO);
    InfoTagFields tag = lame_tag(record, TAGGED_DELAY, TAGGED_PADDING);
    tag.frame_count = frame_count;
    const HeaderFields header = info_header_for(record);
    return info_frame(header, body_size_of(header), tag).bytes;
}

// The tagged fixture cut in the middle of its first audio frame, the
// stream's second: gapless decoding has nothing left to give.
Bytes tagged_cut_in_second_frame() {
    const Bytes whole = tagged_fixture_mp3();
    const size_t info_bytes = lone_info_frame(0).size();
    const size_t audio_frame_bytes = size_t(4 + body_size_of(info_header_for(fixture_record(TAGGED_AUDIO))));
    return Bytes(whole.begin(), whole.begin() + long(info_bytes + audio_frame_bytes / 2));
}

struct EmptyGaplessCase {
    const char* name;
    Bytes (*stream)();
    std::vector<std::string> options;
    bool from_stdin = false;
};

const EmptyGaplessCase EMPTY_GAPLESS_CASES[] = {
    {"InfoFrameOnly", [] { return lone_info_frame(0); }, {"--start", "1"}},
    {"InfoFrameCountingFrames", [] { return lone_info_frame(40); }, {"--start", "0.5"}},
    {"CutInSecondFrame", tagged_cut_in_second_frame, {"--start", "0.01"}},
    {"CutInSecondFrameOnFourCores", tagged_cut_in_second_frame, {"-j", "4", "--start", "2", "--length", "1"}},
    {"CutInSecondFrameFloat", tagged_cut_in_second_frame, {"--float", "--start", "0:01"}},
    {"CutInSecondFrameFromStdin", tagged_cut_in_second_frame, {"--start", "0.5"}, true},
};

struct EmptyGapless : ScratchTest, ::testing::WithParamInterface<EmptyGaplessCase> {};

// The start lies beyond the end of a stream of no samples: the output is a
// header of the stream's format and nothing else, with the usual warning.
TEST_P(EmptyGapless, StartGivesAHeaderAndAWarning) {
    const EmptyGaplessCase& c = GetParam();
    write_file(dir / "in.mp3", c.stream());
    std::vector<std::string> args = {"--gapless"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.insert(args.end(), {c.from_stdin ? "-" : "in.mp3", "out.wav"});
    const RunResult r = run_converter(dir, {args, c.from_stdin ? dir / "in.mp3" : fs::path(), false});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find("lies at or beyond the end of the stream"), std::string::npos) << r.err;
    const auto riff = parse_riff(read_file(dir / "out.wav"));
    ASSERT_TRUE(riff.has_value());
    const FmtFields fmt = parse_fmt(riff->chunk("fmt ").body);
    EXPECT_EQ(fmt.channels, 2);
    EXPECT_EQ(fmt.sample_rate, 44100u);
    EXPECT_EQ(riff->chunk("data").size, 0u);
    EXPECT_FALSE(has_hidden_entry(dir));
}

INSTANTIATE_TEST_SUITE_P(Converter, EmptyGapless, ::testing::ValuesIn(EMPTY_GAPLESS_CASES), CaseName());

}  // namespace
