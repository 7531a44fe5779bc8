// The samples of a Layer I or II frame: their codes, the ungrouping of the
// 3, 5 and 9-step codewords, and the requantisation into the subband
// samples the synthesis takes.
#pragma once

#include "decoder/decoder_state.hpp"
#include "decoder/layer12/bit_allocation.hpp"

// The time slots a Layer I frame has, and those of one synthesis run of a
// Layer II frame (6 of its 12 granules of 3 slots).
constexpr int LAYER1_SLOTS = 12;
constexpr int LAYER2_RUN_SLOTS = 18;
constexpr int LAYER2_RUN_GRANULES = LAYER2_RUN_SLOTS / 3;

// Splits a codeword of a grouped class of `steps` (3, 5 or 9) steps into
// its three codes, first in time first: v[0] = c mod n, v[1] = (c div n)
// mod n, v[2] = (c div n^2) mod n. Codewords above n^3 - 1, which no encoder
// sends, wrap (mod n) as in the ISO reference decoder.
constexpr void ungroup_codeword(unsigned codeword, int steps, int v[3]) {
    const unsigned n = unsigned(steps);
    for (int i = 0; i < 3; ++i) {
        v[i] = int(codeword % n);
        codeword /= n;
    }
}

// Which coded channels the output channels take: the output channel count
// of the frame (output_channel_count), each from one channel, or, for a
// single channel of two (channel_select 3), the mean of both.
struct ChannelRouting {
    int output_channels;
    int source[2];   // coded channel of each output channel
    int mix;         // 1: the one output channel is (channel 0 + channel 1) / 2
};
ChannelRouting channel_routing(const FrameHeader& header);

// The factor of every coded channel, subband and part that turns a
// sample's level into its value: the sample of code v in a class of n
// steps is scalefactor x level / n with level = 2v + 1 - n (every class of
// Table B.4 requantises to these n levels spaced 2/n, symmetric about 0),
// so the factor is scalefactor / n, in double precision; 0 where a channel's
// subband has no samples. For the mean of two channels it is halved
// (exactly), so that the mean is the sum of the two channels' values.
// Layer I has part 0 only.
struct SampleScales {
    double of[2][32][3];   // [coded channel][subband][part]
};
SampleScales sample_scales(const Layer12Fields& fields, const ChannelRouting& routing);

// The samples go straight to the output channels' subband samples (every
// subband, 0 where there are no samples), by subband_sample_index: each is
// factor x level, computed in double precision and rounded once to float,
// the mean of two channels the sum of their two products in double
// precision, rounded once to float.

// Reads the 12 rounds of a Layer I frame (one sample of every subband and
// channel with samples per round, subband by subband, channel 0 then 1)
// into slots 0..11 of `samples`, [output channel][index]; Layer I takes
// part 0 of the scale factors.
void requantise_layer1_frame(BodyReader& reader, const Layer12Fields& fields, const SampleScales& scales,
                             const ChannelRouting& routing, float (*samples)[576]);

// Reads the 6 granules of a Layer II frame from `first_granule` on (0 or 6;
// three samples of every subband and channel with samples per granule) into
// slots 0..17 of `samples`. Granules 0-3 take scale factor part 0, 4-7
// part 1, 8-11 part 2.
void requantise_layer2_run(BodyReader& reader, const Layer12Fields& fields, const SampleScales& scales,
                           const ChannelRouting& routing, int first_granule, float (*samples)[576]);
