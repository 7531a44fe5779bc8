// A build without libebur128: no meter is ever made.
#include "decoder/reader/loudness_meter.hpp"

bool loudness_available() { return false; }

LoudnessMeter* create_loudness_meter(int, int) { return nullptr; }

bool measure_frames(LoudnessMeter*, const double*, size_t) { return false; }

bool loudness_figures(LoudnessMeter*, MP3Loudness&) { return false; }

void free_loudness_meter(LoudnessMeter*) {}
