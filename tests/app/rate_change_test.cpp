// The warning when the sampling frequency changes (the reader finds the
// change and its time: tests/reader/reader_layout_test.cpp).
#include "app/rate_change.hpp"

#include <gtest/gtest.h>

namespace {

// Checks the exact text of the two messages built from a RateChange: the warning where nothing is
// resampled, and the note where the later part is brought to the output rate, with the time shown
// to two decimals.
TEST(RateChangeWarning, NamesTheFileTheRatesTheTimeAndTheDeclaredRate) {
    const RateChange change{44100, 48000, 12.0449, 0};
    EXPECT_EQ(rate_change_warning("song.mp3", change, 44100),
              "mp3towav: warning: song.mp3: the sampling frequency changes from 44100 Hz to 48000 Hz at 12.04 s; "
              "the WAV declares 44100 Hz");
    // A declared rate of 0 leaves out the clause about the WAV.
    EXPECT_EQ(rate_change_warning("song.mp3", change, 0),
              "mp3towav: warning: song.mp3: the sampling frequency changes from 44100 Hz to 48000 Hz at 12.04 s");
}

TEST(RateChangeNote, NamesTheFileTheRatesTheTimeAndTheOutputRate) {
    const RateChange change{44100, 48000, 12.0449, 16000};
    EXPECT_EQ(rate_change_note("song.mp3", change),
              "mp3towav: note: song.mp3: the sampling frequency changes from 44100 Hz to 48000 Hz at 12.04 s; "
              "that part is resampled to 16000 Hz");
}

}  // namespace
