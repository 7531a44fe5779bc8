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

// Samples of a run of time slots as exact integers: the sample of code v in
// a class of n steps is level / n with level = 2v + 1 - n (every class of
// Table B.4 requantises to these n levels spaced 2/n, symmetric about 0).
// 0 where a channel's subband has no samples; the channels of a shared
// subband hold the same levels.
struct SampleLevels {
    int of[2][32][LAYER2_RUN_SLOTS];   // [channel][subband][time slot of the run]
};

// Bits the samples of the whole frame take: 12 Layer I rounds or 12 Layer
// II granules; a shared subband's samples count once.
int sample_bits(const Layer12Fields& fields);

// Splits a codeword of a grouped class of `steps` (3, 5 or 9) steps into
// its three codes, first in time first: v[0] = c mod n, v[1] = (c div n)
// mod n, v[2] = (c div n^2) mod n. Codewords above n^3 - 1, which no encoder
// sends, wrap (mod n) as in the ISO reference decoder.
void ungroup_codeword(unsigned codeword, int steps, int v[3]);

// Reads the 12 rounds of a Layer I frame (one sample of every subband and
// channel with samples per round, subband by subband, channel 0 then 1)
// into slots 0..11 of `levels`.
void read_layer1_samples(BodyReader& reader, const Layer12Fields& fields, SampleLevels& levels);

// Reads the next 6 granules of a Layer II frame (three samples of every
// subband and channel with samples per granule) into slots 0..17.
void read_layer2_granules(BodyReader& reader, const Layer12Fields& fields, SampleLevels& levels);

// Which coded channels the output channels take: the output channel count
// of the frame (output_channel_count), each from one channel, or, for a
// single channel of two (channel_select 3), the mean of both.
struct ChannelRouting {
    int output_channels;
    int source[2];   // coded channel of each output channel
    int mix;         // 1: the one output channel is (channel 0 + channel 1) / 2
};
ChannelRouting channel_routing(const FrameHeader& header);

// Requantises `slots` time slots of `levels` into ctx.subband_samples of the
// output channels (every subband, 0 where there are no samples), by
// subband_sample_index. Slot t belongs to granule first_granule + t / 3
// (Layer II: granules 0-3 take scale factor part 0, 4-7 part 1, 8-11 part
// 2; Layer I: part 0). Each sample is scalefactor x level / n, computed in
// double precision and rounded once to float.
void requantise_slots(DecoderState& ctx, const Layer12Fields& fields, const SampleLevels& levels, int slots,
                      int first_granule, const ChannelRouting& routing);
