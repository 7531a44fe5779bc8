// Seeks into damaged streams: cuts, zeroed runs, junk, splices and bit
// flips in fixtures of every layer, free format among them, streams whose
// layer changes and headers with a reserved emphasis. At every target the
// samples a seek gives are those of the read from the start there: the
// walk that placed the index's entries and the decode from the start take
// the same frames, and the seek starts from state that equals theirs.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/reader/reader_hosts.hpp"
#include "tests/support/damaged_streams.hpp"
#include "tests/support/joined_streams.hpp"

namespace {

// Samples compared behind each target: more than two frames of any layer,
// so that a frame taken or lost at the wrong place shows.
constexpr long long READ_AFTER_SEEK = 3000;
// Targets every this many samples, which meets every frame of every layer
// at several places.
constexpr long long TARGET_STEP = 97;

const char* const DAMAGED_FIXTURES[] = {
    "free_48000_stereo.mp3",         "free_32000_mono.mp3",          "layer1_48000_stereo_free192.mp1",
    "layer2_48000_stereo_free192_crc.mp2", "mpeg1_44100_stereo_128.mp3", "mpeg2_22050_stereo_64.mp3",
    "layer2_44100_stereo_256_crc.mp2", "layer1_44100_stereo_416.mp1",
};

std::vector<NamedStream> damaged_streams() {
    std::vector<NamedStream> streams;
    for (const char* file : DAMAGED_FIXTURES) {
        for (const Damage& damage : DAMAGES) {
            Bytes stream = fixture_mp3(file);
            damage.apply(stream);
            streams.push_back({std::string(file) + " " + damage.name, std::move(stream)});
        }
    }
    // A Layer III stream behind Layer I frames: its IMDCT overlap must not
    // come from the Layer III frames in front of them.
    streams.push_back({"layer III, I, III", joined_frames({{"mpeg1_48000_stereo_128.mp3", 12},
                                                           {"layer1_48000_joint16_416.mp1", 9},
                                                           {"mpeg1_48000_stereo_128.mp3", 12}})});
    streams.push_back({"reserved emphasis, layer III", with_reserved_emphasis("mpeg1_44100_stereo_128.mp3")});
    streams.push_back({"reserved emphasis, layer II", with_reserved_emphasis("layer2_48000_stereo_192.mp2")});
    // Free-format streams back to back, and the same with bytes cut out of
    // the second one's run.
    Bytes joined = joined_frames({{"free_48000_stereo.mp3", 43}, {"free_48000_mono.mp3", 43}});
    streams.push_back({"free format joined", joined});
    cut(joined, 0.7, 250);
    streams.push_back({"free format joined, cut", joined});
    // The fuzz input that showed ranges taking other frames, behind its settings.
    const Bytes kept = read_file(fs::path(MP3_SOURCE_DIR) / "fuzz/regression/conversion/ranges-take-other-frames");
    if (kept.size() > 12) streams.push_back({"ranges take other frames", Bytes(kept.begin() + 12, kept.end())});
    return streams;
}

// Seeks every TARGET_STEP samples through a reader from memory, each read
// compared with the read from the start.
void expect_every_target_gives_the_read_from_the_start(const Bytes& stream, const fs::path& dir) {
    MP3ReaderOptions options{};
    options.gapless = MP3_GAPLESS_OFF;
    const auto hosted = open_hosted(Host::memory, stream, dir / "unused.mp3", &options);
    ASSERT_EQ(hosted->opened, 0);
    const long long frame_bytes = frame_bytes_of(hosted->reader, options.sample_format);
    const Bytes whole = read_to_end(hosted->reader, frame_bytes);
    const long long total = (long long)whole.size() / frame_bytes;
    ASSERT_GT(total, 0);
    MP3Info info{};
    ASSERT_EQ(infoMP3(hosted->reader, &info), 0);
    EXPECT_EQ(info.samples, total);
    int differing = 0;
    for (long long target = 0; target <= total + TARGET_STEP; target += TARGET_STEP) {
        ASSERT_EQ(seekSampleMP3(hosted->reader, target), 0);
        const long long at = std::min(target, total);
        const long long expected = std::min(READ_AFTER_SEEK, total - at);
        Bytes read(size_t(READ_AFTER_SEEK * frame_bytes));
        const long long count = readMP3(hosted->reader, read.data(), READ_AFTER_SEEK);
        read.resize(size_t(std::max(count, 0LL) * frame_bytes));
        const bool same = count == expected && std::equal(read.begin(), read.end(), whole.begin() + at * frame_bytes);
        if (!same && ++differing <= 3) ADD_FAILURE() << "seek to " << target << " of " << total << ": " << count << " samples read";
    }
    EXPECT_EQ(differing, 0);
}

struct DamagedSeeks : ScratchTest, ::testing::WithParamInterface<NamedStream> {};

TEST_P(DamagedSeeks, EveryTargetGivesTheReadFromTheStart) {
    expect_every_target_gives_the_read_from_the_start(GetParam().bytes, dir);
}

INSTANTIATE_TEST_SUITE_P(Streams, DamagedSeeks, ::testing::ValuesIn(damaged_streams()), named_stream_test_name);

// The ISO stream whose main data follow on from each other, with whole
// frames cut out where the frame behind the cut begins behind a gap and is
// concealed for it: that judgement rests on the frames in front, which a
// seek reads too.
TEST_F(ScratchTest, SeeksBehindWholeFrameCutsGiveTheReadFromTheStart) {
    const fs::path compliance = fs::path(MP3_CONFORMANCE_DIR) / "l3-compl.bit";
    if (!fs::exists(compliance)) GTEST_SKIP() << compliance << " not found";
    const Bytes clean = read_file(compliance);
    // Its frames are 192 bytes long (64 kbit/s at 48 kHz, no padding).
    constexpr long FRAME = 192;
    for (const auto& [first, count] : {std::pair<long, long>{64, 2}, {113, 2}, {148, 1}}) {
        SCOPED_TRACE(std::to_string(count) + " frames cut from frame " + std::to_string(first));
        Bytes cut = clean;
        cut.erase(cut.begin() + first * FRAME, cut.begin() + (first + count) * FRAME);
        expect_every_target_gives_the_read_from_the_start(cut, dir);
    }
}

}  // namespace
