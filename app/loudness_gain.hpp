// --normalize's rule: the gain that brings a stream's integrated loudness
// to the target, lowered where the true peak would pass -1 dBTP, within
// the reader's range of gains; and how measured loudness is printed.
#pragma once

#include <string>

#include "decoder/mp3decoder.h"

// The highest true peak a normalised stream may reach.
constexpr double TRUE_PEAK_CEILING_DBTP = -1.0;

struct NormalizingGain {
    double gain_db = 0;
    double wanted_db = 0;        // the gain that reaches the target, before any limit
    bool peak_limited = false;   // lowered so that the true peak stays at the ceiling
    bool range_limited = false;  // cut to the reader's range (MP3_GAIN_MAX_DB)
    bool silent = false;         // nothing above the gate: no gain
};

// gain = min(target - integrated, ceiling - true peak), within
// -MP3_GAIN_MAX_DB .. MP3_GAIN_MAX_DB; 0 for a stream without loudness.
NormalizingGain normalizing_gain(double target_lufs, const MP3Loudness& measured);

// The note a limited or silent normalisation gets; empty when none.
std::string normalizing_note(const std::string& input_name, double target_lufs, const MP3Loudness& measured,
                             const NormalizingGain& gain);

// --info's line: "loudness: -16.7 LUFS integrated, range 1.1 LU, true peak -2.1 dBTP".
std::string loudness_line(const MP3Loudness& loudness);
