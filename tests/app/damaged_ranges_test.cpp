// The converter on damaged streams of several seconds, cut into ranges of
// a second on four cores, and with --start: the output is byte for byte
// the single core's, and a start gives the single core's output from
// there. Each range seeks into the damaged stream as any seek does, so this
// holds only where a seek takes the frames the decode from the start takes.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "fuzz/conversion_checks.hpp"
#include "tests/app/converter_run.hpp"
#include "tests/support/damaged_streams.hpp"
#include "tests/support/joined_streams.hpp"

namespace {

// Fixtures whose copies end to end last four seconds or so.
const FixturePart LONG_PARTS[] = {
    {"free_48000_stereo.mp3", 43},
    {"layer1_48000_stereo_free192.mp1", 30},
    {"mpeg1_44100_stereo_128.mp3", 39},
};
constexpr int COPIES = 4;
// Starts every this many milliseconds, which meets frames of every layer at
// many places.
constexpr long long START_STEP_MS = 37;

std::vector<NamedStream> damaged_long_streams() {
    std::vector<NamedStream> streams;
    for (const FixturePart& part : LONG_PARTS) {
        for (const Damage& damage : DAMAGES) {
            Bytes stream = joined_frames({part}, COPIES);
            damage.apply(stream);
            streams.push_back({std::string(part.file) + " " + damage.name, std::move(stream)});
        }
    }
    streams.push_back({"layer III, I, III", joined_frames({{"mpeg1_48000_stereo_128.mp3", 40},
                                                           {"layer1_48000_joint16_416.mp1", 30},
                                                           {"mpeg1_48000_stereo_128.mp3", 40}},
                                                          2)});
    const Bytes kept = read_file(fs::path(MP3_SOURCE_DIR) / "fuzz/regression/conversion/ranges-take-other-frames");
    if (kept.size() > SETTINGS_BYTES) {
        streams.push_back({"ranges take other frames", Bytes(kept.begin() + long(SETTINGS_BYTES), kept.end())});
    }
    return streams;
}

// The raw 16-bit PCM the converter writes for `stream` on `cores` cores,
// ranges of a second, from `start` seconds on (none: the whole stream).
Bytes converted(const Bytes& stream, int cores, std::optional<TimeValue> start = std::nullopt) {
    FuzzConversion conversion;
    conversion.settings.raw = true;
    conversion.settings.quiet = true;
    conversion.settings.range_seconds = 1;
    conversion.settings.start = start;
    conversion.cores = cores;
    conversion.stream = stream.data();
    conversion.stream_size = stream.size();
    const std::optional<ConversionRun> run = run_conversion(conversion);
    if (!run || conversion_failed(run->result)) return {};
    return run->output;
}

struct DamagedRanges : ::testing::TestWithParam<NamedStream> {};

TEST_P(DamagedRanges, FourCoresAndStartsGiveTheSingleCoresOutput) {
    const Bytes& stream = GetParam().bytes;
    const Bytes whole = converted(stream, 1);
    ASSERT_FALSE(whole.empty());
    EXPECT_TRUE(converted(stream, 4) == whole);
    MP3Info info{};
    MP3Reader* reader = nullptr;
    ASSERT_EQ(openMemoryMP3(&reader, stream.data(), stream.size(), nullptr), 0);
    ASSERT_EQ(infoMP3(reader, &info), 0);
    closeMP3(reader);
    const long long frame_bytes = 2LL * info.channels;
    const long long total = (long long)whole.size() / frame_bytes;
    int differing = 0;
    for (long long milliseconds = START_STEP_MS; milliseconds * info.sample_rate / 1000 < total;
         milliseconds += START_STEP_MS) {
        const TimeValue start{milliseconds / 1000, milliseconds % 1000 * 1000000};
        const long long first = time_to_samples(start, info.sample_rate);
        const Bytes expected(whole.begin() + first * frame_bytes, whole.end());
        // Four cores at every third start: the ranges behind it start at
        // whole seconds as without a start.
        const int cores = milliseconds % (3 * START_STEP_MS) == 0 ? 4 : 1;
        if (converted(stream, cores, start) != expected && ++differing <= 3) {
            ADD_FAILURE() << "--start " << milliseconds << " ms on " << cores << " core(s)";
        }
    }
    EXPECT_EQ(differing, 0);
}

INSTANTIATE_TEST_SUITE_P(Streams, DamagedRanges, ::testing::ValuesIn(damaged_long_streams()), named_stream_test_name);

}  // namespace
