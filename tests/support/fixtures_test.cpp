// Checks the fixtures the build encodes: that the Layer III ones cover every
// sampling frequency in both channel counts and free format, that the Layer I
// and II ones cover every channel mode, CRC words, padding and free format,
// and that each file is an unbroken sequence of frames as its manifest line
// says.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "tests/support/fixtures.hpp"
#include "tools/frame_walk.hpp"

namespace {

struct RateCode {
    int sample_rate;
    const char* version;
    unsigned version_bits;         // header bits 20..19: 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5
    unsigned sampling_frequency;   // header bits 11..10
};

// sampling_frequency codes of ISO/IEC 11172-3 and 13818-3, and of MPEG-2.5.
constexpr RateCode RATE_CODES[] = {
    {44100, "mpeg1", 3, 0},   {48000, "mpeg1", 3, 1},   {32000, "mpeg1", 3, 2},
    {22050, "mpeg2", 2, 0},   {24000, "mpeg2", 2, 1},   {16000, "mpeg2", 2, 2},
    {11025, "mpeg2.5", 0, 0}, {12000, "mpeg2.5", 0, 1}, {8000, "mpeg2.5", 0, 2},
};

// Returns a pointer into the static table, which stays valid for the whole run, or null for a
// frequency that is not listed.
const RateCode* rate_code(int sample_rate) {
    for (const RateCode& code : RATE_CODES) {
        if (code.sample_rate == sample_rate) return &code;
    }
    return nullptr;
}

// Reads four bytes big-endian, so the caller must make sure that offset + 4 does not pass the end.
// Each byte is widened before its shift because 0xFF << 24 does not fit a signed int.
uint32_t header_word(const std::vector<unsigned char>& stream, size_t offset) {
    return uint32_t(stream[offset]) << 24 | uint32_t(stream[offset + 1]) << 16 | uint32_t(stream[offset + 2]) << 8 |
           stream[offset + 3];
}

size_t frame_length(const FixtureRecord& record, unsigned padding_bit) {
    return size_t(frame_bytes(record.layer, record.bitrate_kbps, record.sample_rate, int(padding_bit)));
}

// Gives the two-bit mode field of the header. Every name other than the three tested here yields
// 3, the single-channel code.
unsigned mode_code(const std::string& mode) {
    if (mode == "stereo") return 0;
    if (mode == "joint") return 1;
    return mode == "dual" ? 2 : 3;
}

// One row of the header check. Flags and multi-bit fields are both held as unsigned, so a single
// loop can compare and print them all.
struct FieldCheck {
    const char* field;
    unsigned actual;
    unsigned expected;
};

// Counts the frames of `stream`, each expected where the length of the one
// before ends, with the header fields the manifest line implies. Reports
// the first fault and returns -1.
int count_frames(const FixtureRecord& record, const std::vector<unsigned char>& stream) {
    const RateCode* code = rate_code(record.sample_rate);
    if (code == nullptr) {
        ADD_FAILURE() << "no such sampling frequency: " << record.sample_rate;
        return -1;
    }
    size_t offset = 0;
    int frames = 0;
    // Four bytes must remain for a header to be read. An empty stream skips the loop and gives 0
    // frames without a failure.
    while (offset + 4 <= stream.size()) {
        const uint32_t word = header_word(stream, offset);
        const unsigned padding_bit = (word >> 9) & 1;
        const unsigned bitrate_index = (word >> 12) & 15;
        // The expected layer and protection values are inverted on purpose: Layer III is coded as
        // 4 - 3 = 1, and a protection_bit of 0 means that a CRC word is present. In
        // constant-bitrate streams padding may vary from frame to frame, so that row compares 0
        // with 0 there.
        const FieldCheck checks[] = {
            {"sync", word >> 21, 0x7FF},
            {"ID bits", (word >> 19) & 3, code->version_bits},
            {"layer bits (4 - layer)", (word >> 17) & 3, unsigned(4 - record.layer)},
            {"protection_bit (0: CRC word)", (word >> 16) & 1, unsigned(!record.crc)},
            {"sampling_frequency", (word >> 10) & 3, code->sampling_frequency},
            {"mode is single channel", ((word >> 6) & 3) == 3, record.channels == 1},
            {"mode", (word >> 6) & 3, mode_code(record.mode)},
            {"bitrate_index is 0", bitrate_index == 0, unsigned(record.free_format)},
            {"padding_bit in free format", record.free_format ? padding_bit : 0, 0},
        };
        for (const FieldCheck& check : checks) {
            if (check.actual != check.expected) {
                ADD_FAILURE() << check.field << ": " << check.actual << " instead of " << check.expected
                              << " in the header at byte " << offset << " (frame " << frames << ")";
                // Going on would be pointless, since after one bad header the following offsets
                // can't be relied on.
                return -1;
            }
        }
        // A free-format header doesn't tell its bitrate, so the length has to come from the
        // record. For Layer III at 128 kbit/s and 44100 Hz that is 417 bytes, or 418 with padding.
        offset += frame_length(record, padding_bit);
        ++frames;
    }
    // Catches both ways of ending badly: one to three stray bytes too few for a header, and a last
    // frame cut short, where offset has run past the size.
    if (offset != stream.size()) {
        ADD_FAILURE() << "the last frame ends at byte " << offset << " of " << stream.size();
        return -1;
    }
    return frames;
}

TEST(Fixtures, CoverEverySamplingFrequencyInMonoAndStereoAtSeveralBitrates) {
    const std::vector<FixtureRecord> records = layer3_fixtures();
    ASSERT_FALSE(records.empty()) << "no manifest in " << MP3_FIXTURE_DIR;
    for (const RateCode& code : RATE_CODES) {
        for (int channels = 1; channels <= 2; ++channels) {
            // A set, so that two fixtures with the same bitrate count once and the minimum of 2
            // means two different bitrates. Free-format records are left out of it.
            std::set<int> bitrates;
            for (const FixtureRecord& record : records) {
                if (record.sample_rate == code.sample_rate && record.channels == channels && !record.free_format) {
                    EXPECT_EQ(record.version, code.version) << record.file;
                    bitrates.insert(record.bitrate_kbps);
                }
            }
            EXPECT_GE(bitrates.size(), 2u) << code.sample_rate << " Hz, " << channels << " channel(s)";
        }
    }
}

TEST(Fixtures, IncludeFreeFormatStreamsAt48And32Kilohertz) {
    const std::vector<FixtureRecord> records = layer3_fixtures();
    ASSERT_FALSE(records.empty()) << "no manifest in " << MP3_FIXTURE_DIR;
    for (int sample_rate : {48000, 32000}) {
        int free_format_streams = 0;
        for (const FixtureRecord& record : records) {
            // The condition is a bool and adds 1 for a matching record, 0 otherwise.
            free_format_streams += record.free_format && record.sample_rate == sample_rate;
        }
        EXPECT_GE(free_format_streams, 1) << sample_rate << " Hz";
    }
}

TEST(Fixtures, FilesAreUnbrokenFrameSequencesOfTheCountedLength) {
    const std::vector<FixtureRecord> records = read_fixture_manifest();
    // Without this an empty manifest would let the loop run zero times and the test pass with
    // nothing checked.
    ASSERT_FALSE(records.empty()) << "no manifest in " << MP3_FIXTURE_DIR;
    for (const FixtureRecord& record : records) {
        // count_frames reports byte offsets and fields but not the file, so the trace adds its
        // name to those failures.
        SCOPED_TRACE(record.file);
        const std::vector<unsigned char> stream = read_file_bytes(fixture_path(record.file));
        ASSERT_FALSE(stream.empty());
        EXPECT_GT(record.frame_count, 10);
        // A fault inside count_frames returns -1, which also fails here, after the message that
        // says where it happened.
        EXPECT_EQ(count_frames(record, stream), record.frame_count);
    }
}

// A free-format fixture is its constant-bitrate source with bitrate_index
// cleared in every header (the high nibble of the third header byte) and
// nothing else changed.
TEST(Fixtures, FreeFormatFilesDifferFromTheirSourceOnlyInBitrateIndex) {
    const std::vector<FixtureRecord> records = layer3_fixtures();
    ASSERT_FALSE(records.empty()) << "no manifest in " << MP3_FIXTURE_DIR;
    for (const FixtureRecord& free : records) {
        if (!free.free_format) continue;
        SCOPED_TRACE(free.file);
        // Looks for the constant-bitrate record with the same frequency, channel count and
        // bitrate. If several match, the last one is used.
        const FixtureRecord* source = nullptr;
        for (const FixtureRecord& record : records) {
            if (!record.free_format && record.sample_rate == free.sample_rate && record.channels == free.channels &&
                record.bitrate_kbps == free.bitrate_kbps) {
                source = &record;
            }
        }
        ASSERT_NE(source, nullptr) << "no constant-bitrate stream of the same settings";
        const std::vector<unsigned char> free_bytes = read_file_bytes(fixture_path(free.file));
        const std::vector<unsigned char> source_bytes = read_file_bytes(fixture_path(source->file));
        // Must stop the test on a mismatch, because the loop below indexes both files with the
        // same i.
        ASSERT_EQ(free_bytes.size(), source_bytes.size());
        // One fixed length serves for the whole file because free-format frames are expected to
        // have padding_bit 0.
        const size_t length = frame_length(free, 0);
        int rewritten_headers = 0;
        for (size_t i = 0; i < free_bytes.size(); ++i) {
            // Picks the third byte of each header: with 384-byte frames these are bytes 2, 386,
            // 770 and so on. The source must have a nonzero high nibble there, or clearing it
            // would have changed nothing, and the low nibble must be equal in both. A source byte
            // of 0x94 has to become 0x04.
            if (i % length == 2) {
                EXPECT_NE(source_bytes[i] & 0xF0, 0) << "byte " << i;
                EXPECT_EQ(free_bytes[i], source_bytes[i] & 0x0F) << "byte " << i;
                ++rewritten_headers;
            } else if (free_bytes[i] != source_bytes[i]) {
                ADD_FAILURE() << "byte " << i << " differs";
                // One difference is enough to report; a shifted file would otherwise print a
                // failure for almost every byte.
                break;
            }
        }
        EXPECT_EQ(rewritten_headers, free.frame_count);
    }
}

// Each layer in every channel mode, with and without CRC words, in MPEG-1
// and MPEG-2 LSF, in free format and with padded frames.
TEST(Fixtures, Layer12StreamsCoverModesCrcVersionsPaddingAndFreeFormat) {
    for (int layer : {1, 2}) {
        SCOPED_TRACE("Layer " + std::to_string(layer));
        std::set<std::string> modes, versions;
        std::set<int> crc, free_format;
        bool padded = false;
        for (const FixtureRecord& record : layer12_fixtures()) {
            if (record.layer != layer) continue;
            modes.insert(record.mode);
            versions.insert(record.version);
            crc.insert(record.crc);
            free_format.insert(record.free_format);
            const std::vector<unsigned char> stream = read_file_bytes(fixture_path(record.file));
            // offsets is a data member, so the loop keeps the temporary result of walk_frames
            // alive. An accessor returning a reference would not do that before C++23.
            for (size_t offset : walk_frames(stream, layer, record.bitrate_kbps, record.sample_rate).offsets) {
                padded |= header_padding_bit(stream, offset) == 1;
            }
        }
        EXPECT_EQ(modes, (std::set<std::string>{"dual", "joint", "mono", "stereo"}));
        EXPECT_EQ(versions, (std::set<std::string>{"mpeg1", "mpeg2"}));
        EXPECT_EQ(crc, (std::set<int>{0, 1}));
        EXPECT_EQ(free_format, (std::set<int>{0, 1}));
        // One padded frame in any stream of the layer is enough.
        EXPECT_TRUE(padded);
    }
}

// The Layer I streams send every allocation 0..14 (2..15-bit samples) and
// use every joint stereo bound; the allocation fields of every frame are read.
TEST(Fixtures, Layer1StreamsUseEveryAllocationAndJointStereoBound) {
    std::set<unsigned> allocations, bounds;
    for (const FixtureRecord& record : layer12_fixtures()) {
        if (record.layer != 1) continue;
        const std::vector<unsigned char> stream = read_file_bytes(fixture_path(record.file));
        for (size_t offset : walk_frames(stream, 1, record.bitrate_kbps, record.sample_rate).offsets) {
            const uint32_t word = header_word(stream, offset);
            // In joint stereo the subbands from bound upwards share one allocation field between
            // the channels. A mode_extension of 2 gives 4 * (2 + 1) = 12; in other modes 32 means
            // that no subband is shared.
            const unsigned bound = ((word >> 6) & 3) == 1 ? 4 * (((word >> 4) & 3) + 1) : 32;
            if (bound < 32) bounds.insert(bound);
            // Allocation starts right behind the 32-bit header, or 16 bits later when a CRC word
            // is present.
            size_t bit = 8 * offset + (record.crc ? 48 : 32);
            for (unsigned sb = 0; sb < 32; ++sb) {
                // Both channels have a field below the bound and one serves for both above it:
                // bound 4 gives 4 * 2 + 28 = 36 fields, or 18 bytes.
                for (int ch = 0; ch < (sb < bound ? record.channels : 1); ++ch, bit += 4) {
                    // bit is a multiple of 4, so the shift is 4 for the high nibble and 0 for the
                    // low one.
                    allocations.insert((stream[bit / 8] >> (4 - bit % 8)) & 15);
                }
            }
        }
    }
    std::set<unsigned> every_allocation;
    for (unsigned a = 0; a <= 14; ++a) every_allocation.insert(a);
    // Equality also rejects the value 15, which must not occur.
    EXPECT_EQ(allocations, every_allocation);
    EXPECT_EQ(bounds, (std::set<unsigned>{4, 8, 12, 16}));
}

}  // namespace
