#include <soxr.h>

#include <algorithm>
#include <memory>
#include <new>

#include "decoder/mp3decoder.h"
#include "decoder/reader/resampler.hpp"
#include "decoder/reader/run_time_library.hpp"

// soxr takes input only while its output has room: it writes up to this
// many frames at a time into the resampler's own space, from which they are
// appended to the caller's.
constexpr size_t GROWTH_FRAMES = 4096;

struct Resampler {
    soxr_t soxr;
    int channels;
    std::unique_ptr<float[]> space;   // GROWTH_FRAMES frames
};

namespace {

unsigned long soxr_recipe(int quality) {
    switch (quality) {
        case MP3_RESAMPLE_VERY_HIGH: return SOXR_VHQ;
        case MP3_RESAMPLE_MEDIUM: return SOXR_MQ;
        case MP3_RESAMPLE_LOW: return SOXR_LQ;
        case MP3_RESAMPLE_QUICK: return SOXR_QQ;
        default: return SOXR_HQ;
    }
}

// libsoxr's calls, looked up when a stream is first resampled.
struct Soxr {
    bool loaded = false;
    decltype(&soxr_create) create = nullptr;
    decltype(&soxr_process) process = nullptr;
    decltype(&soxr_delete) destroy = nullptr;
    decltype(&soxr_io_spec) io_spec = nullptr;
    decltype(&soxr_quality_spec) quality_spec = nullptr;
    decltype(&soxr_runtime_spec) runtime_spec = nullptr;
};

// Loaded once for the process, by the first thread that asks (the
// initialisation of a local static is thread-safe).
const Soxr& soxr_calls() {
    static const Soxr soxr = load_calls<Soxr>("libsoxr.so.0", [](void* library, Soxr& calls) {
        return look_up(library, "soxr_create", calls.create) && look_up(library, "soxr_process", calls.process) &&
               look_up(library, "soxr_delete", calls.destroy) && look_up(library, "soxr_io_spec", calls.io_spec) &&
               look_up(library, "soxr_quality_spec", calls.quality_spec) &&
               look_up(library, "soxr_runtime_spec", calls.runtime_spec);
    });
    return soxr;
}

}  // namespace

bool resampling_available() { return soxr_calls().loaded; }

// One thread per resampler: a reader's work stays on its host's thread, and
// the output does not depend on how the machine's cores are shared out.
Resampler* create_resampler(int in_rate, int out_rate, int channels, int quality) {
    const Soxr& calls = soxr_calls();
    if (!calls.loaded) return nullptr;
    const soxr_io_spec_t io = calls.io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t recipe = calls.quality_spec(soxr_recipe(quality), 0);
    const soxr_runtime_spec_t runtime = calls.runtime_spec(1);
    soxr_error_t error = nullptr;
    soxr_t soxr = calls.create(in_rate, out_rate, unsigned(channels), &error, &io, &recipe, &runtime);
    std::unique_ptr<float[]> space(error == nullptr ? new (std::nothrow) float[GROWTH_FRAMES * size_t(channels)] : nullptr);
    Resampler* resampler = space != nullptr ? new (std::nothrow) Resampler{soxr, channels, std::move(space)} : nullptr;
    if (resampler == nullptr) calls.destroy(soxr);
    return resampler;
}

bool resample(Resampler* resampler, const float* in, long long frames, std::vector<float>& out) {
    const size_t channels = size_t(resampler->channels);
    size_t taken_in = 0;
    size_t tail_left = in == nullptr ? size_t(frames) : 0;
    float* const space = resampler->space.get();
    for (;;) {
        const size_t room = in == nullptr ? std::min(tail_left, GROWTH_FRAMES) : GROWTH_FRAMES;
        if (room == 0) return true;
        size_t taken = 0;
        size_t done = 0;
        const float* from = in == nullptr ? nullptr : in + taken_in * channels;
        const size_t offered = in == nullptr ? 0 : size_t(frames) - taken_in;
        const soxr_error_t error = soxr_calls().process(resampler->soxr, from, offered, &taken, space, room, &done);
        if (error != nullptr) return false;
        out.insert(out.end(), space, space + done * channels);
        taken_in += taken;
        if (in == nullptr) tail_left -= done;
        // All taken and the output not full: soxr holds nothing more it could give now.
        const bool more = in == nullptr ? done > 0 : (taken_in < size_t(frames) || done == room);
        if (!more) return true;
    }
}

void free_resampler(Resampler* resampler) {
    if (resampler == nullptr) return;
    soxr_calls().destroy(resampler->soxr);
    delete resampler;
}
