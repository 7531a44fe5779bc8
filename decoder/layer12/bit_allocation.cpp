#include "decoder/layer12/bit_allocation.hpp"

namespace {

// Scale factors a Layer II subband sends for each scfsi value, and which of
// them each part takes.
constexpr int SCALEFACTORS_SENT[4] = {3, 2, 1, 2};
constexpr unsigned char PART_SOURCE[4][3] = {{0, 1, 2}, {0, 0, 1}, {0, 0, 0}, {0, 1, 1}};

// The frame's layout is read into locals first: the classes written could
// alias the fields of `fields`, which would be loaded again for each one.
int read_layer1_allocation(BodyReader& reader, Layer12Fields& fields) {
    const int start = reader.position();
    const int channels = fields.channels;
    const int sblimit = fields.sblimit;
    const int bound = fields.bound;
    int forbidden = 0;
    int sample_bits = 0;
    int scalefactor_bits = 0;
    for (int sb = 0; sb < sblimit; ++sb) {
        // Mono has bound == sblimit, so its single field is the channel's own, not a shared one.
        const int fields_in_subband = sb < bound ? channels : 1;
        for (int ch = 0; ch < fields_in_subband; ++ch) {
            const unsigned allocation = reader.read(4);
            if (allocation == LAYER1_FORBIDDEN_ALLOCATION) {
                // The class stays at the zero steps that prepare_layer12_fields set, and reading
                // goes on so that the returned bit count covers every field.
                forbidden = 1;
                continue;
            }
            const QuantizationClass c = layer1_class(int(allocation));
            fields.classes[ch][sb] = c;
            if (c.steps == 0) continue;
            // Twelve samples per subband and frame. In stereo, a shared subband with 5-bit codes
            // counts 60 sample bits once but 12 scale factor bits, as each channel has its own
            // scale factor.
            sample_bits += 12 * c.code_bits;
            // One scale factor per channel with samples.
            scalefactor_bits += 6 * (channels / fields_in_subband);
        }
        if (fields_in_subband < channels) fields.classes[1][sb] = fields.classes[0][sb];
    }
    fields.forbidden_allocation = forbidden;
    fields.sample_bits = sample_bits;
    fields.scalefactor_bits = scalefactor_bits;
    return reader.position() - start;
}

// Layer II: every allocation but 0 selects a class (each row lists 2^nbal
// - 1 of them), and a channel with samples sends its scfsi.
int read_layer2_code_fields(BodyReader& reader, const Layer12Fields& fields, Layer2Codes& codes) {
    const int start = reader.position();
    const int channels = fields.channels;
    const int sblimit = fields.sblimit;
    const int bound = fields.bound;
    const AllocationTable* table = fields.table;
    for (int sb = 0; sb < sblimit; ++sb) {
        const int width = table->rows[sb]->nbal;
        const int fields_in_subband = sb < bound ? channels : 1;
        for (int ch = 0; ch < fields_in_subband; ++ch) codes.allocation[ch][sb] = static_cast<unsigned char>(reader.read(width));
        if (fields_in_subband < channels) codes.allocation[1][sb] = codes.allocation[0][sb];
    }
    // This is a second pass because the stream holds all allocation fields before the first scfsi;
    // from the bound up each channel still sends its own scfsi.
    for (int sb = 0; sb < sblimit; ++sb) {
        for (int ch = 0; ch < channels; ++ch) {
            codes.scfsi[ch][sb] = static_cast<unsigned char>(codes.allocation[ch][sb] != 0 ? reader.read(2) : 0);
        }
    }
    return reader.position() - start;
}

// The layout in locals: the scale factors are written as bytes, which
// could alias every field of `fields`.
void read_scalefactor_fields(BodyReader& reader, Layer12Fields& fields) {
    const int sblimit = fields.sblimit;
    const int channels = fields.channels;
    const bool layer1 = fields.layer == 1;
    for (int sb = 0; sb < sblimit; ++sb) {
        for (int ch = 0; ch < channels; ++ch) {
            unsigned char* parts = fields.scalefactors[ch][sb];
            if (fields.classes[ch][sb].steps == 0) {
                // Set here because prepare_layer12_fields leaves the scale factors unset.
                parts[0] = parts[1] = parts[2] = 0;
                continue;
            }
            if (layer1) {   // one for the frame
                parts[0] = parts[1] = parts[2] = static_cast<unsigned char>(reader.read(6));
                continue;
            }
            const int scfsi = fields.scfsi[ch][sb];
            unsigned char sent[3];
            for (int i = 0; i < SCALEFACTORS_SENT[scfsi]; ++i) sent[i] = static_cast<unsigned char>(reader.read(6));
            // With scfsi 1 and the values 20 and 31 sent, the parts become 20, 20, 31. Each row of
            // PART_SOURCE names only indices below its count in SCALEFACTORS_SENT, so no unset
            // entry of sent is used.
            for (int part = 0; part < 3; ++part) parts[part] = sent[PART_SOURCE[scfsi][part]];
        }
    }
}

// Apart from Layer I's reading, which keeps its reader in registers.
__attribute__((noinline)) int read_layer2_allocation(BodyReader& reader, Layer12Fields& fields) {
    Layer2Codes codes;
    const int bits = read_layer2_codes(reader, fields, codes);
    take_layer2_codes(codes, fields);
    return bits;
}

}  // namespace

int read_bit_allocation(BodyReader& reader, Layer12Fields& fields) {
    if (fields.layer == 2) return read_layer2_allocation(reader, fields);
    int bits = 0;
    read_in_registers(reader, [&](BodyReader& copy) { bits = read_layer1_allocation(copy, fields); });
    return bits;
}

int read_layer2_codes(BodyReader& reader, const Layer12Fields& fields, Layer2Codes& codes) {
    int bits = 0;
    read_in_registers(reader, [&](BodyReader& copy) { bits = read_layer2_code_fields(copy, fields, codes); });
    // Kept with the codes so that a later decode can skip these bits and take the codes without
    // reading them again.
    codes.bits = bits;
    return bits;
}

void take_layer2_codes(const Layer2Codes& codes, Layer12Fields& fields) {
    const int channels = fields.channels;
    const int bound = fields.bound;
    const AllocationTable* table = fields.table;
    // A coded subband carries 36 samples, twelve groups of three: a group of 15 bits makes 180
    // sample bits, and scfsi 1 adds 12 bits for two scale factors.
    int sample_bits = 0;
    int scalefactor_bits = 0;
    for (int sb = 0; sb < fields.sblimit; ++sb) {
        for (int ch = 0; ch < channels; ++ch) {
            const unsigned allocation = codes.allocation[ch][sb];
            // Skipping relies on the class and scfsi still being zero from prepare_layer12_fields.
            if (allocation == 0) continue;
            // Allocation 0 has no entry in the row, so allocation 1 is found at index 0.
            const QuantizationClass c = layer2_class_of_steps(table->rows[sb]->steps[allocation - 1]);
            fields.classes[ch][sb] = c;
            // A shared subband's samples are sent once.
            if (ch == 0 || sb < bound) sample_bits += 12 * bits_of_three_samples(c);
            const int scfsi = codes.scfsi[ch][sb];
            fields.scfsi[ch][sb] = static_cast<unsigned char>(scfsi);
            scalefactor_bits += 6 * SCALEFACTORS_SENT[scfsi];
        }
    }
    fields.sample_bits = sample_bits;
    fields.scalefactor_bits = scalefactor_bits;
}

void prepare_layer12_fields(const FrameHeader& header, Layer12Fields& fields) {
    fields.layer = header.layer;
    fields.channels = header.channels;
    fields.forbidden_allocation = 0;
    fields.sample_bits = 0;
    fields.scalefactor_bits = 0;
    if (header.layer == 1) {
        fields.table = nullptr;
        fields.sblimit = 32;
    } else {
        fields.table = &layer2_allocation_table(layer2_table_id(header));
        fields.sblimit = fields.table->sblimit;
    }
    fields.bound = header.channels == 2 ? joint_stereo_bound(header, fields.sblimit) : fields.sblimit;
    for (int ch = 0; ch < 2; ++ch) {
        for (int sb = 0; sb < 32; ++sb) {
            fields.classes[ch][sb] = QuantizationClass{0, 0, 0};
            fields.scfsi[ch][sb] = 0;
        }
    }
}

int protected_field_bits(BodyReader& reader, const Layer12Fields& fields, Layer2Codes& codes) {
    const int shared = fields.sblimit - fields.bound;
    const int allocation_fields = fields.channels * fields.bound + shared;
    // Layer I: 4 bits each, whatever they hold.
    if (fields.layer == 1) return 4 * allocation_fields;
    return read_layer2_codes(reader, fields, codes);
}

// Needs the classes and, for Layer II, the scfsi of the allocation step. It does not test for an
// overrun itself: the caller first compares scalefactor_bits + sample_bits with the bits left.
// Afterwards the reader stands at the first sample.
void read_scalefactors(BodyReader& reader, Layer12Fields& fields) {
    read_in_registers(reader, [&](BodyReader& copy) { read_scalefactor_fields(copy, fields); });
}
