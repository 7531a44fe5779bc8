// --normalize's rule: gain = min(target - integrated, -1 dBTP - true peak),
// within the reader's -60..+60 dB; no gain for a stream without loudness.
#include "app/loudness_gain.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Feeds made-up loudness figures to normalizing_gain and checks the gain, its three flags and
// whether normalizing_note has anything to say. A second test pins the wording and rounding of
// loudness_line. No audio is decoded or measured.
struct GainCase {
    const char* name;
    double target, integrated, true_peak;
    double gain;
    bool peak_limited, range_limited, silent;
};

// PeakLimited: the target asks for 4 dB, the peak leaves -1 + 3 = 2, so 2 wins; when both are 4,
// nothing counts as limited. PeakLimitedThenRange shows the order: 65 is first lowered to 61 by
// the peak, then to 60 by the range, and both flags are set.
const GainCase GAIN_CASES[] = {
    {"Raised", -23, -30, -12, 7, false, false, false},
    {"Lowered", -23, -14, -0.5, -9, false, false, false},
    {"PeakExactlyAtTheCeiling", -16, -20, -5, 4, false, false, false},
    {"PeakLimited", -16, -20, -3, 2, true, false, false},
    {"PeakAlreadyAbove", -23, -23, 0.5, -1.5, true, false, false},
    {"RangeUp", 0, -75, -80, 60, false, true, false},
    {"PeakLimitedThenRange", -10, -75, -62, 60, true, true, false},
    {"RangeDown", -70, 5, 6, -60, false, true, false},
    {"Silent", -23, -HUGE_VAL, -HUGE_VAL, 0, false, false, true},
};

TEST(NormalizingGain, FollowsTheRule) {
    for (const GainCase& c : GAIN_CASES) {
        SCOPED_TRACE(c.name);
        MP3Loudness measured{};
        measured.integrated_lufs = c.integrated;
        measured.true_peak_dbtp = c.true_peak;
        const NormalizingGain gain = normalizing_gain(c.target, measured);
        EXPECT_NEAR(gain.gain_db, c.gain, 1e-12);
        EXPECT_EQ(gain.peak_limited, c.peak_limited);
        EXPECT_EQ(gain.range_limited, c.range_limited);
        EXPECT_EQ(gain.silent, c.silent);
        const std::string note = normalizing_note("in.mp3", c.target, measured, gain);
        // A note appears exactly when at least one flag is set; an ordinary gain stays without
        // one.
        EXPECT_EQ(note.empty(), !(c.peak_limited || c.range_limited || c.silent)) << note;
    }
}

TEST(NormalizingGain, TheInfoLineNamesEveryFigure) {
    MP3Loudness measured{};
    measured.integrated_lufs = -16.74;
    measured.range_lu = 1.1;
    measured.true_peak_dbtp = -2.08;
    EXPECT_EQ(loudness_line(measured), "  loudness: -16.7 LUFS integrated, range 1.1 LU, true peak -2.1 dBTP");
    // Minus infinity stands for silence and has to print as "-inf", while the range stays a finite
    // 0.0.
    measured.integrated_lufs = -HUGE_VAL;
    measured.true_peak_dbtp = -HUGE_VAL;
    measured.range_lu = 0;
    EXPECT_EQ(loudness_line(measured), "  loudness: -inf LUFS integrated, range 0.0 LU, true peak -inf dBTP");
}

}  // namespace
