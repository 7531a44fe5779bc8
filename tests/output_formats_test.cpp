// Decoding in every sample format: each format carries the value the 16-bit
// output rounds, the chosen format is kept by seeking and walking, dither is
// deterministic; the context's storage, version and allocation calls.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "decoder/context_state.hpp"
#include "tests/support/decode_driver.hpp"
#include "tests/support/fixtures.hpp"
#include "tests/support/pcm_compare.hpp"

namespace {

using Bytes = std::vector<unsigned char>;

// The 16-bit rounding of a value at 16-bit scale, clipped.
int rounded_16(double value) {
    if (value > 32767.0) return 32767;
    if (value < -32768.0) return -32768;
    return int(value > 0 ? value + 0.5 : value - 0.5);
}

ContextSetup format_setup(int format) {
    return [format](DecoderContext* ctx) {
        redirectMP3(ctx, nullptr, nullptr);
        EXPECT_EQ(formatMP3(ctx, format), 1);
    };
}

// A stream of each layer, mono and stereo, MPEG-1 and the lower sampling
// frequencies, and the bundled sample.
std::vector<std::string> format_streams() {
    std::vector<std::string> paths = {std::string(MP3_SOURCE_DIR) + "/sounds/music.mp3"};
    for (const char* file : {"mpeg2_22050_mono_32.mp3", "mpeg2.5_8000_stereo_32.mp3"}) paths.push_back(fixture_path(file));
    for (const FixtureRecord& record : layer12_fixtures()) {
        if (paths.size() < 6 && (record.layer == 1 || record.channels == 2)) paths.push_back(fixture_path(record.file));
    }
    return paths;
}

// The 16-bit output is the value of the float output rounded; 24 and 32-bit
// samples are that value at their scale, so within half a unit of 16 bits
// at 16-bit scale; every format yields frames of the same samples.
TEST(OutputFormats, EveryFormatCarriesTheValueThe16BitOutputRounds) {
    const std::vector<std::string> paths = format_streams();
    ASSERT_GE(paths.size(), 5u) << "fixtures missing";
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        const Bytes stream = read_file_bytes(path);
        const DecodeRun s16 = decode_whole(stream, format_setup(MP3_SAMPLES_S16));
        const DecodeRun s24 = decode_whole(stream, format_setup(MP3_SAMPLES_S24));
        const DecodeRun s32 = decode_whole(stream, format_setup(MP3_SAMPLES_S32));
        const DecodeRun fl = decode_whole(stream, format_setup(MP3_SAMPLES_FLOAT));
        ASSERT_FALSE(s16.pcm.empty());
        const size_t count = s16.pcm.size() / 2;
        ASSERT_EQ(s24.pcm.size(), 3 * count);
        ASSERT_EQ(s32.pcm.size(), 4 * count);
        ASSERT_EQ(fl.pcm.size(), 4 * count);
        for (size_t f = 0; f < s16.frame_bytes.size(); ++f) ASSERT_EQ(fl.frame_bytes[f], 2 * s16.frame_bytes[f]);
        EXPECT_TRUE(fl.totals == s16.totals);
        size_t fractional = 0;
        for (size_t i = 0; i < count; ++i) {
            const double value = sample_at_16_bit_scale(fl.pcm.data() + 4 * i, MP3_SAMPLES_FLOAT);
            const double sample = stored_sample(s16.pcm.data() + 2 * i, MP3_SAMPLES_S16);
            ASSERT_EQ(rounded_16(value), sample) << "sample " << i;
            ASSERT_LE(std::fabs(sample_at_16_bit_scale(s24.pcm.data() + 3 * i, MP3_SAMPLES_S24) - value), 0.5 / 256) << "sample " << i;
            ASSERT_LE(std::fabs(sample_at_16_bit_scale(s32.pcm.data() + 4 * i, MP3_SAMPLES_S32) - value), 0.5 / 65536) << "sample " << i;
            fractional += value != std::floor(value);
        }
        // The float output keeps the resolution the synthesis computed.
        EXPECT_GT(fractional, count / 2);
    }
}

// The 0 dB sine of the conformance suite reaches beyond full scale: 16-bit
// and 24-bit output clip and count it, float output passes it through.
TEST(OutputFormats, FloatPassesBeyondFullScaleWhereIntegersClip) {
    const std::string path = std::string(MP3_CONFORMANCE_DIR) + "/l3-sin1k0db.bit";
    const Bytes stream = read_file_bytes(path);
    if (stream.empty()) GTEST_SKIP() << "conformance stream not found at " << path;
    const DecodeRun s16 = decode_whole(stream, format_setup(MP3_SAMPLES_S16));
    const DecodeRun s24 = decode_whole(stream, format_setup(MP3_SAMPLES_S24));
    const DecodeRun fl = decode_whole(stream, format_setup(MP3_SAMPLES_FLOAT));
    EXPECT_GT(s16.totals.clipped_samples, 0);
    // 16-bit output clips every sum above 32767, 24-bit output only those
    // that round beyond 8388607 / 256.
    EXPECT_GT(s24.totals.clipped_samples, 0);
    EXPECT_LE(s24.totals.clipped_samples, s16.totals.clipped_samples);
    EXPECT_EQ(fl.totals.clipped_samples, 0);
    long long beyond = 0;
    for (size_t i = 0; i < fl.pcm.size() / 4; ++i) beyond += std::fabs(stored_sample(fl.pcm.data() + 4 * i, MP3_SAMPLES_FLOAT)) > 1.0;
    EXPECT_GE(beyond, s16.totals.clipped_samples / 2);
}

// Dither is a sequence from its seed: the same seed gives the same output,
// within one unit of plain rounding for triangular dither.
TEST(OutputFormats, DitheredDecodingIsRepeatable) {
    const Bytes stream = read_file_bytes(std::string(MP3_SOURCE_DIR) + "/sounds/music.mp3");
    const auto dithered = [](int kind, unsigned seed) {
        return [kind, seed](DecoderContext* ctx) { EXPECT_EQ(ditherMP3(ctx, kind, seed), 1); };
    };
    const DecodeRun plain = decode_whole(stream);
    const DecodeRun first = decode_whole(stream, dithered(MP3_DITHER_TPDF, 42));
    const DecodeRun again = decode_whole(stream, dithered(MP3_DITHER_TPDF, 42));
    const DecodeRun shaped = decode_whole(stream, dithered(MP3_DITHER_SHAPED, 42));
    ASSERT_EQ(first.pcm.size(), plain.pcm.size());
    EXPECT_TRUE(first.pcm == again.pcm);
    EXPECT_FALSE(first.pcm == plain.pcm);
    EXPECT_FALSE(shaped.pcm == first.pcm);
    for (size_t i = 0; i < plain.pcm.size() / 2; ++i) {
        ASSERT_LE(std::fabs(stored_sample(first.pcm.data() + 2 * i, MP3_SAMPLES_S16) -
                            stored_sample(plain.pcm.data() + 2 * i, MP3_SAMPLES_S16)),
                  1.0)
            << "sample " << i;
    }
}

// The header walk needs no output space, whatever the format.
TEST(OutputFormats, WalkingCountsTheSameInEveryFormat) {
    const Bytes stream = read_file_bytes(std::string(MP3_SOURCE_DIR) + "/sounds/music.mp3");
    const WalkRun s16 = walk_stream(stream, [] { return size_t(5000); });
    const WalkRun fl = walk_stream(stream, [] { return size_t(5000); }, format_setup(MP3_SAMPLES_FLOAT));
    EXPECT_EQ(fl.failures, 0);
    EXPECT_GT(fl.totals.frames, 0);
    EXPECT_TRUE(fl.totals == s16.totals);
}

TEST(ContextStorage, QueriesTellTheLibrarysContextAndVersion) {
    EXPECT_EQ(contextSizeMP3(), sizeof(DecoderContext));
    EXPECT_EQ(contextSizeMP3(), size_t(MP3_CONTEXT_BYTES));
    EXPECT_EQ(contextAlignmentMP3(), alignof(DecoderContext));
    EXPECT_GE(alignof(DecoderContext), alignof(DecoderState));
    EXPECT_STREQ(versionMP3(), MP3DECODER_VERSION);
    EXPECT_EQ(versionNumberMP3(), MP3DECODER_VERSION_NUMBER);
    EXPECT_EQ(std::to_string(MP3DECODER_VERSION_MAJOR) + "." + std::to_string(MP3DECODER_VERSION_MINOR) + "." +
                  std::to_string(MP3DECODER_VERSION_PATCH),
              MP3DECODER_VERSION);
}

// allocateMP3 gives a prepared context that decodes like one the host
// allocated; freeMP3 releases what it still queues (AddressSanitizer's leak
// check sees it otherwise).
TEST(ContextStorage, AllocatedContextsDecodeAndFree) {
    const Bytes stream = read_file_bytes(std::string(MP3_SOURCE_DIR) + "/sounds/music.mp3");
    const DecodeRun expected = decode_whole(stream);
    DecoderContext* ctx = allocateMP3();
    ASSERT_NE(ctx, nullptr);
    EXPECT_TRUE(context_prepared(ctx));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(ctx) % contextAlignmentMP3(), 0u);
    Bytes pcm;
    Bytes output(MP3_OUTPUT_SPACE_MIN);
    int done = 0;
    if (decodeMP3(ctx, stream.data(), int(stream.size()), output.data(), MP3_OUTPUT_SPACE_MIN, &done) == MP3_DECODE_OK) {
        pcm.insert(pcm.end(), output.begin(), output.begin() + done);
    }
    finishMP3(ctx);
    while (decodeMP3(ctx, nullptr, 0, output.data(), MP3_OUTPUT_SPACE_MIN, &done) == MP3_DECODE_OK) {
        pcm.insert(pcm.end(), output.begin(), output.begin() + done);
    }
    EXPECT_TRUE(pcm == expected.pcm);
    freeMP3(ctx);
    DecoderContext* queued = allocateMP3();
    decodeMP3(queued, stream.data(), 1000, output.data(), MP3_OUTPUT_SPACE_MIN, &done);
    freeMP3(queued);
    freeMP3(nullptr);
}

}  // namespace
