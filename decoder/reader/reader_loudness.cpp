// The loudness of a reader's output (loudnessMP3): its samples from the
// position on, as readMP3 gives them, through the loudness meter.
#include <cstring>
#include <new>
#include <vector>

#include "decoder/mp3decoder.h"
#include "decoder/reader/loudness_meter.hpp"
#include "decoder/reader/reader_input.hpp"
#include "decoder/reader/reader_layout.hpp"
#include "decoder/reader/reader_resample.hpp"
#include "decoder/reader/reader_state.hpp"
#include "decoder/synthesis/pcm_output.hpp"

namespace {

// Sample frames asked of readMP3 at a time. It also sizes the buffer: 4096 frames of two 16-bit
// channels take 16384 bytes.
constexpr long long MEASURED_FRAMES = 4096;

// Integers are divided by their full scale, so a 16-bit -16384 becomes -0.5; floats go through
// unscaled. `count` is samples over all channels, not sample frames.
void to_doubles(const unsigned char* pcm, size_t count, int sample_format, std::vector<double>& out) {
    out.resize(count);
    if (sample_format == MP3_SAMPLES_FLOAT) {
        for (size_t i = 0; i < count; ++i) {
            float value;
            // Copied bytewise, since a byte buffer does not promise a float's alignment.
            std::memcpy(&value, pcm + 4 * i, sizeof value);
            out[i] = value;
        }
        return;
    }
    const int width = sample_bytes(sample_format);
    const double scale = full_scale(sample_format);
    for (size_t i = 0; i < count; ++i) out[i] = double(signed_sample(pcm + i * size_t(width), width)) / scale;
}

// Reads the reader to its end into the meter; 0 or the failure's code.
int measure_to_end(MP3Reader& reader, LoudnessMeter* meter, long long& measured) {
    const int format = reader.options.sample_format;
    // The channel count must be fixed by now: at 0 the buffer would be empty while readMP3 is
    // still asked for 4096 frames.
    const size_t frame_bytes = size_t(reader.channels * sample_bytes(format));
    std::vector<unsigned char> pcm(size_t(MEASURED_FRAMES) * frame_bytes);
    std::vector<double> samples;
    for (;;) {
        const long long frames = readMP3(&reader, pcm.data(), MEASURED_FRAMES);
        if (frames < 0) return int(frames);
        if (frames == 0) return 0;
        to_doubles(pcm.data(), size_t(frames) * size_t(reader.channels), format, samples);
        if (!measure_frames(meter, samples.data(), size_t(frames))) return MP3_E_MEMORY;
        // Counted only once the meter has taken the frames.
        measured += frames;
    }
}

int measure(MP3Reader& reader, MP3Loudness& figures) {
    // Comes first because the meter is created for a fixed channel count, which may still be open
    // after start_stream.
    const int fixed = fix_layout(reader);
    if (fixed < 0) return fixed;
    LoudnessMeter* meter = create_loudness_meter(reader.sample_rate, reader.channels);
    if (meter == nullptr) return MP3_E_MEMORY;
    int result = measure_to_end(reader, meter, figures.samples);
    if (result == 0 && !loudness_figures(meter, figures)) result = MP3_E_MEMORY;
    free_loudness_meter(meter);
    return result;
}

}  // namespace

// The figures are gathered in a local and copied out only on success, so a failure leaves the
// caller's structure untouched. Success leaves the reader at its end.
int loudnessMP3(MP3Reader* reader, MP3Loudness* loudness) {
    if (reader == nullptr || loudness == nullptr) return MP3_E_ARGUMENT;
    if (!loudness_available()) return MP3_E_NO_LOUDNESS;
    MP3Loudness figures{};
    int result;
    try {
        result = measure(*reader, figures);
    } catch (const std::bad_alloc&) {
        result = MP3_E_MEMORY;
    }
    if (result == 0) *loudness = figures;
    return result;
}
