/*
 * Turns times as a user writes them into positions counted in samples, and sample counts back into
 * clock text, all in integer arithmetic. A parsed time stays independent of the sampling frequency
 * until sample_window receives one and rounds it to a half-open window. Each run of output samples
 * can then be clipped against that window by kept_samples, while window_ended tells when no later
 * position can fall inside it. The functions share no state, so runs may come in any size.
 */
#include "app/time_range.hpp"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Nine digits keep every field's value, and hours of them in seconds times
// any sampling frequency, far inside 64 bits.
constexpr size_t FIELD_DIGITS_MAX = 9;
constexpr long long NANOSECONDS_PER_SECOND = 1000000000;

// Refusing empty and overlong text here means the std::stoll in parse_time cannot throw.
bool all_digits(const std::string& text) {
    return !text.empty() && text.size() <= FIELD_DIGITS_MAX &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Gives one part more than there are separators, so the result is never empty and fields.back() is
// valid even for empty text. "1::2" yields an empty middle part, which all_digits refuses.
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts(1);
    for (char c : text) {
        if (c == separator) {
            parts.emplace_back();
        } else {
            parts.back() += c;
        }
    }
    return parts;
}

// The digits of a fraction as nanoseconds; digits beyond the ninth are
// below what any sampling frequency resolves.
std::optional<long long> fraction_nanoseconds(const std::string& digits) {
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    long long value = 0;
    // Missing digits count as zeros: "5" becomes 500000000, and "25" becomes 250000000.
    for (size_t i = 0; i < 9; ++i) value = value * 10 + (i < digits.size() ? digits[i] - '0' : 0);
    return value;
}

}  // namespace

std::optional<TimeValue> parse_time(const std::string& text) {
    const std::vector<std::string> fields = split(text, ':');
    if (fields.size() > 3) return std::nullopt;
    const size_t dot = fields.back().find('.');
    // Without a dot, npos makes substr take the whole field. A dot in an earlier field stays there
    // and fails all_digits.
    const std::string whole_seconds = fields.back().substr(0, dot);
    TimeValue time;
    if (dot != std::string::npos) {
        const auto fraction = fraction_nanoseconds(fields.back().substr(dot + 1));
        if (!fraction) return std::nullopt;
        time.nanoseconds = *fraction;
    }
    long long seconds = 0;
    for (size_t i = 0; i < fields.size(); ++i) {
        const bool last = i + 1 == fields.size();
        const std::string& field = last ? whole_seconds : fields[i];
        if (!all_digits(field)) return std::nullopt;
        const long long value = std::stoll(field);
        // Every field but the first counts what the field before it does not.
        if (i > 0 && value >= 60) return std::nullopt;
        // "1:02:03.5" runs through 1, 62 and 3723 seconds, with 500000000 nanoseconds kept apart.
        // The first field has no limit of 60, so "90:00" is 5400 seconds.
        seconds = seconds * 60 + value;
    }
    time.seconds = seconds;
    return time;
}

long long time_to_samples(const TimeValue& time, int sample_rate) {
    // Half a second's worth of nanoseconds is added to round to nearest: 1 ms at 44100 Hz is 44.1
    // samples and gives 44. Whole seconds are exact, so only the fraction needs rounding.
    const long long fraction = (time.nanoseconds * sample_rate + NANOSECONDS_PER_SECOND / 2) / NANOSECONDS_PER_SECOND;
    return time.seconds * sample_rate + fraction;
}

SampleWindow sample_window(const std::optional<TimeValue>& start, const std::optional<TimeValue>& length,
                           int sample_rate) {
    SampleWindow window;
    if (start) window.first = time_to_samples(*start, sample_rate);
    // The length is rounded by itself, so the number of samples kept does not depend on the start.
    if (length) window.end = window.first + time_to_samples(*length, sample_rate);
    return window;
}

bool window_ended(const SampleWindow& window, long long position) { return window.end >= 0 && position >= window.end; }

KeptSamples kept_samples(const SampleWindow& window, long long position, long long count) {
    const long long from = std::max(window.first, position);
    const long long to = window.end >= 0 ? std::min(window.end, position + count) : position + count;
    // With a window of 100 to 250, the run of 200 samples at 0 gives {100, 100} and the next at
    // 200 gives {0, 50}. Runs wholly outside give zeros, never a negative count.
    if (to <= from) return {0, 0};
    return {from - position, to - from};
}

std::string clock_time(long long samples, int sample_rate) {
    // Whole seconds first: the samples of the longest --start, times 1000,
    // pass 64 bits.
    const long long milliseconds =
        sample_rate > 0 ? samples / sample_rate * 1000 + (samples % sample_rate * 1000 + sample_rate / 2) / sample_rate
                        : 0;
    // The fields are split from the already rounded milliseconds, so a carry reaches them all:
    // 59.9996 s prints as 1:00.000, not 0:60.000.
    const long long seconds = milliseconds / 1000;
    const long long minutes = seconds / 60;
    const long long hours = minutes / 60;
    char text[48];
    if (hours > 0) {
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld.%03lld", hours, minutes % 60, seconds % 60,
                      milliseconds % 1000);
    } else {
        std::snprintf(text, sizeof text, "%lld:%02lld.%03lld", minutes, seconds % 60, milliseconds % 1000);
    }
    return text;
}
