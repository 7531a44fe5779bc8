#include "decoder/layer12/bit_allocation.hpp"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "tests/layer12/layer12_frame_builder.hpp"
#include "tests/support/bit_writer.hpp"

namespace {

struct ReadFields {
    Layer12Fields fields;
    int protected_bits;
    int position;
    bool overrun;
};

ReadFields read_fields(const FrameHeader& header, const BitWriter& w) {
    ReadFields r;
    prepare_layer12_fields(header, r.fields);
    const std::vector<unsigned char> bytes = w.bytes;
    BodyReader reader(bytes.data(), int(bytes.size()));
    r.protected_bits = read_bit_allocation(reader, r.fields);
    read_scalefactors(reader, r.fields);
    r.position = reader.position();
    r.overrun = reader.overrun();
    return r;
}

// Layer II, 48 kHz mono 32 kbit/s: Table B.2c, 8 subbands, nbal 4, 4, 3 x 6.
// Subband 1 carries allocation 1 (3 steps) with the scfsi and the scale
// factors of the case; each part must take the scale factor the standard
// assigns it.
TEST(Layer12BitAllocation, ScfsiSelectsTheScalefactorOfEachPart) {
    struct Case {
        int scfsi;
        std::vector<int> sent;
        int parts[3];
    };
    const Case cases[] = {
        {0, {11, 22, 33}, {11, 22, 33}},
        {1, {11, 22}, {11, 11, 22}},
        {2, {11}, {11, 11, 11}},
        {3, {11, 22}, {11, 22, 22}},
    };
    const FrameHeader header = layer12_header(2, 0, 1, 1, 3, 0);
    for (const Case& c : cases) {
        BitWriter w;
        const int nbal[8] = {4, 4, 3, 3, 3, 3, 3, 3};
        for (int sb = 0; sb < 8; ++sb) w.put(sb == 1 ? 1 : 0, nbal[sb]);
        w.put(uint32_t(c.scfsi), 2);
        for (int sf : c.sent) w.put(uint32_t(sf), 6);
        w.put(0x3F, 6);  // the samples' first bits: must not be taken as a scale factor
        const ReadFields r = read_fields(header, w);
        EXPECT_EQ(r.protected_bits, 26 + 2) << "scfsi " << c.scfsi;
        EXPECT_EQ(r.position, 28 + 6 * int(c.sent.size())) << "scfsi " << c.scfsi;
        EXPECT_EQ(r.fields.classes[0][1].steps, 3);
        for (int part = 0; part < 3; ++part) {
            EXPECT_EQ(r.fields.scalefactors[0][1][part], c.parts[part]) << "scfsi " << c.scfsi << ", part " << part;
        }
        EXPECT_EQ(r.fields.scalefactor_bits, 6 * int(c.sent.size()));
    }
}

// Joint stereo: below the bound a field per channel, from the bound up one
// field for both; scfsi and scale factors stay per channel everywhere.
TEST(Layer12BitAllocation, JointStereoBoundSharesTheAllocationOnly) {
    struct Case {
        const char* name;
        FrameHeader header;
        std::vector<int> nbal;   // by subband, up to sblimit
        int bound;
    };
    const Case cases[] = {
        {"Layer I, bound 4", layer12_header(1, 0, 1, 14, 1, 0), std::vector<int>(32, 4), 4},
        {"Layer I, bound 16", layer12_header(1, 0, 1, 14, 1, 3), std::vector<int>(32, 4), 16},
        // 48 kHz, 384 kbit/s (192 per channel): Table B.2a.
        {"Layer II B.2a, bound 8", layer12_header(2, 0, 1, 14, 1, 1),
         {4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 2, 2, 2, 2}, 8},
        // 48 kHz, 64 kbit/s (32 per channel): Table B.2c, 8 subbands: bound 12 leaves none shared.
        {"Layer II B.2c, bound 12 past sblimit", layer12_header(2, 0, 1, 4, 1, 2), {4, 4, 3, 3, 3, 3, 3, 3}, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int sblimit = int(c.nbal.size());
        const int low = c.bound - 1;                          // the last subband coded per channel
        const int high = c.bound < sblimit ? c.bound + 1 : -1;  // a shared one, if any
        BitWriter w;
        int allocation_bits = 0;
        for (int sb = 0; sb < sblimit; ++sb) {
            for (int ch = 0; ch < (sb < c.bound ? 2 : 1); ++ch) {
                int value = 0;
                if (sb == low) value = ch == 0 ? 1 : 2;
                if (sb == high) value = 2;
                w.put(uint32_t(value), c.nbal[sb]);
                allocation_bits += c.nbal[sb];
            }
        }
        const int layer = c.header.layer;
        // Scfsi (Layer II): subband `low` both channels, then `high` both channels.
        const int scfsi[2][2] = {{2, 2}, {2, 0}};   // [subband low/high][channel]
        if (layer == 2) {
            for (int s = 0; s < (high >= 0 ? 2 : 1); ++s) {
                for (int ch = 0; ch < 2; ++ch) w.put(uint32_t(scfsi[s][ch]), 2);
            }
        }
        // Scale factors, channel by channel within a subband.
        std::vector<int> sent_low = {5, 6};
        std::vector<int> sent_high = layer == 2 ? std::vector<int>{7, 8, 9, 10} : std::vector<int>{7, 8};
        for (int sf : sent_low) w.put(uint32_t(sf), 6);
        if (high >= 0) {
            for (int sf : sent_high) w.put(uint32_t(sf), 6);
        }
        const ReadFields r = read_fields(c.header, w);
        EXPECT_EQ(r.fields.bound, c.bound < sblimit ? c.bound : sblimit);
        EXPECT_EQ(r.protected_bits, allocation_bits + (layer == 2 ? 2 * 2 * (high >= 0 ? 2 : 1) : 0));
        EXPECT_EQ(r.position, w.bit_count);
        EXPECT_NE(r.fields.classes[0][low].steps, r.fields.classes[1][low].steps);
        EXPECT_EQ(r.fields.scalefactors[0][low][2], 5);
        EXPECT_EQ(r.fields.scalefactors[1][low][2], 6);
        if (high >= 0) {
            EXPECT_EQ(r.fields.classes[0][high].steps, r.fields.classes[1][high].steps);
            EXPECT_NE(r.fields.classes[1][high].steps, 0);
            const int expected[2][3] = {{7, 7, 7}, {8, layer == 2 ? 9 : 8, layer == 2 ? 10 : 8}};
            for (int ch = 0; ch < 2; ++ch) {
                for (int part = 0; part < 3; ++part) {
                    EXPECT_EQ(r.fields.scalefactors[ch][high][part], expected[ch][part]) << ch << ", " << part;
                }
            }
        }
    }
}

// Layer I allocation 15 is forbidden: flagged, its subband gets no samples.
TEST(Layer12BitAllocation, Layer1Allocation15IsFlagged) {
    const FrameHeader header = layer12_header(1, 0, 1, 14, 3, 0);
    for (int value : {14, 15}) {
        BitWriter w;
        for (int sb = 0; sb < 32; ++sb) w.put(sb == 9 ? uint32_t(value) : 0u, 4);
        w.put(0, 6);
        const ReadFields r = read_fields(header, w);
        EXPECT_EQ(r.fields.forbidden_allocation, value == 15 ? 1 : 0);
        EXPECT_EQ(r.fields.classes[0][9].steps, value == 15 ? 0 : 32767);
        EXPECT_EQ(r.protected_bits, 128);
    }
}

// Fields that run past the body read as zeros and show as an overrun.
TEST(Layer12BitAllocation, ReaderStopsAtTheBodyEnd) {
    const unsigned char bytes[3] = {0xAB, 0xCD, 0xEF};
    BodyReader reader(bytes, 2);
    EXPECT_EQ(reader.read(4), 0xAu);
    EXPECT_EQ(reader.read(12), 0xBCDu);
    EXPECT_FALSE(reader.overrun());
    EXPECT_EQ(reader.bits_left(), 0);
    EXPECT_EQ(reader.read(3), 0u);   // not the 0xEF behind the body
    EXPECT_TRUE(reader.overrun());
    BodyReader empty(nullptr, 0);
    EXPECT_EQ(empty.read(0), 0u);
    EXPECT_FALSE(empty.overrun());
}

// Fields read one by one and codes taken in groups through the cache give
// the body's bits, then zeros past its end, wherever the groups start and
// however close to the end: the cache loads eight bytes at once only where
// they lie inside the body. The body sits at the end of a buffer of its
// size, so that a load past it shows under the sanitizers.
TEST(Layer12BitAllocation, CachedReadsMatchTheBitsNearTheBodyEnd) {
    std::mt19937 rng(32);
    for (int size = 0; size <= 20; ++size) {
        for (int trial = 0; trial < 40; ++trial) {
            std::vector<unsigned char> body(static_cast<size_t>(size));
            for (unsigned char& byte : body) byte = static_cast<unsigned char>(rng());
            auto bit_at = [&](int i) { return i < 8 * size ? (body[size_t(i >> 3)] >> (7 - (i & 7))) & 1u : 0u; };
            BodyReader reader(body.data(), size);
            int expected_position = 0;
            while (expected_position < 8 * size + 40) {
                // A group: one field by read(), or several taken after one need().
                const bool group = rng() % 2 == 0;
                int widths[3] = {int(rng() % 17), 0, 0};
                int count = 1;
                if (group) {
                    count = 1 + int(rng() % 3);
                    int total = 0;
                    for (int i = 0; i < count; ++i) total += widths[i] = 1 + int(rng() % 16);
                    reader.need(total);
                }
                for (int i = 0; i < count; ++i) {
                    unsigned expected = 0;
                    for (int b = 0; b < widths[i]; ++b) expected = (expected << 1) | bit_at(expected_position + b);
                    const unsigned got = group ? reader.take(widths[i]) : reader.read(widths[i]);
                    ASSERT_EQ(got, expected) << "size " << size << ", bit " << expected_position;
                    expected_position += widths[i];
                }
                ASSERT_EQ(reader.position(), expected_position);
                ASSERT_EQ(reader.overrun(), expected_position > 8 * size);
            }
        }
    }
}

}  // namespace
