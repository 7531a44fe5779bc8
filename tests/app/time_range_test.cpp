// TIME as --start and --length take it, its nearest sample, the window of
// samples a conversion keeps and playing times as text.
#include <gtest/gtest.h>

#include <string>

#include "app/time_range.hpp"
#include "tests/app/converter_run.hpp"

namespace {

// The expected time is split into whole seconds and nanoseconds, both integers, so the checks
// compare exactly and no floating-point tolerance is needed.
struct ValidTimeCase : NamedCase {
    const char* text;
    long long seconds;
    long long nanoseconds;
};

// Each colon multiplies what stands before it by 60: 1:02:03.25 is 3600 + 120 + 3 = 3723 s, and
// its .25 becomes 250000000 ns. The leading field may pass 59, so 90:00 is 5400 s. Digits behind
// the ninth decimal place are accepted but do not show in the nanoseconds.
const ValidTimeCase VALID_TIMES[] = {
    {"Seconds", "5", 5, 0},
    {"SecondsAndFraction", "1.5", 1, 500000000},
    {"MinutesAndSeconds", "01:02", 62, 0},
    {"HoursMinutesSecondsAndFraction", "1:02:03.25", 3723, 250000000},
    {"LessThanASample", "0.000022", 0, 22000},
    {"MinutesBeyondAnHourWithoutHours", "90:00", 5400, 0},
    {"FractionBeyondNanoseconds", "0.1234567891", 0, 123456789},
};

struct ValidTime : ::testing::TestWithParam<ValidTimeCase> {};

TEST_P(ValidTime, IsReadExactly) {
    const ValidTimeCase& c = GetParam();
    const auto time = parse_time(c.text);
    ASSERT_TRUE(time.has_value()) << c.text;
    EXPECT_EQ(time->seconds, c.seconds) << c.text;
    EXPECT_EQ(time->nanoseconds, c.nanoseconds) << c.text;
}

INSTANTIATE_TEST_SUITE_P(TimeRange, ValidTime, ::testing::ValuesIn(VALID_TIMES), CaseName());

struct InvalidTimeCase : NamedCase {
    const char* text;
};

// A field behind a colon must stay below 60, only the last field may have a fraction, and a dot
// needs digits on both sides. Ten digits in one field are refused even though the number would fit
// the 64-bit seconds.
const InvalidTimeCase INVALID_TIMES[] = {
    {"Empty", ""},
    {"Negative", "-1"},
    {"SixtySecondsAfterMinutes", "1:60"},
    {"SixtyMinutesAfterHours", "1:60:00"},
    {"Letter", "a"},
    {"EmptyField", "1::2"},
    {"TwoDots", "1.2.3"},
    {"FractionOnMinutes", "1.5:00"},
    {"FourFields", "1:00:00:00"},
    {"DotWithoutDigits", "5."},
    {"NoSecondsBeforeTheDot", ".5"},
    {"Space", "1 :00"},
    {"TooManyDigits", "1234567890"},
};

struct InvalidTime : ::testing::TestWithParam<InvalidTimeCase> {};

TEST_P(InvalidTime, IsRefused) { EXPECT_FALSE(parse_time(GetParam().text).has_value()) << GetParam().text; }

INSTANTIATE_TEST_SUITE_P(TimeRange, InvalidTime, ::testing::ValuesIn(INVALID_TIMES), CaseName());

TEST(TimeToSamples, RoundsToTheNearestSample) {
    struct Case {
        const char* text;
        int rate;
        long long samples;
    };
    // The products are whole numbers, so a tie can be met exactly: 62500 ns x 8000 Hz is
    // 500000000, just half of the 1000000000 that make one sample, and it counts as 1.
    const Case cases[] = {
        {"0.000022", 44100, 1},        // 0.9702 samples
        {"0.000022", 22050, 0},        // 0.4851
        {"1.5", 44100, 66150},
        {"1:02:03.25", 48000, 178716000},
        {"0.0000625", 8000, 1},        // exactly half a sample: away from zero
        {"0.00003125", 16000, 1},      // likewise
        {"0.00002", 24000, 0},         // 0.48
    };
    for (const Case& c : cases) {
        const auto time = parse_time(c.text);
        ASSERT_TRUE(time.has_value()) << c.text;
        EXPECT_EQ(time_to_samples(*time, c.rate), c.samples) << c.text << " at " << c.rate << " Hz";
    }
}

TEST(SampleWindow, StartsAtTheStartAndHoldsTheLength) {
    const TimeValue start{1, 0};
    const TimeValue length{0, 500000000};
    const SampleWindow both = sample_window(start, length, 32000);
    EXPECT_EQ(both.first, 32000);
    EXPECT_EQ(both.end, 48000);
    const SampleWindow start_only = sample_window(start, std::nullopt, 32000);
    EXPECT_EQ(start_only.first, 32000);
    EXPECT_FALSE(window_ended(start_only, 1LL << 40)) << "without a length the window runs to the stream's end";
    const SampleWindow length_only = sample_window(std::nullopt, length, 32000);
    EXPECT_EQ(length_only.first, 0);
    EXPECT_EQ(length_only.end, 16000);
    // Sample 15999 is the last one kept. Position 16000 equals the end, so nothing from there on
    // can be needed.
    EXPECT_FALSE(window_ended(length_only, 15999));
    EXPECT_TRUE(window_ended(length_only, 16000));
}

TEST(KeptSamples, AreTheFramesPartInsideTheWindow) {
    const SampleWindow window{1000, 3000};
    struct Case {
        long long position;
        long long count;
        KeptSamples kept;
    };
    // The skip is the window's start minus the frame's position, and the count runs to whichever
    // ends first, frame or window. The frame at 576 skips 1000 - 576 = 424 and keeps 1152 - 424 =
    // 728; the one at 2304 keeps 3000 - 2304 = 696. When nothing is kept, the skip is 0 too.
    const Case cases[] = {
        {0, 576, {0, 0}},           // wholly in front of the start
        {0, 1000, {0, 0}},          // ends right at the start
        {576, 1152, {424, 728}},    // holds the start
        {1152, 1152, {0, 1152}},    // inside
        {2304, 1152, {0, 696}},     // holds the end
        {3000, 1152, {0, 0}},       // behind the end
        {0, 4608, {1000, 2000}},    // holds the whole window
    };
    for (const Case& c : cases) {
        const KeptSamples kept = kept_samples(window, c.position, c.count);
        EXPECT_EQ(kept.skip, c.kept.skip) << "frame at " << c.position;
        EXPECT_EQ(kept.count, c.kept.count) << "frame at " << c.position;
    }
}

// Rounding to milliseconds has to carry into seconds, minutes and hours: 22 samples short of an
// hour at 44.1 kHz is 0.499 ms short and shows as the full hour. In the last case 47975 / 48 is
// 999.48 ms, and one sample more would round up to the next hour. Its sample count is about
// 1.7e17, so multiplying it by 1000 before splitting off the seconds would overflow 64 bits.
TEST(ClockTime, ShowsMinutesOrHoursToTheMillisecond) {
    EXPECT_EQ(clock_time(0, 44100), "0:00.000");
    EXPECT_EQ(clock_time(662400, 44100), "0:15.020");
    EXPECT_EQ(clock_time(4021248, 44100), "1:31.185");
    EXPECT_EQ(clock_time(48000LL * 3723 + 12, 48000), "1:02:03.000");
    EXPECT_EQ(clock_time(48000LL * 3723 + 24, 48000), "1:02:03.001") << "half a millisecond rounds up";
    EXPECT_EQ(clock_time(44100LL * 3600 - 22, 44100), "1:00:00.000") << "rounds up into the next second";
    // The longest --start the command line takes, at 48 kHz.
    EXPECT_EQ(clock_time(48000LL * (999999999LL * 3600 + 3599) + 47975, 48000), "999999999:59:59.999");
}

}  // namespace
