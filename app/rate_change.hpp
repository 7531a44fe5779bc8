// Changes of the sampling frequency within one stream. A join of two streams
// may change it between two frames, but a WAV header declares one rate for
// the whole file: the converter writes every frame all the same and warns.
#pragma once

#include <optional>
#include <string>

// The frames seen so far.
struct RateTrack {
    int rate = 0;           // Hz, of the last frame; 0 before the first
    double seconds = 0;     // their playing time, each frame at its own rate
};

struct RateChange {
    int from;               // Hz
    int to;                 // Hz
    double at_seconds;      // the playing time of the frames before the change
};

// Counts a frame of `samples` samples per channel at `rate` Hz; the change
// when its rate differs from the frame before it.
std::optional<RateChange> follow_frame_rate(RateTrack& track, int rate, long long samples);

// "mp3towav: warning: NAME: the sampling frequency changes from 44100 Hz to
// 48000 Hz at 12.04 s; the WAV declares 44100 Hz"; without the last part
// when `declared_rate` is 0 (raw output, which declares none).
std::string rate_change_warning(const std::string& name, const RateChange& change, int declared_rate);
