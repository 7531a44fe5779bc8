/*
 * Derives one gain from a measured loudness and true peak, and words the result. normalizing_gain
 * records which limits applied, and normalizing_note chooses its text by those flags, so it must
 * get the same target and measurement.
 */
#include "app/loudness_gain.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

NormalizingGain normalizing_gain(double target_lufs, const MP3Loudness& measured) {
    NormalizingGain gain;
    // The gain stays at its default of 0, and no arithmetic is done on a non-finite loudness.
    if (!std::isfinite(measured.integrated_lufs)) {
        gain.silent = true;
        return gain;
    }
    gain.wanted_db = target_lufs - measured.integrated_lufs;
    // Target -14, loudness -20 and peak -3 want +6 dB but leave 2 dB of room, so +2 dB goes on to
    // the clamp.
    const double peak_room = TRUE_PEAK_CEILING_DBTP - measured.true_peak_dbtp;
    gain.peak_limited = peak_room < gain.wanted_db;
    const double limited = std::min(gain.wanted_db, peak_room);
    gain.gain_db = std::clamp(limited, -MP3_GAIN_MAX_DB, MP3_GAIN_MAX_DB);
    // Exact comparison works here because clamp returns a value within the range unchanged.
    gain.range_limited = gain.gain_db != limited;
    return gain;
}

std::string normalizing_note(const std::string& input_name, double target_lufs, const MP3Loudness& measured,
                             const NormalizingGain& gain) {
    char text[300];
    const std::string lead = "mp3towav: note: " + input_name + ": ";
    if (gain.silent) return lead + "no loudness to measure (silent below the -70 LUFS gate): converted without gain";
    // Tested before peak_limited, as both flags can be set; the range then decided the final gain.
    if (gain.range_limited) {
        std::snprintf(text, sizeof text, "%+.2f dB is the largest gain (%.2f LUFS would take %+.2f dB)",
                      gain.gain_db, target_lufs, gain.wanted_db);
        return lead + text;
    }
    if (!gain.peak_limited) return {};
    std::snprintf(text, sizeof text,
                  "the gain is lowered from %+.2f dB to %+.2f dB so that the true peak (%.2f dBTP) stays at "
                  "%.0f dBTP: %.2f LUFS instead of %.2f",
                  gain.wanted_db, gain.gain_db, measured.true_peak_dbtp, TRUE_PEAK_CEILING_DBTP,
                  measured.integrated_lufs + gain.gain_db, target_lufs);
    return lead + text;
}

namespace {

std::string figure(double value, const char* unit) {
    // The same test as in normalizing_gain, so a stream found silent there shows -inf LUFS here.
    if (!std::isfinite(value)) return std::string("-inf ") + unit;
    char text[64];
    std::snprintf(text, sizeof text, "%.1f %s", value, unit);
    return text;
}

}  // namespace

std::string loudness_line(const MP3Loudness& loudness) {
    return "  loudness: " + figure(loudness.integrated_lufs, "LUFS") + " integrated, range " +
           figure(loudness.range_lu, "LU") + ", true peak " + figure(loudness.true_peak_dbtp, "dBTP");
}
