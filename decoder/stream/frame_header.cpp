/*
 * Unpacks the 32-bit header word into fields, rejects words that cannot start a frame, and derives
 * the frame's length from bitrate, sampling frequency and padding. The body length is computed in
 * one place, which the parser and the queries for a hypothetical bitrate, the shortest and the
 * longest body share. Identities built from a word or from a parsed header compare alike, so a
 * candidate can be matched against the current stream without a full parse. The table lookups do
 * not check their indexes, so a word should pass header_plausible first.
 */
#include "decoder/stream/frame_header.hpp"

#include "decoder/diagnostics.hpp"

namespace {

// Bit rates in kbit/s by [low_sample_rate][layer - 1][bitrate_index]:
// ISO/IEC 11172-3 Table 3-B.1 (row 0) and ISO/IEC 13818-3 (row 1, also MPEG-2.5).
constexpr int BITRATE_KBPS[2][3][16] = {
    {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
     {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0}},
    {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0}},
};

unsigned field(uint32_t word, int low_bit, int width) {
    return (word >> low_bit) & ((1u << width) - 1u);
}

// The two layer bits count downwards: 3 is Layer I, 1 is Layer III, and the reserved 0 comes out
// as 4, which header_plausible rejects and the bitrate table has no row for.
int layer_number(uint32_t word) { return 4 - int(field(word, 17, 2)); }
unsigned sampling_frequency_code(uint32_t word) { return field(word, 10, 2); }
int mode_of(uint32_t word) { return int(field(word, 6, 2)); }
int channels_of_mode(int mode) { return mode == 3 ? 1 : 2; }

// Bit 20 clear marks MPEG-2.5; bit 19 (ID) separates MPEG-1 from MPEG-2.
int is_version_2_5(uint32_t word) { return field(word, 20, 1) == 0 ? 1 : 0; }
// MPEG-2.5 counts as low sample rate too, so code that must tell it from MPEG-2 has to test
// version_2_5 first.
int is_low_sample_rate(uint32_t word) { return is_version_2_5(word) ? 1 : 1 - int(field(word, 19, 1)); }

// Body bytes (behind the header) of an unpadded frame at `bitrate` kbit/s.
// A Layer I frame holds 384 samples in slots of 4 bytes, a Layer II frame
// 1152 samples, a Layer III frame 1152 (576 at the lower sampling
// frequencies), in slots of a byte.
int body_size_at(const FrameHeader& header, int bitrate) {
    const int frequency = sample_rate_hz[header.sample_rate_index];
    // The division must come before the multiplication by 4, so that the length is cut to whole
    // slots: 128 kbit/s at 44100 Hz gives 34 slots, 136 bytes, and a body of 132.
    if (header.layer == 1) return bitrate * 12000 / frequency * 4 - 4;
    if (header.layer == 2) return bitrate * 144000 / frequency - 4;
    // The shift doubles the divisor for the half-length frames of the lower frequencies: 64 kbit/s
    // at 22050 Hz gives 9216000 / 44100 = 208, a body of 204.
    return bitrate * 144000 / (frequency << header.low_sample_rate) - 4;
}

int bitrate_at(const FrameHeader& header, int bitrate_index) {
    return BITRATE_KBPS[header.low_sample_rate][header.layer - 1][bitrate_index];
}

int sample_rate_index_of(uint32_t word) {
    const int code = int(sampling_frequency_code(word));
    // Offsets into sample_rate_hz, three entries per version. The reserved code 3 must be kept
    // out: it would land on the next version's first entry, or for MPEG-2.5 on index 9, past the
    // end of the table.
    return is_version_2_5(word) ? code + 6 : code + 3 * is_low_sample_rate(word);
}

}  // namespace

// ISO/IEC 11172-3 and 13818-3 sampling frequencies, then the MPEG-2.5 extension.
const int sample_rate_hz[9] = {44100, 48000, 32000, 22050, 24000, 16000, 11025, 12000, 8000};

int header_plausible(uint32_t word, int required_layer) {
    if (!has_sync_bits(word)) return 0;
    const int layer = layer_number(word);
    if (layer == 4) return 0;                          // layer: reserved
    if (layer != 3 && is_version_2_5(word)) return 0;  // MPEG-2.5 defines Layer III only
    if (required_layer > 0 && layer != required_layer) return 0;
    // Index 0, free format, passes this test; its length has to be found by other means.
    if (field(word, 12, 4) == 15) return 0;            // bitrate_index: forbidden
    if (sampling_frequency_code(word) == 3) return 0;  // reserved
    if (field(word, 0, 2) == 2) return 0;              // emphasis: reserved
    return 1;
}

StreamIdentity stream_identity(uint32_t word) {
    return StreamIdentity{layer_number(word), channels_of_mode(mode_of(word)), is_low_sample_rate(word),
                          is_version_2_5(word), sample_rate_index_of(word)};
}

StreamIdentity stream_identity(const FrameHeader& header) {
    return StreamIdentity{header.layer, header.channels, header.low_sample_rate, header.version_2_5,
                          header.sample_rate_index};
}

bool same_format(const StreamIdentity& a, const StreamIdentity& b) {
    return a.layer == b.layer && a.low_sample_rate == b.low_sample_rate && a.version_2_5 == b.version_2_5 &&
           a.sample_rate_index == b.sample_rate_index;
}

bool same_identity(const StreamIdentity& a, const StreamIdentity& b) {
    return same_format(a, b) && a.channels == b.channels;
}

// The sampling frequency's index tells the version as well.
int stream_number(const StreamIdentity& identity) {
    // Mixed-radix numbering: layer, then channel count, then one of nine frequencies. Layer III
    // with two channels at 44100 Hz is (2 * 2 + 1) * 9 + 0 = 45, and the highest number is 53.
    return ((identity.layer - 1) * 2 + identity.channels - 1) * 9 + identity.sample_rate_index;
}

int side_info_size(const FrameHeader& header) {
    const int size = header.low_sample_rate ? (header.channels == 1 ? 9 : 17) : (header.channels == 1 ? 17 : 32);
    // The CRC word lies between the header and the side information, so its two bytes are counted
    // here and offsets taken from this size already skip it.
    return size + (header.crc_present ? 2 : 0);
}

int bitrate_kbps(const FrameHeader& header) { return bitrate_at(header, header.bitrate_index); }

int padding_slot_bytes(const FrameHeader& header) { return header.layer == 1 ? 4 : 1; }

int padding_bytes(const FrameHeader& header) { return header.padding_bit * padding_slot_bytes(header); }

int output_channel_count(const FrameHeader& header) {
    // A channel_select of 0 or more picks a single channel, so a two-channel frame then yields
    // mono output; a negative value keeps both.
    return header.channels == 1 || header.channel_select >= 0 ? 1 : 2;
}

int mpeg_version_number(const FrameHeader& header) {
    return header.version_2_5 ? 25 : header.low_sample_rate ? 2 : 1;
}

const char* versionNameMP3(int mpeg_version) {
    switch (mpeg_version) {
        case 1: return "1";
        case 2: return "2";
        case 25: return "2.5";
        default: return "?";
    }
}

const char* layerNameMP3(int layer) {
    static const char* const NAMES[3] = {"I", "II", "III"};
    return layer >= 1 && layer <= 3 ? NAMES[layer - 1] : "?";
}

int parse_frame_header(const DecoderState& ctx, FrameHeader& header, uint32_t word) {
    header.low_sample_rate = is_low_sample_rate(word);
    header.version_2_5 = is_version_2_5(word);
    header.layer = layer_number(word);
    // Tested before the frequency index is used as a divisor's lookup. On this return only the
    // version and layer fields have been overwritten; the rest of `header` keeps its earlier
    // contents, so it should not be used as a parsed header.
    if (sampling_frequency_code(word) == 3) {
        report(ctx, MP3_DIAG_RESERVED_FREQUENCY, "Stream error\n");
        return HEADER_RESERVED_FREQUENCY;
    }
    header.sample_rate_index = sample_rate_index_of(word);
    header.crc_present = 1 - int(field(word, 16, 1));  // protection_bit
    header.bitrate_index = int(field(word, 12, 4));
    header.padding_bit = int(field(word, 9, 1));
    header.private_bit = int(field(word, 8, 1));
    header.mode = mode_of(word);
    header.mode_extension = int(field(word, 4, 2));
    header.copyright = int(field(word, 3, 1));
    header.original = int(field(word, 2, 1));
    header.emphasis = int(field(word, 0, 2));
    // channel_select does not come from the word and is left as it was, which is why callers start
    // from a copy of the stream's current header.
    header.channels = channels_of_mode(header.mode);

    if (header.bitrate_index == 0) {
        header.body_size = 0;  // free format: the length is learned from the next header
        return 1;
    }
    // Comes last because the length depends on the version, layer, frequency, bitrate and padding
    // fields set above.
    header.body_size = body_size_at(header, bitrate_kbps(header)) + padding_bytes(header);
    return 1;
}

int body_size_with(const FrameHeader& header, int bitrate_index, int padding_bit) {
    // Takes bitrate and padding from the arguments and ignores the header's own, so a caller can
    // ask what length the frame would have if those fields were damaged. Index 0 has no rate and
    // would give -4.
    return body_size_at(header, bitrate_at(header, bitrate_index)) + padding_bit * padding_slot_bytes(header);
}

// Index 1 is the lowest real rate, as 0 means free format. For Layer III at 44100 Hz it is 32
// kbit/s: 104 bytes, a body of 100.
int free_format_min_body(const FrameHeader& header) { return body_size_at(header, bitrate_at(header, 1)); }

int largest_body_size(const FrameHeader& header) {
    // Index 14 is the highest rate in each row of the table, and the slot is added whether or not
    // the header has its padding bit set.
    return body_size_at(header, bitrate_at(header, 14)) + padding_slot_bytes(header);
}
