// The status line's text and when it is drawn.
#include "app/progress.hpp"

#include <gtest/gtest.h>

namespace {

struct LineCase {
    ProgressFigures figures;
    const char* line;
};

TEST(ProgressLine, ShowsFilesAudioTimeAndSpeed) {
    // Tenths of a second are cut, not rounded, so 59.99 gives 0:59.9 and never 0:60.0. The speed
    // is rounded: 151.45 / 2.0 gives 76x. Zero elapsed time gives 0x, and an hour stays in
    // minutes.
    const LineCase cases[] = {
        {{0, 1, 0.0, 1.5}, "0/1 files, 0:00.0 of audio, 0x real time"},
        {{3, 10, 151.45, 2.0}, "3/10 files, 2:31.4 of audio, 76x real time"},
        {{120, 120, 3600.0, 5.0}, "120/120 files, 60:00.0 of audio, 720x real time"},
        {{1, 2, 59.99, 0.0}, "1/2 files, 0:59.9 of audio, 0x real time"},
    };
    for (const LineCase& c : cases) EXPECT_EQ(format_progress_line(c.figures), c.line);
}

struct DueCase {
    double elapsed;
    // -1 while no line has been drawn yet; then the delay alone decides.
    double since_drawn;
    bool due;
};

TEST(ProgressLine, DrawnAfterTheFirstSecondAtMostFourTimesASecond) {
    // The last case has waited past the interval but is still inside the initial delay, so both
    // conditions must hold.
    const DueCase cases[] = {
        {0.5, -1, false}, {PROGRESS_DELAY_SECONDS, -1, true}, {3.0, -1, true},
        {3.0, 0.1, false}, {3.0, PROGRESS_INTERVAL_SECONDS, true}, {0.9, 2.0, false},
    };
    for (const DueCase& c : cases) {
        EXPECT_EQ(progress_due({1, 4, 10.0, c.elapsed}, c.since_drawn), c.due) << c.elapsed << " " << c.since_drawn;
    }
}

}  // namespace

namespace {

// With a known total (the batch's input bytes) the line leads with the
// percentage and ends with the time left at the pace so far, once an input
// is done to reckon it from.
TEST(ProgressLine, ShowsPercentAndTimeLeftOfAKnownTotal) {
    const LineCase cases[] = {
        {{0, 4, 0.0, 1.5, 1000, 0}, "0%, 0/4 files, 0:00.0 of audio, 0x real time"},
        {{1, 4, 60.0, 2.0, 1000, 250}, "25%, 1/4 files, 1:00.0 of audio, 30x real time, 0:06 left"},
        {{3, 4, 600.0, 90.0, 3000, 1000}, "33%, 3/4 files, 10:00.0 of audio, 7x real time, 3:00 left"},
        {{4, 4, 80.0, 8.0, 1000, 1000}, "100%, 4/4 files, 1:20.0 of audio, 10x real time"},
    };
    for (const LineCase& c : cases) EXPECT_EQ(format_progress_line(c.figures), c.line);
}

}  // namespace
