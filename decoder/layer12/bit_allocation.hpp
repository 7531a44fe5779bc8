// The fields of a Layer I or II frame in front of its samples: bit
// allocation, scale factor selection (Layer II) and scale factors.
#pragma once

#include "decoder/decoder_state.hpp"
#include "decoder/layer12/body_reader.hpp"
#include "decoder/layer12/layer12_tables.hpp"

// The fields of one frame, read in one call: a local of the frame decoding.
struct Layer12Fields {
    int layer;                        // 1 or 2
    int channels;                     // coded channels: 1 or 2
    int sblimit;                      // subbands 0 .. sblimit - 1 are coded (Layer I: 32)
    int bound;                        // subbands from here up share allocation and samples
    const AllocationTable* table;     // Layer II; null for Layer I
    int forbidden_allocation;         // a Layer I allocation field held 15
    int scalefactor_bits;             // bits of the scale factors the allocation and scfsi demand
    int sample_bits;                  // bits of the samples of the whole frame (a shared subband's once)
    QuantizationClass classes[2][32]; // by channel and subband; steps 0: no samples
    unsigned char scfsi[2][32];       // Layer II scale factor selection, by channel and subband
    unsigned char scalefactors[2][32][3];  // scale factor index by channel, subband and part
};

// Sets up `fields` for the frame of `header` (layer 1 or 2): channels,
// sblimit, bound, allocation table; nothing is allocated yet.
void prepare_layer12_fields(const FrameHeader& header, Layer12Fields& fields);

// Reads the allocation fields (subband by subband, channel 0 then 1; one
// field for both channels from the bound up) and, for Layer II, the 2-bit
// scfsi of every channel and subband with samples. Returns the number of
// bits read: those the CRC covers after the header. A Layer I allocation of
// 15 sets forbidden_allocation (its subband gets no samples). Counts the
// bits of the scale factors and samples the fields demand.
int read_bit_allocation(BodyReader& reader, Layer12Fields& fields);

// Layer II's part of read_bit_allocation in two steps: the codes of the
// allocation and scfsi fields read into `codes` (their bits returned and
// kept in codes.bits), then taken into `fields` (prepared): the classes,
// the scfsi and the bits of the scale factors and samples they demand.
int read_layer2_codes(BodyReader& reader, const Layer12Fields& fields, Layer2Codes& codes);
void take_layer2_codes(const Layer2Codes& codes, Layer12Fields& fields);

// The bits that read_bit_allocation reads for `fields` (prepared): those
// the CRC covers. Layer I's follow from the number of allocation fields;
// Layer II's codes are read into `codes` (read_layer2_codes).
int protected_field_bits(BodyReader& reader, const Layer12Fields& fields, Layer2Codes& codes);

// Reads the 6-bit scale factors of every channel and subband with samples
// into all three parts: Layer I one (part 0, copied to 1 and 2), Layer II
// as scfsi selects: 0 one per part; 1 one for parts 0 and 1, one for part 2;
// 2 one for all three; 3 one for part 0, one for parts 1 and 2.
void read_scalefactors(BodyReader& reader, Layer12Fields& fields);
