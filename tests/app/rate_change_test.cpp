// Following the sampling frequency from frame to frame, and the warning
// when it changes.
#include "app/rate_change.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Frame {
    int rate;
    long long samples;
};

struct Change {
    size_t frame;   // index of the frame at the new rate
    int from;
    int to;
    double at_seconds;
};

std::vector<Change> changes_of(const std::vector<Frame>& frames) {
    RateTrack track;
    std::vector<Change> changes;
    for (size_t i = 0; i < frames.size(); ++i) {
        if (const auto change = follow_frame_rate(track, frames[i].rate, frames[i].samples))
            changes.push_back({i, change->from, change->to, change->at_seconds});
    }
    return changes;
}

TEST(FollowFrameRate, ReportsEveryChangeWithThePlayingTimeBeforeIt) {
    // Three MPEG-1 frames at 44.1 kHz, two at 48 kHz, the first of them
    // trimmed to 576 samples, and back to 44.1 kHz.
    const std::vector<Change> changes =
        changes_of({{44100, 1152}, {44100, 1152}, {44100, 1152}, {48000, 576}, {48000, 1152}, {44100, 1152}});
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[0].frame, 3u);
    EXPECT_EQ(changes[0].from, 44100);
    EXPECT_EQ(changes[0].to, 48000);
    EXPECT_DOUBLE_EQ(changes[0].at_seconds, 3 * 1152 / 44100.0);
    EXPECT_EQ(changes[1].frame, 5u);
    EXPECT_EQ(changes[1].from, 48000);
    EXPECT_EQ(changes[1].to, 44100);
    EXPECT_DOUBLE_EQ(changes[1].at_seconds, 3 * 1152 / 44100.0 + (576 + 1152) / 48000.0);
}

TEST(FollowFrameRate, StaysQuietWhileTheRateHolds) {
    EXPECT_TRUE(changes_of({{22050, 576}, {22050, 576}, {22050, 0}, {22050, 576}}).empty());
    EXPECT_TRUE(changes_of({}).empty());
}

TEST(RateChangeWarning, NamesTheFileTheRatesTheTimeAndTheDeclaredRate) {
    const RateChange change{44100, 48000, 12.0449};
    EXPECT_EQ(rate_change_warning("song.mp3", change, 44100),
              "mp3towav: warning: song.mp3: the sampling frequency changes from 44100 Hz to 48000 Hz at 12.04 s; "
              "the WAV declares 44100 Hz");
    EXPECT_EQ(rate_change_warning("song.mp3", change, 0),
              "mp3towav: warning: song.mp3: the sampling frequency changes from 44100 Hz to 48000 Hz at 12.04 s");
}

}  // namespace
