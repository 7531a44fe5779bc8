// The reader's gain: each decoded float sample times 10^(dB / 20), then
// rounded and clipped in the integer formats (float samples scaled, never
// clipped); a gain of 0 keeps every byte; gains out of range refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "decoder/reader/resampler.hpp"
#include "tests/reader/reader_hosts.hpp"

namespace {

// The bytes stay empty when the open fails, so the code is to be looked at first.
struct GainedRead {
    int opened = 0;
    Bytes pcm;
};

// The reader opens the path, not the bytes, so the caller must have written the stream there
// before. The reader lives only inside this call; the result holds copies.
GainedRead read_with(const Bytes& stream, const fs::path& file, MP3ReaderOptions options) {
    const auto hosted = open_hosted(Host::file, stream, file, &options);
    GainedRead result;
    result.opened = hosted->opened;
    if (hosted->opened == 0) result.pcm = read_to_end(hosted->reader, frame_bytes_of(hosted->reader, options.sample_format));
    return result;
}

// Copies the bytes instead of casting the pointer, since a byte buffer need not be aligned for
// floats. An empty buffer may have a null data pointer, which memcpy must not be given.
std::vector<float> as_floats(const Bytes& pcm) {
    std::vector<float> values(pcm.size() / 4);
    if (!values.empty()) std::memcpy(values.data(), pcm.data(), values.size() * 4);
    return values;
}

// Two to the power 23, 31 or 15: the magnitude that a float sample of 1.0 stands for in the
// integer format.
double full_scale(int format) {
    return format == MP3_SAMPLES_S24 ? 8388608.0 : format == MP3_SAMPLES_S32 ? 2147483648.0 : 32768.0;
}

// The rule, from the float decode: the sample times the factor at the
// format's scale, both single precision as the reader's blocks compute,
// rounded half away from zero, clipped to the format.
Bytes expected_output(const std::vector<float>& decoded, double gain_db, int format) {
    // For example, 60 dB gives 10^3 = 1000 and 6 dB about 1.995.
    const float factor = float(std::pow(10.0, gain_db / 20.0));
    Bytes out;
    for (const float value : decoded) {
        if (format == MP3_SAMPLES_FLOAT) {
            const float scaled = value * factor;
            unsigned char bytes[4];
            std::memcpy(bytes, &scaled, 4);
            out.insert(out.end(), bytes, bytes + 4);
            continue;
        }
        const double full = full_scale(format);
        // The product is formed in single precision and only then widened for the rounding. A
        // product in double would keep bits that the float drops, and could round to a
        // neighbouring integer.
        const double rounded = std::round(double(value * (factor * float(full))));
        // At +60 dB a sample of 0.5 becomes 0.5 * 1000 * 32768 = 16384000, clipped to 32767 for 16
        // bits. Unclipped, its two low bytes would both be zero. The upper limit is one less than
        // the scale, the lower limit the scale itself.
        const int64_t sample = int64_t(std::fmax(-full, std::fmin(full - 1.0, rounded)));
        const int width = format == MP3_SAMPLES_S16 ? 2 : format == MP3_SAMPLES_S24 ? 3 : 4;
        // Least significant byte first. The unsigned conversion keeps the two's complement bits,
        // so -2 in 16 bits is written as FE FF.
        for (int b = 0; b < width; ++b) out.push_back(static_cast<unsigned char>(uint64_t(sample) >> (8 * b)));
    }
    return out;
}

struct GainCase {
    double gain_db;
    int format;
    int sample_rate;   // 0: the stream's own
};

// Up (to clipping at +60 dB), down, a fraction of a dB, in every format,
// and behind the resampler.
const GainCase GAIN_CASES[] = {
    {6.0, MP3_SAMPLES_S16, 0},    {-6.0, MP3_SAMPLES_S16, 0},  {60.0, MP3_SAMPLES_S16, 0},
    {-60.0, MP3_SAMPLES_S24, 0},  {0.5, MP3_SAMPLES_S32, 0},   {20.0, MP3_SAMPLES_FLOAT, 0},
    {-3.0, MP3_SAMPLES_S16, 16000}, {12.0, MP3_SAMPLES_FLOAT, 22050},
};

struct ReaderGain : ScratchTest {};

TEST_F(ReaderGain, EverySampleIsTheFloatDecodeScaledThenRounded) {
    const Bytes stream = fixture_mp3("mpeg1_44100_stereo_128.mp3");
    write_file(dir / "in.mp3", stream);
    for (const GainCase& c : GAIN_CASES) {
        // Only the rows with a rate of their own need the resampler; without it the others still
        // run.
        if (c.sample_rate != 0 && !resampling_available()) continue;
        SCOPED_TRACE(std::to_string(c.gain_db) + " dB, format " + std::to_string(c.format) + ", rate " +
                     std::to_string(c.sample_rate));
        // The reference is read at the same rate with no gain, so for the resampled rows it
        // already holds the resampler's output, and the gain is expected to act on that.
        MP3ReaderOptions plain{};
        plain.sample_format = MP3_SAMPLES_FLOAT;
        plain.sample_rate = c.sample_rate;
        const GainedRead decoded = read_with(stream, dir / "in.mp3", plain);
        ASSERT_EQ(decoded.opened, 0);
        MP3ReaderOptions gained{};
        gained.sample_format = c.format;
        gained.sample_rate = c.sample_rate;
        gained.gain_db = c.gain_db;
        const GainedRead read = read_with(stream, dir / "in.mp3", gained);
        ASSERT_EQ(read.opened, 0);
        // Two empty buffers would compare equal, so the read has to yield something first.
        ASSERT_FALSE(read.pcm.empty());
        EXPECT_TRUE(read.pcm == expected_output(as_floats(decoded.pcm), c.gain_db, c.format));
    }
}

TEST_F(ReaderGain, PlusSixtyDecibelsClipsTheIntegersAndNotTheFloats) {
    const Bytes stream = fixture_mp3("mpeg1_44100_stereo_128.mp3");
    write_file(dir / "in.mp3", stream);
    MP3ReaderOptions options{};
    options.gain_db = 60.0;
    const Bytes pcm = read_with(stream, dir / "in.mp3", options).pcm;
    long long at_limit = 0;
    for (size_t i = 0; i + 1 < pcm.size(); i += 2) {
        const int16_t sample = int16_t(uint16_t(pcm[i] | pcm[i + 1] << 8));
        at_limit += sample == 32767 || sample == -32768;
    }
    // There are size / 2 samples of two bytes, so size / 8 asks that more than a quarter of them
    // sit at a limit.
    EXPECT_GT(at_limit, (long long)pcm.size() / 8);
    options.sample_format = MP3_SAMPLES_FLOAT;
    float largest = 0;
    for (const float value : as_floats(read_with(stream, dir / "in.mp3", options).pcm))
        largest = std::fmax(largest, std::fabs(value));
    // Full scale is 1.0 in float, so a peak above 10 can only survive if nothing clipped it.
    EXPECT_GT(largest, 10.0f);
}

TEST_F(ReaderGain, NoGainKeepsEveryByteOfEveryFormat) {
    const Bytes stream = fixture_mp3("layer2_32000_joint_64.mp2");
    write_file(dir / "in.mp3", stream);
    for (int format : {MP3_SAMPLES_S16, MP3_SAMPLES_S24, MP3_SAMPLES_FLOAT}) {
        MP3ReaderOptions options{};
        options.sample_format = format;
        // Dither goes with the 16-bit format here, which a gain of zero permits. It has to repeat
        // exactly from one open to the next, or the two reads would differ.
        options.dither = format == MP3_SAMPLES_S16 ? MP3_DITHER_TPDF : MP3_DITHER_OFF;
        const Bytes plain = read_with(stream, dir / "in.mp3", options).pcm;
        // Negative zero compares equal to zero but has its sign bit set. The reader has to treat
        // it as no gain, also beside dither, which it refuses together with a real gain.
        options.gain_db = -0.0;
        EXPECT_TRUE(read_with(stream, dir / "in.mp3", options).pcm == plain) << "format " << format;
    }
}

TEST_F(ReaderGain, ASeekGivesTheSliceOfTheWholeRead) {
    const Bytes stream = fixture_mp3("mpeg1_48000_stereo_128.mp3");
    write_file(dir / "in.mp3", stream);
    MP3ReaderOptions options{};
    options.gain_db = 9.5;
    const Bytes whole = read_with(stream, dir / "in.mp3", options).pcm;
    const auto hosted = open_hosted(Host::file, stream, dir / "in.mp3", &options);
    ASSERT_EQ(hosted->opened, 0);
    // Not a multiple of 1152: 3001 = 2 * 1152 + 697, so the seek lands inside a frame.
    const long long target = 3001;
    ASSERT_EQ(seekSampleMP3(hosted->reader, target), 0);
    const Bytes rest = read_to_end(hosted->reader, 4);
    // Fatal, since std::equal below takes its length from the first range alone and would run past
    // the end of the whole read if the sizes did not fit.
    ASSERT_EQ(rest.size() + size_t(target) * 4, whole.size());
    EXPECT_TRUE(std::equal(rest.begin(), rest.end(), whole.begin() + target * 4));
}

TEST_F(ReaderGain, GainsOutOfRangeOrWithDitherAreRefused) {
    const Bytes stream = fixture_mp3("mpeg1_44100_stereo_128.mp3");
    write_file(dir / "in.mp3", stream);
    // The limits themselves, 60 and -60, are accepted in GAIN_CASES, so the first two values lie
    // just outside. NaN makes every ordered comparison false and would slip through a check that
    // only asks whether the gain is too large or too small.
    const double refused[] = {60.001, -60.5, 1000.0, std::numeric_limits<double>::quiet_NaN(),
                              std::numeric_limits<double>::infinity()};
    for (const double gain : refused) {
        MP3ReaderOptions options{};
        options.gain_db = gain;
        EXPECT_EQ(read_with(stream, dir / "in.mp3", options).opened, MP3_E_ARGUMENT) << gain;
    }
    // A gain of 3 dB is in range and dither works without gain, so the refusal is for the pair.
    MP3ReaderOptions dithered{};
    dithered.gain_db = 3.0;
    dithered.dither = MP3_DITHER_TPDF;
    EXPECT_EQ(read_with(stream, dir / "in.mp3", dithered).opened, MP3_E_ARGUMENT);
}

}  // namespace
