// Decodes the conformance streams, the fixtures and the bundled sample once
// with every vector target this machine supports, the portable fallback
// included, and requires the same bytes from each: the kernels only ever
// vectorise independent sums, so no target may round differently.
#include <hwy/targets.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "tests/support/decode_driver.hpp"
#include "tests/support/fixtures.hpp"

namespace {

namespace fs = std::filesystem;

struct NamedStream {
    std::string name;
    std::vector<unsigned char> bytes;
};

std::vector<NamedStream> streams_to_compare() {
    std::vector<NamedStream> streams;
    streams.push_back({"sounds/music.mp3", read_file_bytes(MP3_SOURCE_DIR "/sounds/music.mp3")});
    for (const FixtureRecord& f : layer3_fixtures()) {
        streams.push_back({f.file, read_file_bytes(fixture_path(f.file))});
    }
    if (fs::is_directory(MP3_CONFORMANCE_DIR)) {
        for (const auto& entry : fs::directory_iterator(MP3_CONFORMANCE_DIR)) {
            if (entry.path().extension() == ".bit") {
                streams.push_back({entry.path().filename().string(), read_file_bytes(entry.path().string())});
            }
        }
    }
    return streams;
}

// Restores the machine's own targets whatever the test's outcome.
class SimdTargets : public ::testing::Test {
protected:
    void TearDown() override { hwy::SetSupportedTargetsForTest(0); }
};

TEST_F(SimdTargets, EveryTargetDecodesTheSameBytes) {
    const std::vector<int64_t> targets = hwy::SupportedAndGeneratedTargets();
    ASSERT_GE(targets.size(), 2u) << "a vector target and the portable fallback";
    EXPECT_NE(targets.back() & (HWY_SCALAR | HWY_EMU128), 0) << "the last target is the portable fallback";
    const std::vector<NamedStream> streams = streams_to_compare();
    ASSERT_GT(streams.size(), 10u);

    std::vector<std::vector<unsigned char>> first_outputs;
    std::set<size_t> chosen_indices;
    for (int64_t target : targets) {
        SCOPED_TRACE(hwy::TargetName(target));
        hwy::SetSupportedTargetsForTest(target);
        ::testing::internal::CaptureStderr();
        for (size_t i = 0; i < streams.size(); ++i) {
            const std::vector<unsigned char> pcm = decode_whole(streams[i].bytes).pcm;
            if (first_outputs.size() == i) {
                first_outputs.push_back(pcm);
                EXPECT_FALSE(pcm.empty() && streams[i].name == "sounds/music.mp3");
            } else {
                EXPECT_TRUE(pcm == first_outputs[i]) << streams[i].name << " differs from "
                                                     << hwy::TargetName(targets.front());
            }
        }
        ::testing::internal::GetCapturedStderr();
        // The dispatch chose again: every target has its own table entry.
        chosen_indices.insert(hwy::GetChosenTarget().GetIndex());
    }
    EXPECT_EQ(chosen_indices.size(), targets.size());
}

}  // namespace
