#include "decoder/layer12/sample_requantisation.hpp"

#include "decoder/stream/frame_header.hpp"

namespace {

// Coded channels that send samples of subband `sb`: one above the bound.
int channels_sending(const Layer12Fields& fields, int sb) { return sb < fields.bound ? fields.channels : 1; }

int level_of(unsigned code, int steps) { return 2 * int(code) + 1 - steps; }

// A shared subband's samples, read into channel 0, belong to channel 1 too.
void share_subband(SampleLevels& levels, int sb, int slots) {
    for (int t = 0; t < slots; ++t) levels.of[1][sb][t] = levels.of[0][sb][t];
}

void clear_levels(SampleLevels& levels) {
    for (auto& channel : levels.of) {
        for (auto& subband : channel) {
            for (int& level : subband) level = 0;
        }
    }
}

// Scale factor / steps of every channel, subband and part: a sample is this
// times its level. 0 where there are no samples. `weight` is 1, or 0.5 for
// the mean of two channels (exact).
struct SampleSteps {
    double of[2][32][3];
};

SampleSteps sample_steps(const Layer12Fields& fields, double weight) {
    SampleSteps steps{};
    for (int ch = 0; ch < fields.channels; ++ch) {
        for (int sb = 0; sb < fields.sblimit; ++sb) {
            const int n = fields.classes[ch][sb].steps;
            if (n == 0) continue;
            for (int part = 0; part < 3; ++part) {
                steps.of[ch][sb][part] = weight * layer12_scalefactor(fields.scalefactors[ch][sb][part]) / n;
            }
        }
    }
    return steps;
}

}  // namespace

int sample_bits(const Layer12Fields& fields) {
    int bits = 0;
    for (int sb = 0; sb < fields.sblimit; ++sb) {
        for (int ch = 0; ch < channels_sending(fields, sb); ++ch) {
            const QuantizationClass& c = fields.classes[ch][sb];
            if (c.steps == 0) continue;
            bits += 12 * (fields.layer == 1 ? c.code_bits : bits_of_three_samples(c));
        }
    }
    return bits;
}

void ungroup_codeword(unsigned codeword, int steps, int v[3]) {
    const unsigned n = unsigned(steps);
    for (int i = 0; i < 3; ++i) {
        v[i] = int(codeword % n);
        codeword /= n;
    }
}

void read_layer1_samples(BodyReader& reader, const Layer12Fields& fields, SampleLevels& levels) {
    clear_levels(levels);
    for (int t = 0; t < LAYER1_SLOTS; ++t) {
        for (int sb = 0; sb < 32; ++sb) {
            for (int ch = 0; ch < channels_sending(fields, sb); ++ch) {
                const QuantizationClass& c = fields.classes[ch][sb];
                if (c.steps != 0) levels.of[ch][sb][t] = level_of(reader.read(c.code_bits), c.steps);
            }
        }
    }
    for (int sb = fields.bound; sb < 32 && fields.channels == 2; ++sb) share_subband(levels, sb, LAYER1_SLOTS);
}

void read_layer2_granules(BodyReader& reader, const Layer12Fields& fields, SampleLevels& levels) {
    clear_levels(levels);
    for (int granule = 0; granule < LAYER2_RUN_GRANULES; ++granule) {
        const int t = 3 * granule;
        for (int sb = 0; sb < fields.sblimit; ++sb) {
            for (int ch = 0; ch < channels_sending(fields, sb); ++ch) {
                const QuantizationClass& c = fields.classes[ch][sb];
                if (c.steps == 0) continue;
                int* slot = &levels.of[ch][sb][t];
                if (c.codeword_bits != 0) {
                    int v[3];
                    ungroup_codeword(reader.read(c.codeword_bits), c.steps, v);
                    for (int i = 0; i < 3; ++i) slot[i] = level_of(unsigned(v[i]), c.steps);
                } else {
                    for (int i = 0; i < 3; ++i) slot[i] = level_of(reader.read(c.code_bits), c.steps);
                }
            }
        }
    }
    for (int sb = fields.bound; sb < fields.sblimit && fields.channels == 2; ++sb) {
        share_subband(levels, sb, LAYER2_RUN_SLOTS);
    }
}

ChannelRouting channel_routing(const FrameHeader& header) {
    ChannelRouting routing{output_channel_count(header), {0, 1}, 0};
    if (header.channels == 2 && routing.output_channels == 1) {
        // As Layer III: selector 1 takes channel 1, selector 3 the mean.
        if (header.channel_select == 1) routing.source[0] = 1;
        if (header.channel_select == 3) routing.mix = 1;
    }
    return routing;
}

void requantise_slots(DecoderState& ctx, const Layer12Fields& fields, const SampleLevels& levels, int slots,
                      int first_granule, const ChannelRouting& routing) {
    const SampleSteps steps = sample_steps(fields, routing.mix ? 0.5 : 1.0);
    for (int out = 0; out < routing.output_channels; ++out) {
        float* samples = ctx.subband_samples[out];
        const int ch = routing.source[out];
        for (int sb = 0; sb < 32; ++sb) {
            for (int t = 0; t < slots; ++t) {
                const int part = (first_granule + t / 3) / 4;
                double value = steps.of[ch][sb][part] * levels.of[ch][sb][t];
                if (routing.mix) value += steps.of[1][sb][part] * levels.of[1][sb][t];
                samples[subband_sample_index(sb, t)] = static_cast<float>(value);
            }
        }
    }
}
