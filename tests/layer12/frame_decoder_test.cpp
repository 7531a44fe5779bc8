#include "decoder/layer12/frame_decoder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "decoder/layer12/bit_allocation.hpp"
#include "tests/layer12/layer12_frame_builder.hpp"
#include "tests/support/captured_diagnostics.hpp"

namespace {

bool silent(const std::vector<unsigned char>& pcm) {
    for (unsigned char byte : pcm) {
        if (byte != 0) return false;
    }
    return true;
}

// A fresh context and a reference synthesis that see the same frames.
struct Layer12Run {
    PreparedContext ctx;
    ReferenceSynthesis reference;
    CapturedDiagnostics diagnostics;
    Layer12Run() { diagnostics.attach(ctx.state()); }

    // Decodes the frame and requires exactly the reference's PCM and clip count.
    Layer12Result expect_reference_output(Layer12Frame& frame, const char* what) {
        const Layer12Result r = decode_frame(ctx.state(), frame);
        const std::vector<unsigned char> expected = reference.next(frame);
        EXPECT_EQ(r.result, reference.clipped) << what;
        EXPECT_EQ(r.pcm.size(), expected.size()) << what;
        EXPECT_TRUE(r.pcm == expected) << what;
        EXPECT_EQ(r.buffer[PCM_START - 1], PCM_FILL) << what;
        EXPECT_EQ(r.buffer[size_t(r.pcm_offset)], PCM_FILL) << what;
        EXPECT_TRUE(diagnostics.records.empty()) << what;
        return r;
    }
};

// Frames of one subband with one code in every slot: the subband sample is
// scalefactor x level / n, and the PCM is that constant subband sample
// through the synthesis.
TEST(Layer12Frame, OneSubbandDecodesToItsAmplitude) {
    struct Case {
        const char* name;
        int layer;
        int low_sample_rate;
        int sample_rate_code;
        int bitrate_index;
        int mode;
        int channel;
        int sb;
        int allocation;
        int code;
        int scalefactor;
        int steps;          // the class the table gives
        int level;          // 2 code + 1 - steps
        double amplitude;   // the subband sample
    };
    const Case cases[] = {
        {"Layer I, 3 steps", 1, 0, 1, 14, 3, 0, 0, 1, 2, 3, 3, 2, 2.0 / 3},
        {"Layer I, 15 steps, subband 7", 1, 0, 0, 10, 3, 0, 7, 3, 1, 6, 15, -12, -0.5 * 12 / 15},
        {"Layer I, 32767 steps, subband 31", 1, 0, 2, 14, 3, 0, 31, 14, 30000, 9, 32767, 27234, 0.25 * 27234 / 32767},
        {"Layer I stereo, channel 1", 1, 0, 1, 14, 0, 1, 12, 4, 17, 4, 31, 4, std::exp2(-1.0 / 3) * 4 / 31},
        {"Layer I MPEG-2", 1, 1, 2, 6, 3, 0, 2, 2, 0, 3, 7, -6, -6.0 / 7},
        {"Layer II B.2a, 3 steps", 2, 0, 1, 10, 3, 0, 0, 1, 0, 3, 3, -2, -2.0 / 3},
        {"Layer II B.2a, 65535 steps", 2, 0, 1, 10, 3, 0, 1, 15, 65534, 9, 65535, 65534, 0.25 * 65534 / 65535},
        {"Layer II B.2a, 5 steps, subband 26", 2, 0, 1, 10, 3, 0, 26, 2, 4, 3, 5, 4, 0.8},
        {"Layer II B.2b, subband 29", 2, 0, 0, 10, 3, 0, 29, 3, 1, 3, 65535, -65532, -65532.0 / 65535},
        {"Layer II B.2c, 9 steps", 2, 0, 1, 1, 3, 0, 1, 3, 8, 3, 9, 8, 8.0 / 9},
        {"Layer II B.2d, 127 steps", 2, 0, 2, 2, 3, 0, 11, 7, 100, 12, 127, 74, 0.125 * 74 / 127},
        {"Layer II LSF, 9 steps, subband 20", 2, 1, 1, 8, 3, 0, 20, 3, 7, 3, 9, 6, 6.0 / 9},
        {"Layer II stereo B.2a, channel 1, 7 steps", 2, 0, 1, 14, 0, 1, 5, 3, 6, 3, 7, 6, 6.0 / 7},
        {"Layer II, scale factor 63", 2, 0, 1, 10, 3, 0, 0, 15, 65535, 63, 65535, 65536,
         std::ldexp(1.0, -20) * 65536 / 65535},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Layer12Frame frame;
        frame.layer = c.layer;
        frame.low_sample_rate = c.low_sample_rate;
        frame.sample_rate_code = c.sample_rate_code;
        frame.bitrate_index = c.bitrate_index;
        frame.mode = c.mode;
        frame.allocation[c.channel][c.sb] = c.allocation;
        for (int part = 0; part < 3; ++part) frame.scalefactor[c.channel][c.sb][part] = c.scalefactor;
        for (int t = 0; t < 36; ++t) frame.code[c.channel][c.sb][t] = c.code;
        ASSERT_EQ(frame.steps(c.channel, c.sb), c.steps);
        ASSERT_EQ(2 * c.code + 1 - c.steps, c.level);

        Layer12Run run;
        const Layer12Result r = run.expect_reference_output(frame, c.name);
        if (std::fabs(c.amplitude) > 1e-3) {
            EXPECT_FALSE(silent(r.pcm));
        }
        const float sample = run.ctx->subband_samples[c.channel][subband_sample_index(c.sb, 5)];
        EXPECT_NEAR(sample, c.amplitude, std::fabs(c.amplitude) * 1e-7);
        EXPECT_EQ(sample, static_cast<float>(frame.sample(c.channel, c.sb, 5)));
        const int frames = c.layer == 1 ? 384 : 1152;
        EXPECT_EQ(r.pcm.size(), size_t(2 * frames * frame.channels()));
    }
}

// Grouped codewords (3, 5, 9 steps) hold three consecutive samples, v1 first
// in time: codes that change from slot to slot come out in their order.
TEST(Layer12Frame, GroupedCodewordsUngroupFirstInTime) {
    struct Case {
        int sb;
        int allocation;   // Table B.2a, subbands 3-10: 1 = 3, 2 = 5, 4 = 9 steps
        int steps;
    };
    const Case cases[] = {{3, 1, 3}, {3, 2, 5}, {10, 4, 9}};
    for (const Case& c : cases) {
        Layer12Frame frame;
        frame.sample_rate_code = 1;
        frame.bitrate_index = 10;
        frame.allocation[0][c.sb] = c.allocation;
        for (int part = 0; part < 3; ++part) frame.scalefactor[0][c.sb][part] = 2 + part;
        for (int t = 0; t < 36; ++t) frame.code[0][c.sb][t] = (t * 4 + t / 3) % c.steps;
        ASSERT_EQ(frame.steps(0, c.sb), c.steps);
        Layer12Run run;
        run.expect_reference_output(frame, "grouped");
        // The context keeps the second run of 18 slots (granules 6 to 11).
        for (int t = 0; t < 18; ++t) {
            EXPECT_EQ(run.ctx->subband_samples[0][subband_sample_index(c.sb, t)],
                      static_cast<float>(frame.sample(0, c.sb, 18 + t)))
                << c.steps << " steps, slot " << 18 + t;
        }
    }
}

// scfsi 0..3: the scale factors sent and the part each applies to.
TEST(Layer12Frame, ScfsiSelectsTheScalefactorOfEachPart) {
    struct Case {
        int scfsi;
        int parts[3];   // the scale factor of parts 0, 1, 2 as scfsi shares them
    };
    const Case cases[] = {{0, {4, 9, 14}}, {1, {4, 4, 14}}, {2, {4, 4, 4}}, {3, {4, 14, 14}}};
    for (const Case& c : cases) {
        Layer12Frame frame;
        frame.mode = 0;
        frame.bitrate_index = 14;
        for (int ch = 0; ch < 2; ++ch) {
            frame.allocation[ch][6] = 5 + ch;
            frame.scfsi[ch][6] = ch == 0 ? c.scfsi : 3 - c.scfsi;
            for (int t = 0; t < 36; ++t) frame.code[ch][6][t] = 7 + t % 5;
        }
        for (int part = 0; part < 3; ++part) frame.scalefactor[0][6][part] = c.parts[part];
        const Case& other = cases[3 - c.scfsi];
        for (int part = 0; part < 3; ++part) frame.scalefactor[1][6][part] = other.parts[part] + 1;
        Layer12Run run;
        run.expect_reference_output(frame, "scfsi");
    }
}

// Joint stereo: subbands from the bound up carry one allocation and one set
// of samples for both channels, each channel its own scale factors; with
// Table B.2c (8 subbands) bounds 12 and 16 leave none shared.
TEST(Layer12Frame, JointStereoBoundSharesAllocationAndSamplesNotScalefactors) {
    struct Case {
        const char* name;
        int layer;
        int sample_rate_code;
        int bitrate_index;
        int mode_extension;
        int bound;
    };
    const Case cases[] = {
        {"Layer I, bound 4", 1, 1, 14, 0, 4},          {"Layer I, bound 8", 1, 1, 14, 1, 8},
        {"Layer I, bound 12", 1, 0, 12, 2, 12},        {"Layer I, bound 16", 1, 2, 14, 3, 16},
        {"Layer II B.2a, bound 4", 2, 1, 14, 0, 4},    {"Layer II B.2b, bound 16", 2, 0, 14, 3, 16},
        {"Layer II B.2c, bound 12 of 8", 2, 1, 4, 2, 8}, {"Layer II B.2d, bound 8", 2, 2, 4, 1, 8},
    };
    for (const Case& c : cases) {
        Layer12Frame frame;
        frame.layer = c.layer;
        frame.sample_rate_code = c.sample_rate_code;
        frame.bitrate_index = c.bitrate_index;
        frame.mode = 1;
        frame.mode_extension = c.mode_extension;
        ASSERT_EQ(frame.bound(), c.bound) << c.name;
        for (int sb = 0; sb < frame.sblimit(); ++sb) {
            for (int ch = 0; ch < 2; ++ch) {
                frame.allocation[ch][sb] = 1 + (sb + ch) % 2;
                frame.scfsi[ch][sb] = (sb + 3 * ch) % 4;
                for (int part = 0; part < 3; ++part) frame.scalefactor[ch][sb][part] = 3 + sb % 7 + 5 * ch + part;
                for (int t = 0; t < 36; ++t) frame.code[ch][sb][t] = (t + sb + 2 * ch) % 3;
            }
        }
        Layer12Run run;
        run.expect_reference_output(frame, c.name);
        // A shared subband: channel 1 is channel 0 scaled by the ratio of their scale factors.
        if (c.bound < frame.sblimit()) {
            // The context holds the last run: Layer I part 0, Layer II granules 6 and 7 (part 1).
            const int sb = c.bound;
            const int part = c.layer == 1 ? 0 : 1;
            const int left_index = frame.scalefactor_of_part(0, sb, part);
            const int right_index = frame.scalefactor_of_part(1, sb, part);
            ASSERT_NE(left_index, right_index);
            const double ratio = std::exp2((left_index - right_index) / 3.0);
            int sounding = 0;
            for (int t = 0; t < 6; ++t) {
                const float left = run.ctx->subband_samples[0][subband_sample_index(sb, t)];
                const float right = run.ctx->subband_samples[1][subband_sample_index(sb, t)];
                EXPECT_NEAR(right, left * ratio, 1e-6 * std::fabs(left)) << c.name << ", slot " << t;
                if (left != 0.0f) ++sounding;
            }
            EXPECT_GT(sounding, 0);
        }
    }
}

// A single channel of a two-channel frame: channel_select 0 and 1 give that
// channel as the two-channel decode has it, 3 the mean of both.
TEST(Layer12Frame, ChannelSelectOutputsOneChannel) {
    for (int layer = 1; layer <= 2; ++layer) {
        Layer12Frame frame;
        frame.layer = layer;
        frame.mode = 2;   // dual channel
        for (int sb = 0; sb < 6; ++sb) {
            frame.allocation[0][sb] = 4;
            frame.allocation[1][sb + 3] = 5;
            for (int part = 0; part < 3; ++part) {
                frame.scalefactor[0][sb][part] = 4 + sb;
                frame.scalefactor[1][sb + 3][part] = 6 + part;
            }
            for (int t = 0; t < 36; ++t) {
                frame.code[0][sb][t] = (3 * t + sb) % frame.steps(0, sb);
                frame.code[1][sb + 3][t] = (5 * t + 1) % frame.steps(1, sb + 3);
            }
        }
        frame.channel_select = -1;
        Layer12Run both;
        const std::vector<unsigned char> interleaved = both.expect_reference_output(frame, "both channels").pcm;
        for (int select : {0, 1, 3}) {
            frame.channel_select = select;
            Layer12Run run;
            const std::vector<unsigned char> one = run.expect_reference_output(frame, "one channel").pcm;
            ASSERT_EQ(one.size() * 2, interleaved.size());
            if (select == 3) continue;
            for (size_t i = 0; i < one.size() / 2; ++i) {
                ASSERT_EQ(one[2 * i], interleaved[4 * i + 2 * size_t(select)]) << "layer " << layer << ", select " << select;
                ASSERT_EQ(one[2 * i + 1], interleaved[4 * i + 2 * size_t(select) + 1]);
            }
        }
    }
}

// Random frames of both layers and every mode, one after another through
// one synthesis: every frame as the reference gives it, so the history
// carries over between runs of 12 and 18 slots.
TEST(Layer12Frame, RandomFrameSequencesMatchTheReference) {
    std::mt19937 rng(1117);
    auto pick = [&](int n) { return int(rng() % unsigned(n)); };
    Layer12Run run;
    int decoded = 0;
    for (int i = 0; i < 60; ++i) {
        Layer12Frame frame;
        frame.layer = 1 + pick(2);
        frame.low_sample_rate = pick(4) == 0 ? 1 : 0;
        frame.sample_rate_code = pick(3);
        frame.bitrate_index = 1 + pick(14);
        frame.mode = pick(4);
        frame.mode_extension = pick(4);
        frame.crc_present = pick(2);
        for (int ch = 0; ch < frame.channels(); ++ch) {
            for (int sb = 0; sb < frame.sblimit(); ++sb) {
                const int nbal = frame.layer == 1 ? 4 : frame.table()->rows[sb]->nbal;
                frame.allocation[ch][sb] = pick(3) == 0 ? 0 : pick((1 << nbal) - (frame.layer == 1 ? 1 : 0));
                frame.scfsi[ch][sb] = pick(4);
                for (int part = 0; part < 3; ++part) frame.scalefactor[ch][sb][part] = pick(20) + (i % 3) * 14;
            }
        }
        for (int ch = 0; ch < frame.channels(); ++ch) {
            for (int sb = 0; sb < frame.sblimit(); ++sb) {
                const int n = frame.steps(ch, sb);
                for (int t = 0; t < 36; ++t) frame.code[ch][sb][t] = n == 0 ? 0 : pick(n);
            }
        }
        SCOPED_TRACE("frame " + std::to_string(i) + ", layer " + std::to_string(frame.layer) + ", mode " +
                     std::to_string(frame.mode));
        run.expect_reference_output(frame, "random frame");
        ++decoded;
    }
    EXPECT_EQ(decoded, 60);
}

// What the damaged cases do to a frame.
enum class Damage { SHORTER_BODY, ALLOCATION_ONLY, CRC_WORD_ONLY, LAYER1_ALLOCATION_15 };

// Frames whose fields need more bits than the body holds, or a forbidden
// allocation, are rejected: a diagnostic, nothing written, the synthesis
// untouched (the next frame decodes as on a fresh context).
TEST(Layer12Frame, DamagedFramesAreRejectedWithoutOutput) {
    struct Case {
        const char* name;
        int layer;
        int mode;
        int crc_present;
        Damage damage;
    };
    const Case cases[] = {
        {"Layer I, samples past the body", 1, 3, 0, Damage::SHORTER_BODY},
        {"Layer I stereo with CRC, samples past the body", 1, 0, 1, Damage::SHORTER_BODY},
        {"Layer II, samples past the body", 2, 3, 0, Damage::SHORTER_BODY},
        {"Layer II joint stereo with CRC, samples past the body", 2, 1, 1, Damage::SHORTER_BODY},
        {"Layer I, body shorter than the allocation", 1, 3, 0, Damage::ALLOCATION_ONLY},
        {"Layer II, body shorter than allocation and scfsi", 2, 0, 1, Damage::ALLOCATION_ONLY},
        {"Layer II, body of one byte with a CRC word", 2, 3, 1, Damage::CRC_WORD_ONLY},
        {"Layer I, allocation 15", 1, 3, 0, Damage::LAYER1_ALLOCATION_15},
        {"Layer I with CRC, allocation 15", 1, 0, 1, Damage::LAYER1_ALLOCATION_15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Layer12Frame frame;
        frame.layer = c.layer;
        frame.mode = c.mode;
        frame.crc_present = c.crc_present;
        for (int ch = 0; ch < frame.channels(); ++ch) {
            for (int sb = 0; sb < 4; ++sb) {
                frame.allocation[ch][sb] = 3;
                frame.scfsi[ch][sb] = 1;
                for (int t = 0; t < 36; ++t) frame.code[ch][sb][t] = t % 7;
            }
        }
        if (c.damage == Damage::LAYER1_ALLOCATION_15) frame.allocation[0][20] = 15;
        std::vector<unsigned char> body = frame.body();
        const size_t fields_bytes = size_t((frame.protected_bits + (c.crc_present ? 16 : 0)) / 8);
        switch (c.damage) {
            case Damage::SHORTER_BODY: body.pop_back(); break;
            case Damage::ALLOCATION_ONLY: body.resize(fields_bytes - 1); break;
            case Damage::CRC_WORD_ONLY: body.resize(1); break;
            case Damage::LAYER1_ALLOCATION_15: break;
        }

        Layer12Run run;
        // A frame first, so that there is a filter tail the rejection must leave alone.
        Layer12Frame first = frame;
        first.allocation[0][20] = 0;
        run.expect_reference_output(first, "first frame");
        auto history = std::make_unique<float[]>(2 * 32 * SYNTH_LINE);
        std::memcpy(history.get(), run.ctx->synth_history, sizeof(run.ctx->synth_history));

        const Layer12Result r = decode_body(run.ctx.state(), frame, body);
        EXPECT_EQ(r.result, LAYER12_FRAME_REJECTED);
        EXPECT_EQ(r.pcm_offset, PCM_START);
        for (unsigned char byte : r.buffer) ASSERT_EQ(byte, PCM_FILL);
        EXPECT_EQ(std::memcmp(history.get(), run.ctx->synth_history, sizeof(run.ctx->synth_history)), 0);
        ASSERT_EQ(run.diagnostics.records.size(), 1u);
        EXPECT_EQ(run.diagnostics.records[0].code, MP3_DIAG_FRAME_DATA_DAMAGED);
        EXPECT_EQ(run.diagnostics.records[0].text, "frame data damaged: frame concealed\n");
        run.diagnostics.records.clear();
        run.diagnostics.lines.clear();

        // The body one byte longer than the fields need is enough (Layer I
        // allocation 15 stays forbidden however long the body is).
        if (c.damage == Damage::SHORTER_BODY) run.expect_reference_output(frame, "whole body");
    }
}

// A CRC-protected frame decodes when its word matches; a flipped bit of the
// allocation or of the scfsi (both covered) makes it fail, and it is
// rejected with MP3_DIAG_CRC_MISMATCH; a flipped scale factor bit is not
// covered.
TEST(Layer12Frame, CrcCoversAllocationAndScfsi) {
    struct Case {
        const char* name;
        int layer;
        int mode;
        int flipped_bit;   // of the fields behind the CRC word; -1: none
        bool rejected;
    };
    const Case cases[] = {
        {"Layer I, intact", 1, 3, -1, false},
        {"Layer I, first allocation bit", 1, 3, 0, true},
        {"Layer I stereo, last allocation bit", 1, 0, 255, true},
        {"Layer I, a scale factor bit", 1, 3, 130, false},
        {"Layer II, intact", 2, 0, -1, false},
        {"Layer II, an allocation bit", 2, 0, 9, true},
        {"Layer II, a scfsi bit", 2, 3, 88 + 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Layer12Frame frame;
        frame.layer = c.layer;
        frame.mode = c.mode;
        frame.bitrate_index = 10;
        frame.crc_present = 1;
        for (int ch = 0; ch < frame.channels(); ++ch) {
            for (int sb = 0; sb < 8; ++sb) {
                frame.allocation[ch][sb] = 2;
                frame.scfsi[ch][sb] = 2;
                for (int part = 0; part < 3; ++part) frame.scalefactor[ch][sb][part] = 12;
                for (int t = 0; t < 36; ++t) frame.code[ch][sb][t] = 1;
            }
        }
        std::vector<unsigned char> body = frame.body();
        if (c.layer == 2 && c.mode == 3) {
            ASSERT_EQ(frame.protected_bits, 88 + 16) << "B.2a mono: 88 allocation bits, 8 scfsi";
        }
        if (c.flipped_bit >= 0) body[size_t(2 + c.flipped_bit / 8)] ^= uint8_t(0x80 >> (c.flipped_bit % 8));

        Layer12Run run;
        const Layer12Result r = decode_body(run.ctx.state(), frame, body);
        if (!c.rejected) {
            const std::vector<unsigned char> expected = run.reference.next(frame);
            if (c.flipped_bit < 0) {
                EXPECT_EQ(r.result, 0);
                EXPECT_TRUE(r.pcm == expected);
            } else {
                EXPECT_FALSE(r.pcm == expected);   // decoded, with the damaged scale factor
            }
            EXPECT_TRUE(run.diagnostics.records.empty());
            continue;
        }
        EXPECT_EQ(r.result, LAYER12_FRAME_REJECTED);
        EXPECT_EQ(r.pcm_offset, PCM_START);
        ASSERT_EQ(run.diagnostics.records.size(), 1u);
        EXPECT_EQ(run.diagnostics.records[0].code, MP3_DIAG_CRC_MISMATCH);
    }
}

// The protected fields of every Layer I and II header are the bits the
// allocation reading takes, whatever the allocation, and fit in
// LAYER12_PROTECTED_BYTES_MAX, which the fields of Layer II stereo at 44.1
// or 32 kHz and high bitrates fill, with every allocation set (so that every
// scfsi is sent); a body shorter than the fields tells.
TEST(Layer12Frame, ProtectedFieldsFitTheirBound) {
    const std::vector<unsigned char> ones(64, 0xFF);
    std::mt19937 rng(26);
    std::vector<unsigned char> random_body(64);
    int most = 0;
    for (int layer = 1; layer <= 2; ++layer) {
        for (int low_sample_rate = 0; low_sample_rate <= 1; ++low_sample_rate) {
            for (int rate = 0; rate < 3; ++rate) {
                for (int bitrate_index = 0; bitrate_index < 15; ++bitrate_index) {
                    for (int mode = 0; mode < 4; ++mode) {
                        for (int extension = 0; extension < 4; ++extension) {
                            const FrameHeader header =
                                layer12_header(layer, low_sample_rate, rate + 3 * low_sample_rate, bitrate_index, mode,
                                               extension);
                            for (int body = 0; body < 8; ++body) {
                                for (unsigned char& byte : random_body) byte = static_cast<unsigned char>(rng());
                                Layer12Fields fields;
                                prepare_layer12_fields(header, fields);
                                BodyReader reader(random_body.data(), int(random_body.size()));
                                Layer2Codes codes{};
                                ASSERT_EQ(layer12_protected_bits(header, random_body.data(), int(random_body.size()),
                                                                 codes),
                                          read_bit_allocation(reader, fields));
                            }
                            Layer2Codes codes{};
                            const int bits = layer12_protected_bits(header, ones.data(), int(ones.size()), codes);
                            ASSERT_GT(bits, 0);
                            ASSERT_EQ(layer12_protected_bits(header, ones.data(), (bits - 1) / 8, codes), -1);
                            EXPECT_EQ(codes.bits, 0);   // fields cut short are not kept for the decoding
                            most = std::max(most, bits);
                        }
                    }
                }
            }
        }
    }
    EXPECT_EQ((most + 7) / 8, LAYER12_PROTECTED_BYTES_MAX);
}

// Concealment: the frame's length of output from silent subbands, the same
// as decoding a frame without samples, so the previous frame's tail fades out.
TEST(Layer12Frame, ConcealmentFadesOutLikeASilentFrame) {
    for (int layer = 1; layer <= 2; ++layer) {
        for (int mode : {3, 0}) {
            SCOPED_TRACE("layer " + std::to_string(layer) + ", mode " + std::to_string(mode));
            Layer12Frame loud;
            loud.layer = layer;
            loud.mode = mode;
            for (int ch = 0; ch < loud.channels(); ++ch) {
                for (int sb = 0; sb < 3; ++sb) {
                    loud.allocation[ch][sb] = 6;
                    for (int part = 0; part < 3; ++part) loud.scalefactor[ch][sb][part] = 2;
                    for (int t = 0; t < 36; ++t) loud.code[ch][sb][t] = (t * 13) % 60;
                }
            }
            Layer12Frame quiet;
            quiet.layer = layer;
            quiet.mode = mode;
            PreparedContext concealing;
            PreparedContext decoding;
            decode_frame(concealing.state(), loud);
            decode_frame(decoding.state(), loud);

            std::vector<unsigned char> buffer(PCM_START + MP3_OUTPUT_SPACE_MIN + 16, PCM_FILL);
            int offset = PCM_START;
            concealing->frame_header = quiet.header();
            conceal_layer12_frame(concealing.state(), buffer.data(), &offset);
            const Layer12Result silent_frame = decode_frame(decoding.state(), quiet);
            const size_t frame_bytes = size_t(2 * (layer == 1 ? 384 : 1152) * loud.channels());
            ASSERT_EQ(size_t(offset - PCM_START), frame_bytes);
            const std::vector<unsigned char> concealed(buffer.begin() + PCM_START, buffer.begin() + offset);
            EXPECT_TRUE(concealed == silent_frame.pcm);
            EXPECT_FALSE(silent(concealed)) << "the tail of the loud frame";
            EXPECT_EQ(buffer[size_t(offset)], PCM_FILL);
            // Both filters are silent afterwards.
            EXPECT_TRUE(decode_frame(concealing.state(), quiet).pcm == decode_frame(decoding.state(), quiet).pcm);
            EXPECT_TRUE(silent(decode_frame(concealing.state(), quiet).pcm));
        }
    }
}

}  // namespace
