// A build without libsoxr: no resampler is ever made.
#include "decoder/reader/resampler.hpp"

bool resampling_available() { return false; }

Resampler* create_resampler(int, int, int, int) { return nullptr; }

bool resample(Resampler*, const float*, long long, std::vector<float>&) { return false; }

void free_resampler(Resampler*) {}
