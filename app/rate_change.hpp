// Changes of the sampling frequency within one stream. A join of two streams
// may change it between two frames, but a WAV header declares one rate for
// the whole file: the library resamples the later parts to the output's
// rate, and the converter notes it; a build without the resampler writes
// every frame as it is and warns.
#pragma once

#include <string>

struct RateChange {
    int from;               // Hz
    int to;                 // Hz
    double at_seconds;      // the playing time of the frames before the change
    int resampled_to;       // Hz the part is resampled to; 0: output as it is
};

// "mp3towav: warning: NAME: the sampling frequency changes from 44100 Hz to
// 48000 Hz at 12.04 s; the WAV declares 44100 Hz"; without the last part
// when `declared_rate` is 0 (raw output, which declares none).
std::string rate_change_warning(const std::string& name, const RateChange& change, int declared_rate);

// "mp3towav: note: NAME: the sampling frequency changes from 44100 Hz to
// 48000 Hz at 12.04 s; that part is resampled to 44100 Hz".
std::string rate_change_note(const std::string& name, const RateChange& change);
