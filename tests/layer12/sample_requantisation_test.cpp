#include "decoder/layer12/sample_requantisation.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "tests/layer12/layer12_frame_builder.hpp"
#include "tests/support/bit_writer.hpp"

namespace {

// Every codeword of the grouped classes: v1 = c mod n comes first.
TEST(Layer12Samples, UngroupingTakesTheLowDigitFirst) {
    for (int n : {3, 5, 9}) {
        for (int c = 0; c < n * n * n; ++c) {
            int v[3];
            ungroup_codeword(unsigned(c), n, v);
            EXPECT_EQ(v[0] + n * v[1] + n * n * v[2], c) << n;
            for (int i = 0; i < 3; ++i) EXPECT_LT(v[i], n);
            EXPECT_EQ(v[0], c % n);
        }
        // Codewords no encoder sends wrap, as in the ISO reference decoder.
        int v[3];
        ungroup_codeword(unsigned(n * n * n), n, v);
        EXPECT_EQ(v[2], 0);
    }
}


// Writes the codes of one Layer II granule of class `c` as the standard
// groups them: one codeword for the grouped classes, v1 in its lowest digit.
void put_granule(BitWriter& w, const QuantizationClass& c, const int* v) {
    if (c.codeword_bits != 0) {
        w.put(uint32_t(v[0] + c.steps * v[1] + c.steps * c.steps * v[2]), c.codeword_bits);
    } else {
        for (int i = 0; i < 3; ++i) w.put(uint32_t(v[i]), c.code_bits);
    }
}

struct LayerTwoRun {
    Layer12Fields fields;
    DecoderState ctx;
};

// Mono output of one coded channel.
constexpr ChannelRouting MONO{1, {0, 1}, 0};

// A Layer II mono frame of Table B.2a (48 kHz, 192 kbit/s) with one class in
// subband `sb` and scale factor 1.0 (index 3); its 6 granules of codes
// `codes[t]` written as the standard groups them, then requantised.
std::unique_ptr<LayerTwoRun> read_one_subband(int sb, int steps, const std::vector<int>& codes) {
    auto run = std::make_unique<LayerTwoRun>();
    run->ctx = {};
    prepare_layer12_fields(layer12_header(2, 0, 1, 10, 3), run->fields);
    run->fields.classes[0][sb] = layer2_class_of_steps(steps);
    for (int part = 0; part < 3; ++part) run->fields.scalefactors[0][sb][part] = 3;
    BitWriter w;
    for (int g = 0; g < 6; ++g) put_granule(w, run->fields.classes[0][sb], &codes[size_t(3 * g)]);
    BodyReader reader(w.bytes.data(), int(w.bytes.size()));
    requantise_layer2_run(reader, run->fields, sample_scales(run->fields, MONO), MONO, 0, run->ctx.subband_samples);
    EXPECT_EQ(reader.position(), w.bit_count);
    return run;
}

// Grouped codewords carry three consecutive samples, v1 first in time; the
// other classes three codes in a row. Subbands without samples are silent.
TEST(Layer12Samples, GranulesKeepTheSamplesInTimeOrder) {
    for (int steps : {3, 5, 7, 9, 15, 65535}) {
        std::vector<int> codes(18);
        for (int t = 0; t < 18; ++t) codes[size_t(t)] = (7 * t + 3) % steps;
        const auto run = read_one_subband(4, steps, codes);
        const float* samples = run->ctx.subband_samples[0];
        for (int t = 0; t < 18; ++t) {
            const int level = 2 * codes[size_t(t)] + 1 - steps;
            EXPECT_EQ(samples[subband_sample_index(4, t)], float(1.0 / steps * level))
                << steps << " steps, slot " << t;
        }
        for (int sb = 0; sb < 32; ++sb) {
            if (sb != 4) {
                EXPECT_EQ(samples[subband_sample_index(sb, 5)], 0.0f);
            }
        }
    }
}

// Requantisation follows the standard's formula s' = scalefactor x C x
// (s''' + D) of Table B.4 for every code of every class, with s''' the code
// read as a two's complement fraction after inverting its first bit, and is
// the exact value rounded once to float.
TEST(Layer12Samples, RequantisationIsTheStandardFormulaRoundedOnce) {
    auto ctx = std::make_unique<DecoderState>();
    *ctx = {};
    for (int class_index = 0; class_index < LAYER2_CLASS_COUNT; ++class_index) {
        const QuantizationClass c = LAYER2_CLASSES[class_index];
        const int n = c.steps;
        const long double two_b = std::ldexp(1.0L, c.code_bits);
        const long double C = two_b / n;
        const long double D = (two_b - n + 1) / two_b;
        for (int scalefactor_index : {0, 1, 2, 3, 17, 40, 62, 63}) {
            Layer12Fields fields{};
            fields.layer = 2;
            fields.channels = 1;
            fields.sblimit = 32;
            fields.bound = 32;
            for (int sb = 0; sb < 32; ++sb) {
                fields.classes[0][sb] = c;
                for (int part = 0; part < 3; ++part) fields.scalefactors[0][sb][part] = uint8_t(scalefactor_index);
            }
            // Every code v once, 18 slots x 32 subbands at a time.
            for (int first = 0; first < n; first += 18 * 32) {
                auto code = [&](int sb, int t) { return std::min(first + 18 * sb + t, n - 1); };
                BitWriter w;
                for (int g = 0; g < 6; ++g) {
                    for (int sb = 0; sb < 32; ++sb) {
                        const int v[3] = {code(sb, 3 * g), code(sb, 3 * g + 1), code(sb, 3 * g + 2)};
                        put_granule(w, c, v);
                    }
                }
                BodyReader reader(w.bytes.data(), int(w.bytes.size()));
                requantise_layer2_run(reader, fields, sample_scales(fields, MONO), MONO, 0, ctx->subband_samples);
                ASSERT_EQ(reader.position(), w.bit_count);
                const long double scalefactor = std::exp2l((3.0L - scalefactor_index) / 3.0L);
                for (int sb = 0; sb < 32; ++sb) {
                    for (int t = 0; t < 18; ++t) {
                        const int v = code(sb, t);
                        const long double fraction = (v - two_b / 2) / (two_b / 2);   // s'''
                        const float expected = static_cast<float>(scalefactor * C * (fraction + D));
                        ASSERT_EQ(ctx->subband_samples[0][subband_sample_index(sb, t)], expected)
                            << n << " steps, code " << v << ", scale factor " << scalefactor_index;
                    }
                }
            }
        }
    }
}

// The parts of Layer II: granules 0-3 take part 0, 4-7 part 1, 8-11 part 2.
TEST(Layer12Samples, GranulesTakeTheScalefactorOfTheirPart) {
    auto ctx = std::make_unique<DecoderState>();
    *ctx = {};
    Layer12Fields fields{};
    fields.layer = 2;
    fields.channels = 1;
    fields.sblimit = 32;
    fields.bound = 32;
    fields.classes[0][0] = layer2_class_of_steps(3);
    const uint8_t parts[3] = {3, 6, 9};   // 1, 1/2, 1/4
    for (int part = 0; part < 3; ++part) fields.scalefactors[0][0][part] = parts[part];
    BitWriter w;
    const int twos[3] = {2, 2, 2};   // code 2 of 3: 2/3
    for (int g = 0; g < 12; ++g) put_granule(w, fields.classes[0][0], twos);
    BodyReader reader(w.bytes.data(), int(w.bytes.size()));
    const SampleScales scales = sample_scales(fields, MONO);
    for (int first_granule : {0, 6}) {
        requantise_layer2_run(reader, fields, scales, MONO, first_granule, ctx->subband_samples);
        for (int t = 0; t < 18; ++t) {
            const int part = (first_granule + t / 3) / 4;
            EXPECT_EQ(ctx->subband_samples[0][subband_sample_index(0, t)], float(2.0 / 3.0 / (1 << part)))
                << "granule " << first_granule + t / 3;
        }
    }
}

}  // namespace
