// Time ranges of the converter: --start and --length as the user writes them
// ([[HH:]MM:]SS[.fraction]), the slice of samples they select once the
// stream's sampling frequency is known, and playing times as text.
#pragma once

#include <optional>
#include <string>

// A point or span of time, exact to the nanosecond, so that a position
// rounds to the same sample at every sampling frequency.
struct TimeValue {
    long long seconds = 0;
    long long nanoseconds = 0;   // below 1e9
};

// Reads [[HH:]MM:]SS[.fraction]: whole fields of digits, the fraction only
// on the seconds; with minutes the seconds are below 60, with hours the
// minutes too. Empty for anything else (a sign, an empty field, letters).
std::optional<TimeValue> parse_time(const std::string& text);

// The sample nearest to `time` at `sample_rate` Hz.
long long time_to_samples(const TimeValue& time, int sample_rate);

// The samples per channel a conversion outputs, as positions in the
// decoder's output (counted as decodeMP3 yields them, after gapless
// trimming): from `first` up to, not including, `end`.
struct SampleWindow {
    long long first = 0;
    long long end = -1;          // -1: up to the stream's end
};

SampleWindow sample_window(const std::optional<TimeValue>& start, const std::optional<TimeValue>& length,
                           int sample_rate);

bool window_ended(const SampleWindow& window, long long position);

// Of `count` samples per channel that begin at `position`, the first kept
// (relative to `position`) and how many are kept.
struct KeptSamples {
    long long skip;
    long long count;
};

KeptSamples kept_samples(const SampleWindow& window, long long position, long long count);

// "M:SS.mmm", or "H:MM:SS.mmm" from an hour on, rounded to the millisecond.
std::string clock_time(long long samples, int sample_rate);
