#include "decoder/layer12/sample_requantisation.hpp"

#include <type_traits>

#include "decoder/stream/frame_header.hpp"

namespace {

constexpr int level_of(unsigned code, int steps) { return 2 * int(code) + 1 - steps; }

// The levels of the three samples of every codeword of the grouped classes,
// one block per class: 3 steps (5-bit codewords), 5 (7-bit) and 9 (10-bit).
struct UngroupedLevels {
    signed char of[32 + 128 + 1024][3];
};
constexpr int UNGROUPED_BLOCK_BY_CODEWORD_BITS[11] = {0, 0, 0, 0, 0, 0, 0, 32, 0, 0, 160};

constexpr UngroupedLevels ungrouped_levels() {
    UngroupedLevels table{};
    const int steps_of_block[3] = {3, 5, 9};
    const int block_start[4] = {0, 32, 160, 32 + 128 + 1024};
    for (int block = 0; block < 3; ++block) {
        const int n = steps_of_block[block];
        for (int index = block_start[block]; index < block_start[block + 1]; ++index) {
            int v[3] = {0, 0, 0};
            ungroup_codeword(unsigned(index - block_start[block]), n, v);
            for (int i = 0; i < 3; ++i) table.of[index][i] = static_cast<signed char>(level_of(unsigned(v[i]), n));
        }
    }
    return table;
}
constexpr UngroupedLevels UNGROUPED = ungrouped_levels();

// Levels of the samples a subband sends in one round (Layer I) or granule
// (Layer II), by coded channel; 0 where there are none.
template <int COUNT>
struct RoundLevels {
    int of[2][COUNT];
};

// The three levels of a Layer II granule of class `c`: one codeword of a
// grouped class or three codes.
inline void take_granule_levels(BodyReader& reader, const QuantizationClass& c, int* levels) {
    if (c.steps == 0) {
        levels[0] = levels[1] = levels[2] = 0;
        return;
    }
    reader.need(bits_of_three_samples(c));
    if (c.codeword_bits != 0) {
        const signed char* ungrouped = UNGROUPED.of[UNGROUPED_BLOCK_BY_CODEWORD_BITS[c.codeword_bits] +
                                                    reader.take(c.codeword_bits)];
        for (int i = 0; i < 3; ++i) levels[i] = ungrouped[i];
    } else {
        for (int i = 0; i < 3; ++i) levels[i] = level_of(reader.take(c.code_bits), c.steps);
    }
}

// How the output channels take the coded ones (ChannelRouting), as a type,
// so that the loops over the samples are compiled for each.
enum class Output { BOTH, ONE, MEAN };
template <Output KIND>
using OutputKind = std::integral_constant<Output, KIND>;

// Calls run(OutputKind<...>{}) for the routing's kind.
template <typename Run>
void with_output_kind(const ChannelRouting& routing, Run run) {
    if (routing.mix) {
        run(OutputKind<Output::MEAN>{});
    } else if (routing.output_channels == 2) {
        run(OutputKind<Output::BOTH>{});
    } else {
        run(OutputKind<Output::ONE>{});
    }
}

// Writes the COUNT consecutive time slots of subband `sb` from `first_slot`
// on, of every output channel; ONE takes coded channel `source`.
template <Output KIND, int COUNT>
inline void store_samples(const RoundLevels<COUNT>& levels, const SampleScales& scales, int source, int sb,
                          int part, int first_slot, float (*samples)[576]) {
    const int index = subband_sample_index(sb, first_slot);
    if (KIND == Output::MEAN) {
        const double scale = scales.of[0][sb][part];
        const double other = scales.of[1][sb][part];
        for (int t = 0; t < COUNT; ++t) {
            samples[0][index + 4 * t] = static_cast<float>(scale * levels.of[0][t] + other * levels.of[1][t]);
        }
        return;
    }
    const int outputs = KIND == Output::BOTH ? 2 : 1;
    for (int out = 0; out < outputs; ++out) {
        const int ch = KIND == Output::BOTH ? out : source;
        const double scale = scales.of[ch][sb][part];
        for (int t = 0; t < COUNT; ++t) samples[out][index + 4 * t] = static_cast<float>(scale * levels.of[ch][t]);
    }
}

// Subbands below this send samples of both coded channels, those from it
// up one shared code.
int paired_subbands(const Layer12Fields& fields) { return fields.channels == 2 ? fields.bound : 0; }

// The next code of class `c` as a level; 0 when it sends none. The caller
// has made the code's bits ready.
inline int take_level(BodyReader& reader, const QuantizationClass& c) {
    return c.steps == 0 ? 0 : level_of(reader.take(c.code_bits), c.steps);
}

// Each round's samples are requantised as they are read: the float work of
// one subband overlaps the reading of the next, which depends on the one
// before. (Reading the whole frame first takes fewer instructions, but
// longer.)
template <Output KIND>
void layer1_rounds(BodyReader& reader, const Layer12Fields& fields, const SampleScales& scales, int source,
                   float (*samples)[576]) {
    const int paired = paired_subbands(fields);
    RoundLevels<1> levels;
    for (int t = 0; t < LAYER1_SLOTS; ++t) {
        for (int sb = 0; sb < paired; ++sb) {
            reader.need(2 * LAYER1_CODE_BITS_MAX);
            levels.of[0][0] = take_level(reader, fields.classes[0][sb]);
            levels.of[1][0] = take_level(reader, fields.classes[1][sb]);
            store_samples<KIND>(levels, scales, source, sb, 0, t, samples);
        }
        for (int sb = paired; sb < 32; ++sb) {
            reader.need(LAYER1_CODE_BITS_MAX);
            levels.of[0][0] = levels.of[1][0] = take_level(reader, fields.classes[0][sb]);
            store_samples<KIND>(levels, scales, source, sb, 0, t, samples);
        }
    }
}

template <Output KIND>
void layer2_granules(BodyReader& reader, const Layer12Fields& fields, const SampleScales& scales, int source,
                     int first_granule, float (*samples)[576]) {
    const int paired = paired_subbands(fields);
    RoundLevels<3> levels;
    for (int granule = 0; granule < LAYER2_RUN_GRANULES; ++granule) {
        const int part = (first_granule + granule) / 4;
        for (int sb = 0; sb < paired; ++sb) {
            take_granule_levels(reader, fields.classes[0][sb], levels.of[0]);
            take_granule_levels(reader, fields.classes[1][sb], levels.of[1]);
            store_samples<KIND>(levels, scales, source, sb, part, 3 * granule, samples);
        }
        for (int sb = paired; sb < fields.sblimit; ++sb) {
            take_granule_levels(reader, fields.classes[0][sb], levels.of[0]);
            for (int i = 0; i < 3; ++i) levels.of[1][i] = levels.of[0][i];
            store_samples<KIND>(levels, scales, source, sb, part, 3 * granule, samples);
        }
    }
}

// The subbands from `sblimit` up, which no frame of the stream codes.
void clear_subbands_from(int sblimit, int slots, const ChannelRouting& routing, float (*samples)[576]) {
    for (int out = 0; out < routing.output_channels; ++out) {
        for (int sb = sblimit; sb < 32; ++sb) {
            for (int t = 0; t < slots; ++t) samples[out][subband_sample_index(sb, t)] = 0.0f;
        }
    }
}

}  // namespace

SampleScales sample_scales(const Layer12Fields& fields, const ChannelRouting& routing) {
    // Halving is exact: weight x (scalefactor / n) = (weight x scalefactor) / n.
    const double weight = routing.mix ? 0.5 : 1.0;
    SampleScales scales{};
    if (fields.layer == 1) {
        for (int ch = 0; ch < fields.channels; ++ch) {
            for (int sb = 0; sb < 32; ++sb) {
                const QuantizationClass& c = fields.classes[ch][sb];
                if (c.steps != 0) scales.of[ch][sb][0] = weight * layer1_sample_factor(c.code_bits, fields.scalefactors[ch][sb][0]);
            }
        }
        return scales;
    }
    for (int ch = 0; ch < fields.channels; ++ch) {
        for (int sb = 0; sb < fields.sblimit; ++sb) {
            const int n = fields.classes[ch][sb].steps;
            if (n == 0) continue;
            for (int part = 0; part < 3; ++part) {
                scales.of[ch][sb][part] = weight * layer12_scalefactor(fields.scalefactors[ch][sb][part]) / n;
            }
        }
    }
    return scales;
}

void requantise_layer1_frame(BodyReader& reader, const Layer12Fields& fields, const SampleScales& scales,
                             const ChannelRouting& routing, float (*samples)[576]) {
    with_output_kind(routing, [&](auto kind) {
        read_in_registers(reader, [&](BodyReader& copy) {
            layer1_rounds<decltype(kind)::value>(copy, fields, scales, routing.source[0], samples);
        });
    });
}

void requantise_layer2_run(BodyReader& reader, const Layer12Fields& fields, const SampleScales& scales,
                           const ChannelRouting& routing, int first_granule, float (*samples)[576]) {
    with_output_kind(routing, [&](auto kind) {
        read_in_registers(reader, [&](BodyReader& copy) {
            layer2_granules<decltype(kind)::value>(copy, fields, scales, routing.source[0], first_granule, samples);
        });
    });
    clear_subbands_from(fields.sblimit, LAYER2_RUN_SLOTS, routing, samples);
}

ChannelRouting channel_routing(const FrameHeader& header) {
    ChannelRouting routing{output_channel_count(header), {0, 1}, 0};
    if (header.channels == 2 && routing.output_channels == 1) {
        // As Layer III: selector 1 takes channel 1, selector 3 the mean.
        if (header.channel_select == 1) routing.source[0] = 1;
        // source[0] stays 0, because requantise_slots adds channel 1 to it when mixing.
        if (header.channel_select == 3) routing.mix = 1;
    }
    return routing;
}
