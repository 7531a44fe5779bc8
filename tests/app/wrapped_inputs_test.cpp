// Streams the converter finds inside something else: MPEG audio in a RIFF
// WAVE file, and a stream behind an ID3v2 tag that declares more bytes than
// the file holds. Each converts to the bare stream's samples.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "tests/app/converter_run.hpp"
#include "tests/support/riff_writer.hpp"

namespace {

const char* const FIXTURE = "mpeg1_44100_stereo_128.mp3";

// An ID3v2.3 header whose size (synchsafe, 28 bits) runs far past the file.
Bytes oversized_id3v2_header() {
    constexpr uint32_t size = 0x0FFFFFFF;
    return {'I', 'D', '3', 3, 0, 0, static_cast<unsigned char>(size >> 21 & 0x7F), static_cast<unsigned char>(size >> 14 & 0x7F),
            static_cast<unsigned char>(size >> 7 & 0x7F), static_cast<unsigned char>(size & 0x7F)};
}

struct WrappedCase {
    const char* name;
    Bytes (*wrap)(const Bytes& stream);
};

const WrappedCase WRAPPED_CASES[] = {
    {"RiffWave", [](const Bytes& s) { return riff({chunk("fmt ", mpeg_fmt(0x55, false)), chunk("data", s)}); }},
    {"RiffWaveWithChunksBehind",
     [](const Bytes& s) {
         return riff({chunk("fmt ", mpeg_fmt(0x55, true)), chunk("data", s), chunk("junk", fixture_mp3("mpeg1_44100_mono_32.mp3"))});
     }},
    {"Id3v2LargerThanTheFile",
     [](const Bytes& s) {
         Bytes file;
         file.reserve(10 + s.size());
         append(file, oversized_id3v2_header());
         append(file, s);
         return file;
     }},
};

struct WrappedInput : ScratchTest, ::testing::WithParamInterface<WrappedCase> {};

TEST_P(WrappedInput, ConvertsToTheBareStreamsSamples) {
    const Bytes bare = fixture_mp3(FIXTURE);
    write_file(dir / "bare.mp3", bare);
    write_file(dir / "wrapped.in", GetParam().wrap(bare));
    for (const char* cores : {"1", "4"}) {
        SCOPED_TRACE(std::string("-j ") + cores);
        ASSERT_EQ(run({"-q", "-j", cores, "--raw", "bare.mp3", "bare.raw"}).exit_code, 0);
        const RunResult wrapped = run({"-q", "-j", cores, "--raw", "wrapped.in", "wrapped.raw"});
        ASSERT_EQ(wrapped.exit_code, 0) << wrapped.err;
        EXPECT_EQ(read_file(dir / "wrapped.raw"), read_file(dir / "bare.raw"));
    }
}

// --info describes what the conversion decodes: the bare stream, not the
// bytes around it (before, the chunks behind a RIFF file's data were
// counted in, and the oversized tag hid every frame).
TEST_P(WrappedInput, InfoDescribesTheBareStream) {
    const Bytes bare = fixture_mp3(FIXTURE);
    write_file(dir / "bare.mp3", bare);
    write_file(dir / "wrapped.in", GetParam().wrap(bare));
    for (const std::vector<std::string>& mode : {std::vector<std::string>{"--info"}, {"--info", "--json"}}) {
        SCOPED_TRACE(mode.back());
        // The block of `input`, its name left out.
        auto described = [&](const std::string& input) {
            std::vector<std::string> args = mode;
            args.push_back(input);
            const RunResult r = run(args);
            EXPECT_EQ(r.exit_code, 0) << r.err;
            std::string block = r.out;
            const size_t name = block.find(input);
            if (name != std::string::npos) block.erase(name, input.size());
            return block;
        };
        EXPECT_EQ(described("wrapped.in"), described("bare.mp3"));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, WrappedInput, ::testing::ValuesIn(WRAPPED_CASES),
                         [](const ::testing::TestParamInfo<WrappedCase>& info) { return std::string(info.param.name); });

}  // namespace
