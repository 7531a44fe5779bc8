// A stream's length, and where a sample lies in it, from its first bytes
// alone: the first frame's Xing/Info tag, its VBRI header, or its bitrate
// with the stream's size. Nothing is decoded and no frame but the first is
// followed, so the figures are those the encoder wrote, or a constant
// bitrate's, not the walk's count.
//
// A VBRI header (written by Fraunhofer's encoders) lies 32 bytes behind the
// header of a Layer III frame, whatever its version and mode: "VBRI", then
// big-endian version (2 bytes), delay (2), quality (2), stream bytes (4),
// frames (4), table entries (2), scale factor (2), bytes per entry (2, 1 to
// 4) and frames per entry (2), then the table: each entry, times the scale
// factor, the bytes of one stretch of that many frames.
#include "decoder/decoder_state.hpp"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "decoder/frame_output.hpp"
#include "decoder/stream/frame_header.hpp"
#include "decoder/stream/id3v2_tag.hpp"
#include "decoder/stream/info_tag.hpp"

namespace {

// A larger stream size is taken as unknown: the bound keeps every product
// below within 64 bits and every quotient within a double's exact integers.
constexpr long long STREAM_BYTES_MAX = 1LL << 48;

constexpr int VBRI_AT = 4 + 32;
constexpr int VBRI_STREAM_BYTES_AT = VBRI_AT + 10;
constexpr int VBRI_FRAMES_AT = VBRI_AT + 14;
constexpr int VBRI_ENTRIES_AT = VBRI_AT + 18;
constexpr int VBRI_SCALE_AT = VBRI_AT + 20;
constexpr int VBRI_ENTRY_BYTES_AT = VBRI_AT + 22;
constexpr int VBRI_FRAMES_PER_ENTRY_AT = VBRI_AT + 24;
constexpr int VBRI_TABLE_AT = VBRI_AT + 26;

// The Xing table counts positions in 256ths of the stream's bytes.
constexpr double XING_TABLE_SCALE = 256.0;

// The header and tag readers report problems through a context; the
// estimate has no stream to report on, so it hands them one without a sink.
const DecoderState& silent_context() {
    static DecoderState silent{};
    return silent;
}

long long big_endian(const unsigned char* bytes, int count) {
    long long value = 0;
    for (int i = 0; i < count; ++i) value = (value << 8) | bytes[i];
    return value;
}

uint32_t word_at(const unsigned char* data, long long at) { return uint32_t(big_endian(data + at, 4)); }

FrameHeader parsed_header(uint32_t word) {
    FrameHeader header{};
    header.channel_select = -1;
    parse_frame_header(silent_context(), header, word);
    return header;
}

// Offset behind the ID3v2 tags that begin `data`; -1 when data ends inside
// one, or right behind them, before any frame.
long long behind_id3v2_tags(const unsigned char* data, int size) {
    long long at = 0;
    while (at < size) {
        const int tag = id3v2_tag_size(data + at, int(size - at), true);
        if (tag == 0) return at;
        if (tag == TAG_UNDECIDED) return -1;
        at += tag;
    }
    return -1;
}

// A header found by searching is taken, as the decoder takes it, only when
// the next header of its stream lies where its frame ends; here that must
// be inside `data`. A free-format frame has no length to look behind.
bool confirmed_by_next_header(const unsigned char* data, int size, long long at) {
    const uint32_t word = word_at(data, at);
    if (!header_plausible(word, 0)) return false;
    const FrameHeader header = parsed_header(word);
    if (header.body_size == 0) return false;
    const long long next = at + 4 + header.body_size;
    if (next + 4 > size) return false;
    const uint32_t next_word = word_at(data, next);
    return header_plausible(next_word, header.layer) &&
           same_identity(stream_identity(word), stream_identity(next_word));
}

// The stream's first header at or behind `from`: at `from` it is taken as
// it stands, like the decoder takes a stream's first header; -1 when none.
long long first_header_at(const unsigned char* data, int size, long long from) {
    if (from + 4 <= size && header_plausible(word_at(data, from), 0)) return from;
    for (long long at = from + 1; at + 4 <= size; ++at) {
        if (confirmed_by_next_header(data, size, at)) return at;
    }
    return -1;
}

struct FirstFrame {
    long long at;         // offset of its header in the stream
    FrameHeader header;
    int length;           // bytes, header included; 0 for free format
    int tag_bytes;        // its bytes from the header on that a tag may occupy, all in data
};

// Finds the first frame and makes sure `data` holds the bytes of it that a
// tag may occupy (the longest Xing/Info and LAME tag, or the whole frame when
// shorter, or the whole stream when shorter still): without them the figures
// would come from a tag seen in part, so no estimate is better.
bool find_first_frame(const unsigned char* data, int size, long long stream_bytes, FirstFrame& frame) {
    const long long from = behind_id3v2_tags(data, size);
    if (from < 0) return false;
    frame.at = first_header_at(data, size, from);
    if (frame.at < 0) return false;
    frame.header = parsed_header(word_at(data, frame.at));
    frame.length = frame.header.body_size > 0 ? 4 + frame.header.body_size : 0;
    long long wanted = frame.header.layer == 3 ? INFO_TAG_MAX_BYTES : 4;
    if (frame.length > 0) wanted = std::min<long long>(wanted, frame.length);
    if (stream_bytes >= 0) wanted = std::max(4LL, std::min(wanted, stream_bytes - frame.at));
    if (size - frame.at < wanted) return false;
    frame.tag_bytes = int(wanted);
    return true;
}

// A VBRI seek table. It lies in the VBRI frame; one that reaches past the
// frame is damaged and not used, one that reaches past `data` is cut short.
struct VbriTable {
    const unsigned char* entries;  // null: none usable
    int count;
    int entry_bytes;
    long long scale;
    long long frames_per_entry;
    bool cut_short;
};

// What the estimate knows of the stream: its first frame, the audio frames,
// and the bytes from the first frame to the stream's end.
struct StreamModel {
    FirstFrame first;
    int source;
    long long frames;             // audio frames
    long long samples;            // per channel, gapless-trimmed when the LAME tag allows
    int tag_frame;                // 1: the first frame holds a tag and is not among `frames`
    long long span;               // bytes from the first frame's header to the stream's end; -1 unknown
    const unsigned char* xing_table;  // 100 entries, or null
    VbriTable vbri_table;         // entries null: none
};

int samples_per_frame(const StreamModel& model) { return frame_sample_count(model.first.header); }

// Frames at the first frame's bitrate that fill `bytes`, the nearest whole
// number, at least 1; 0 for a free-format frame, whose bitrate is unknown.
long long frames_at_bitrate(const FrameHeader& header, long long bytes) {
    const int bitrate = bitrate_kbps(header);
    if (bitrate == 0 || bytes <= 0) return 0;
    const double seconds_per_frame = double(frame_sample_count(header)) / sample_rate_hz[header.sample_rate_index];
    const double bytes_per_frame = bitrate * 1000.0 / 8.0 * seconds_per_frame;
    return std::max(1LL, std::llround(double(bytes) / bytes_per_frame));
}

bool from_bitrate(StreamModel& model, long long audio_bytes) {
    model.source = MP3_ESTIMATE_BITRATE;
    model.frames = frames_at_bitrate(model.first.header, audio_bytes);
    model.samples = model.frames * samples_per_frame(model);
    return model.frames > 0;
}

// The Info tag gives the frame count, and with a LAME tag's delay and
// padding the samples gapless decoding outputs. Without a frame count the
// audio frames behind the tag's frame are counted at its bitrate.
bool from_info_tag(const unsigned char* frame, StreamModel& model) {
    const FirstFrame& first = model.first;
    MP3InfoTag tag{};
    if (first.header.layer != 3 || !read_info_tag(silent_context(), frame, first.tag_bytes, tag)) return false;
    model.tag_frame = 1;
    if (tag.has_byte_count && tag.byte_count > 0) model.span = tag.byte_count;
    const int table_at = info_tag_seek_table_at(first.header, frame, first.tag_bytes);
    if (table_at > 0) model.xing_table = frame + table_at;
    if (!tag.has_frame_count) return from_bitrate(model, model.span - first.length);
    model.source = MP3_ESTIMATE_INFO_TAG;
    model.frames = tag.frame_count;
    model.samples = tag.frame_count * samples_per_frame(model);
    if (tag.has_delay_and_padding) {
        const KeptRange kept = gapless_kept_range(tag, samples_per_frame(model));
        model.samples = std::max(0LL, kept.until - kept.from);
    }
    return true;
}

VbriTable vbri_table(const unsigned char* data, int size, const FirstFrame& first) {
    const unsigned char* frame = data + first.at;
    const int count = int(big_endian(frame + VBRI_ENTRIES_AT, 2));
    const int entry_bytes = int(big_endian(frame + VBRI_ENTRY_BYTES_AT, 2));
    const long long scale = big_endian(frame + VBRI_SCALE_AT, 2);
    const long long frames_per_entry = big_endian(frame + VBRI_FRAMES_PER_ENTRY_AT, 2);
    const long long table_end = VBRI_TABLE_AT + (long long)count * entry_bytes;
    const bool usable = count > 0 && entry_bytes >= 1 && entry_bytes <= 4 && scale > 0 && frames_per_entry > 0 &&
                        table_end <= first.length;
    if (!usable) return VbriTable{};
    if (first.at + table_end > size) return VbriTable{nullptr, 0, 0, 0, 0, true};
    return VbriTable{frame + VBRI_TABLE_AT, count, entry_bytes, scale, frames_per_entry, false};
}

// The VBRI frame itself holds no audio of the encoder's (it decodes to
// silence); its frame count is that of the frames behind it.
bool from_vbri(const unsigned char* data, int size, StreamModel& model) {
    const FirstFrame& first = model.first;
    const unsigned char* frame = data + first.at;
    if (first.header.layer != 3 || first.tag_bytes < VBRI_TABLE_AT || std::memcmp(frame + VBRI_AT, "VBRI", 4) != 0) {
        return false;
    }
    const long long frames = big_endian(frame + VBRI_FRAMES_AT, 4);
    if (frames == 0) return false;
    model.source = MP3_ESTIMATE_VBRI;
    model.tag_frame = 1;
    model.frames = frames;
    model.samples = frames * samples_per_frame(model);
    const long long stream_bytes = big_endian(frame + VBRI_STREAM_BYTES_AT, 4);
    if (stream_bytes > 0) model.span = stream_bytes;
    model.vbri_table = vbri_table(data, size, first);
    return true;
}

bool model_stream(const unsigned char* data, int size, long long stream_bytes, StreamModel& model) {
    if (data == nullptr || size <= 0) return false;
    if (stream_bytes > STREAM_BYTES_MAX) stream_bytes = -1;
    model = StreamModel{};
    if (!find_first_frame(data, size, stream_bytes, model.first)) return false;
    model.span = stream_bytes > model.first.at ? stream_bytes - model.first.at : -1;
    const unsigned char* frame = data + model.first.at;
    return from_info_tag(frame, model) || (model.tag_frame == 0 && from_vbri(data, size, model)) ||
           (model.tag_frame == 0 && from_bitrate(model, model.span));
}

// kbit/s over the stream's bytes and every frame's playing time, the tag's
// frame included; 0 when the bytes are unknown or the figure absurd.
int average_bitrate(const StreamModel& model) {
    if (model.span <= 0) return 0;
    const double seconds = double(model.frames + model.tag_frame) * samples_per_frame(model) /
                           sample_rate_hz[model.first.header.sample_rate_index];
    const long long kbps = std::llround(double(model.span) * 8.0 / 1000.0 / seconds);
    return kbps <= INT_MAX ? int(kbps) : 0;
}

// Bytes from the first frame to `fraction` of the playing time by the Xing
// table: entry i holds the position at i %, the end lies at 256.
double xing_position(const unsigned char* table, long long span, double fraction) {
    const double percent = fraction * SEEK_TABLE_ENTRIES;
    const int entry = std::min(int(percent), SEEK_TABLE_ENTRIES - 1);
    const double from = table[entry];
    const double to = entry + 1 < SEEK_TABLE_ENTRIES ? table[entry + 1] : XING_TABLE_SCALE;
    return (from + (to - from) * (percent - entry)) / XING_TABLE_SCALE * double(span);
}

// Bytes from the first frame to `fraction` of the VBRI frames: the stretches
// in front, and the part of the stretch that holds the position.
double vbri_position(const VbriTable& table, long long frames, double fraction) {
    const double stretches = fraction * double(frames) / double(table.frames_per_entry);
    double position = 0;
    for (int i = 0; i < table.count && i < stretches; ++i) {
        const double bytes = double(big_endian(table.entries + i * table.entry_bytes, table.entry_bytes) * table.scale);
        position += bytes * std::min(1.0, stretches - i);
    }
    return position;
}

long long sample_offset(const StreamModel& model, long long sample, long long stream_bytes) {
    const long long total = model.frames * samples_per_frame(model);
    const double fraction = double(std::min(sample, total)) / double(total);
    double position;
    if (model.xing_table != nullptr && model.span > 0) {
        position = xing_position(model.xing_table, model.span, fraction);
    } else if (model.vbri_table.entries != nullptr) {
        position = vbri_position(model.vbri_table, model.frames, fraction);
    } else if (model.span > 0) {
        position = fraction * double(model.span);
    } else {
        return -1;
    }
    long long offset = model.first.at + std::llround(std::min(position, double(STREAM_BYTES_MAX)));
    if (stream_bytes >= 0 && stream_bytes <= STREAM_BYTES_MAX) offset = std::min(offset, stream_bytes);
    return offset;
}

}  // namespace

int estimateMP3(const unsigned char* data, int size, long long stream_bytes, MP3Estimate* estimate) {
    StreamModel model;
    if (estimate == nullptr || !model_stream(data, size, stream_bytes, model)) return 0;
    const FrameHeader& header = model.first.header;
    *estimate = MP3Estimate{model.source,
                            model.frames,
                            model.samples,
                            sample_rate_hz[header.sample_rate_index],
                            output_channel_count(header),
                            mpeg_version_number(header),
                            header.layer,
                            average_bitrate(model)};
    return 1;
}

long long estimateOffsetMP3(const unsigned char* data, int size, long long stream_bytes, long long sample) {
    StreamModel model;
    if (sample < 0 || !model_stream(data, size, stream_bytes, model) || model.vbri_table.cut_short) return -1;
    return sample_offset(model, sample, stream_bytes);
}
