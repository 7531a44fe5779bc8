// The loudness meter on libebur128.
#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <new>

#include "decoder/reader/loudness_meter.hpp"
#include "decoder/reader/run_time_library.hpp"

struct LoudnessMeter {
    ebur128_state* state;
    int channels;
};

namespace {

// libebur128's calls, looked up when a stream is first measured.
struct Ebur128 {
    bool loaded = false;
    decltype(&ebur128_init) init = nullptr;
    decltype(&ebur128_destroy) destroy = nullptr;
    decltype(&ebur128_add_frames_double) add_frames = nullptr;
    decltype(&ebur128_true_peak) true_peak = nullptr;
    decltype(&ebur128_sample_peak) sample_peak = nullptr;
    decltype(&ebur128_loudness_global) loudness_global = nullptr;
    decltype(&ebur128_loudness_range) loudness_range = nullptr;
};

// Loaded once for the process, by the first thread that asks.
const Ebur128& ebur128_calls() {
    static const Ebur128 meter = load_calls<Ebur128>("libebur128.so.1", [](void* library, Ebur128& calls) {
        return look_up(library, "ebur128_init", calls.init) && look_up(library, "ebur128_destroy", calls.destroy) &&
               look_up(library, "ebur128_add_frames_double", calls.add_frames) &&
               look_up(library, "ebur128_true_peak", calls.true_peak) &&
               look_up(library, "ebur128_sample_peak", calls.sample_peak) &&
               look_up(library, "ebur128_loudness_global", calls.loudness_global) &&
               look_up(library, "ebur128_loudness_range", calls.loudness_range);
    });
    return meter;
}

}  // namespace

bool loudness_available() { return ebur128_calls().loaded; }

// Every block's energy is kept (about 2.5 MB per hour of audio): the
// histogram mode, whose memory is fixed, rounds the loudness to its bins,
// up to 0.05 LU off for a steady tone.
LoudnessMeter* create_loudness_meter(int rate, int channels) {
    const Ebur128& calls = ebur128_calls();
    if (!calls.loaded) return nullptr;
    const int mode = EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_TRUE_PEAK;
    ebur128_state* state = calls.init(unsigned(channels), (unsigned long)rate, mode);
    if (state == nullptr) return nullptr;
    LoudnessMeter* meter = new (std::nothrow) LoudnessMeter{state, channels};
    if (meter == nullptr) calls.destroy(&state);
    return meter;
}

bool measure_frames(LoudnessMeter* meter, const double* samples, size_t frames) {
    return ebur128_calls().add_frames(meter->state, samples, frames) == EBUR128_SUCCESS;
}

// The largest peak of any channel, the oversampled one never below the
// samples' own.
bool largest_peak(LoudnessMeter* meter, double& peak) {
    peak = 0.0;
    for (int channel = 0; channel < meter->channels; ++channel) {
        double true_peak = 0.0;
        double sample_peak = 0.0;
        if (ebur128_calls().true_peak(meter->state, unsigned(channel), &true_peak) != EBUR128_SUCCESS ||
            ebur128_calls().sample_peak(meter->state, unsigned(channel), &sample_peak) != EBUR128_SUCCESS)
            return false;
        peak = std::max({peak, true_peak, sample_peak});
    }
    return true;
}

bool loudness_figures(LoudnessMeter* meter, MP3Loudness& figures) {
    double peak = 0.0;
    const Ebur128& calls = ebur128_calls();
    if (calls.loudness_global(meter->state, &figures.integrated_lufs) != EBUR128_SUCCESS ||
        calls.loudness_range(meter->state, &figures.range_lu) != EBUR128_SUCCESS || !largest_peak(meter, peak))
        return false;
    figures.true_peak_dbtp = peak > 0.0 ? 20.0 * std::log10(peak) : -HUGE_VAL;
    return true;
}

void free_loudness_meter(LoudnessMeter* meter) {
    if (meter == nullptr) return;
    ebur128_calls().destroy(&meter->state);
    delete meter;
}
