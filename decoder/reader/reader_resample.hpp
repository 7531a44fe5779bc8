// The output's one sampling frequency: a run of frames at another one (the
// whole stream for another output rate, or a later part of a joined
// stream) goes through a resampler, each run's length given by the rule
// round(n x output rate / its rate).
#pragma once

#include "decoder/reader/reader_state.hpp"

// The full scale of each integer format, as the decoder scales a float
// sample of 1.0.
double full_scale(int sample_format);

// Brings the frame decoded last (in the output's channels) to the output's
// frequency: as it is, or resampled behind the tail of a run that ends
// before it. 0 or MP3_E_MEMORY.
int stage_output_rate(MP3Reader& reader);

// At the end of the stream: stages the tail of a run still open. 1 when it
// staged some output, 0 when there is none, or MP3_E_MEMORY.
int finish_resampling(MP3Reader& reader);

// Drops a run (after a seek), so that the next frame starts afresh.
void drop_run(MP3Reader& reader);

// Samples per channel of `samples` at `rate` Hz, at the output's rate.
long long resampled_length(long long samples, int rate, int output_rate);

// Integer samples clipped since the open or the last seek: the decoder's
// and the reader's own rounding's, without a replay's (clipped_base).
long long samples_clipped(const MP3Reader& reader);

// Whether the reader's output is resampled: some frame's frequency is not
// the output's, and a resampler is at hand. Asks for the resampler only then.
bool resamples(const MP3Reader& reader);
