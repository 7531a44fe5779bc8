// A stream's length and a sample's byte offset estimated from its first
// bytes: against the header walk's exact count on real streams, from built
// Xing/Info and VBRI frames and their seek tables, from a constant bitrate,
// and on cut-short and random input, which must never be read past its end.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tests/support/decode_driver.hpp"
#include "tests/support/fixtures.hpp"
#include "tests/support/info_frame_builder.hpp"
#include "tests/support/tag_bytes.hpp"

namespace {

using Bytes = std::vector<unsigned char>;

// Bytes the tests hand over as a stream's start: enough for any first frame.
constexpr size_t FIRST_BYTES = 4096;

struct EstimateRun {
    int result;
    MP3Estimate estimate;
};

// The first `count` bytes in a block of exactly that size, so that
// AddressSanitizer sees any read behind them.
Bytes prefix(const Bytes& stream, size_t count) {
    return Bytes(stream.begin(), stream.begin() + long(std::min(count, stream.size())));
}

EstimateRun estimate_of(const Bytes& data, long long stream_bytes) {
    EstimateRun run{0, MP3Estimate{}};
    run.result = estimateMP3(data.data(), int(data.size()), stream_bytes, &run.estimate);
    return run;
}

bool operator==(const MP3Estimate& a, const MP3Estimate& b) {
    return a.source == b.source && a.frames == b.frames && a.samples == b.samples &&
           a.sample_rate == b.sample_rate && a.channels == b.channels && a.mpeg_version == b.mpeg_version &&
           a.layer == b.layer && a.average_bitrate == b.average_bitrate;
}

WalkRun walk_whole(const Bytes& stream, const ContextSetup& setup = no_setup) {
    return walk_stream(stream, [] { return size_t(4096); }, setup);
}

// MPEG-1 Layer III joint stereo at 128 kbit/s and 44.1 kHz, unpadded:
// 417-byte frames.
HeaderFields mpeg1_stereo_128() {
    HeaderFields f;
    f.mode_extension = 0;
    return f;
}

HeaderFields mpeg2_mono_64() {
    HeaderFields f;
    f.version = MpegVersion::MPEG2;
    f.mode = 3;
    f.mode_extension = 0;
    f.bitrate_index = 8;   // 64 kbit/s
    return f;
}

void append_silent_frames(Bytes& stream, const HeaderFields& f, int count) {
    for (int i = 0; i < count; ++i) append(stream, silent_frame(f, body_size_of(f)));
}

// --- Real streams against the walk --------------------------------------------

struct RealStream {
    std::string name;
    Bytes bytes;
    bool free_format;
};

std::vector<RealStream> real_streams() {
    std::vector<RealStream> streams;
    streams.push_back({"sounds/music.mp3", read_file_bytes(MP3_SOURCE_DIR "/sounds/music.mp3"), false});
    for (const FixtureRecord& record : read_fixture_manifest()) {
        streams.push_back({record.file, read_file_bytes(fixture_path(record.file)), record.free_format == 1});
    }
    return streams;
}

// The sample and the fixtures carry no tag and keep one bitrate: their
// estimate from the first frame's bitrate and the file's size is the walk's
// count, frame for frame. Free format has no bitrate to estimate from.
TEST(StreamEstimate, MatchesTheWalkOnTheSampleAndTheFixtures) {
    const std::vector<RealStream> streams = real_streams();
    ASSERT_GT(streams.size(), 1u) << "the fixture manifest is missing";
    for (const RealStream& s : streams) {
        SCOPED_TRACE(s.name);
        ASSERT_FALSE(s.bytes.empty());
        const long long size = (long long)s.bytes.size();
        const Bytes first = prefix(s.bytes, FIRST_BYTES);
        const EstimateRun run = estimate_of(first, size);
        if (s.free_format) {
            EXPECT_EQ(run.result, 0);
            EXPECT_EQ(estimateOffsetMP3(first.data(), int(first.size()), size, 0), -1);
            continue;
        }
        ASSERT_EQ(run.result, 1);
        const WalkRun walk = walk_whole(s.bytes);
        EXPECT_EQ(run.estimate.source, MP3_ESTIMATE_BITRATE);
        EXPECT_EQ(run.estimate.frames, walk.totals.frames);
        EXPECT_EQ(run.estimate.samples, walk.totals.samples);
        EXPECT_EQ(run.estimate.sample_rate, walk.totals.sample_rate);
        EXPECT_EQ(run.estimate.channels, walk.totals.max_channels);
        EXPECT_EQ(run.estimate.mpeg_version, walk.totals.mpeg_version);
        EXPECT_EQ(run.estimate.layer, walk.totals.layer);
        const double seconds = double(walk.totals.samples) / walk.totals.sample_rate;
        EXPECT_NEAR(run.estimate.average_bitrate, double(walk.totals.frame_bytes) * 8 / 1000 / seconds, 1.0);
        // Halfway through the playing time lies halfway through the frames.
        const long long middle = estimateOffsetMP3(first.data(), int(first.size()), size, walk.totals.samples / 2);
        EXPECT_NEAR(double(middle), double(size) / 2, double(size) / walk.totals.frames);
    }
}

// --- Xing/Info frames ---------------------------------------------------------

struct InfoCase {
    const char* name;
    HeaderFields header;
    InfoTagFields tag;       // frame_count and byte_count are set from the stream
    bool id3v2_in_front;
    bool size_known;         // stream_bytes is the stream's size, else -1
    int source;
    bool bitrate_known;      // the tag's byte count or the stream's size gives the average bitrate
};

InfoTagFields info_tag(uint32_t flags, bool lame_tag, int delay, int padding) {
    InfoTagFields t;
    t.flags = flags;
    t.lame_tag = lame_tag;
    t.delay = delay;
    t.padding = padding;
    return t;
}

constexpr int AUDIO_FRAMES = 24;

struct BuiltStream {
    Bytes bytes;
    long long first_frame_at;
};

// [ID3v2 tag] Info frame, then AUDIO_FRAMES silent frames; the tag counts
// those frames and every byte from the Info frame on.
BuiltStream info_stream(const HeaderFields& f, InfoTagFields tag, bool id3v2_in_front) {
    BuiltStream stream;
    if (id3v2_in_front) stream.bytes = id3v2_tag(3, false, Bytes(300, 0x5A));
    stream.first_frame_at = (long long)stream.bytes.size();
    tag.frame_count = AUDIO_FRAMES;
    tag.byte_count = uint32_t((AUDIO_FRAMES + 1) * (4 + body_size_of(f)));
    append(stream.bytes, info_frame(f, body_size_of(f), tag).bytes);
    append_silent_frames(stream.bytes, f, AUDIO_FRAMES);
    return stream;
}

// What gapless decoding outputs is the length an Info tag gives: the frame
// count, trimmed by a LAME tag's delay and padding (at least the decoder's
// delay of 529 at the end). Without a frame count the audio behind the Info
// frame is counted at its bitrate.
TEST(StreamEstimate, ReadsTheInfoTagAsGaplessDecodingCountsIt) {
    const InfoCase cases[] = {
        {"frame count, LAME tag", mpeg1_stereo_128(), info_tag(XING_ALL_FIELDS, true, 576, 1000), false, true,
         MP3_ESTIMATE_INFO_TAG, true},
        {"LAME padding below the decoder's delay", mpeg1_stereo_128(), info_tag(XING_ALL_FIELDS, true, 576, 300),
         false, true, MP3_ESTIMATE_INFO_TAG, true},
        {"frame count without LAME tag", mpeg1_stereo_128(), info_tag(XING_FRAMES, false, 0, 0), false, true,
         MP3_ESTIMATE_INFO_TAG, true},
        {"frame count, size unknown, no byte count", mpeg1_stereo_128(), info_tag(XING_FRAMES, true, 1105, 700),
         false, false, MP3_ESTIMATE_INFO_TAG, false},
        {"size unknown, the tag's byte count", mpeg1_stereo_128(), info_tag(XING_FRAMES | XING_BYTES, false, 0, 0),
         false, false, MP3_ESTIMATE_INFO_TAG, true},
        {"MPEG-2 mono, tag behind 9 bytes of side information", mpeg2_mono_64(),
         info_tag(XING_ALL_FIELDS, true, 576, 900), false, true, MP3_ESTIMATE_INFO_TAG, true},
        {"ID3v2 tag in front", mpeg1_stereo_128(), info_tag(XING_ALL_FIELDS, true, 576, 1000), true, true,
         MP3_ESTIMATE_INFO_TAG, true},
        {"no frame count: the bitrate and the stream's size", mpeg1_stereo_128(),
         info_tag(XING_SEEK_TABLE, false, 0, 0), true, true, MP3_ESTIMATE_BITRATE, true},
        {"no frame count: the bitrate and the tag's byte count", mpeg1_stereo_128(),
         info_tag(XING_BYTES, false, 0, 0), false, false, MP3_ESTIMATE_BITRATE, true},
    };
    for (const InfoCase& c : cases) {
        SCOPED_TRACE(c.name);
        const BuiltStream stream = info_stream(c.header, c.tag, c.id3v2_in_front);
        const long long size = (long long)stream.bytes.size();
        const EstimateRun run = estimate_of(prefix(stream.bytes, FIRST_BYTES), c.size_known ? size : -1);
        ASSERT_EQ(run.result, 1);
        const WalkRun gapless = walk_whole(stream.bytes, gapless_setup);
        EXPECT_EQ(run.estimate.source, c.source);
        EXPECT_EQ(run.estimate.frames, AUDIO_FRAMES);
        EXPECT_EQ(run.estimate.samples, gapless.totals.samples);
        EXPECT_EQ(run.estimate.sample_rate, gapless.totals.sample_rate);
        EXPECT_EQ(run.estimate.channels, gapless.totals.max_channels);
        EXPECT_EQ(run.estimate.mpeg_version, gapless.totals.mpeg_version);
        EXPECT_EQ(run.estimate.layer, 3);
        // Unpadded frames at the nominal bitrate: the average rounds to it.
        const FrameHeader header = parsed_header(c.header);
        EXPECT_EQ(run.estimate.average_bitrate, c.bitrate_known ? bitrate_kbps(header) : 0);
        // Sample 0 lies in the Info frame, where decoding starts.
        const Bytes first = prefix(stream.bytes, FIRST_BYTES);
        const long long start = estimateOffsetMP3(first.data(), int(first.size()), c.size_known ? size : -1, 0);
        EXPECT_EQ(start, c.bitrate_known ? stream.first_frame_at : -1);
    }
}

// Builds an Info frame whose seek table runs as a parabola, entry i at
// 255 i² / 99² (no LAME tag, whose checksum would cover the table).
struct TocFrame {
    Bytes bytes;
    std::vector<int> table;
};

TocFrame toc_frame(uint32_t flags) {
    InfoTagFields t = info_tag(flags, false, 0, 0);
    t.frame_count = 100;
    t.byte_count = 256000;
    const HeaderFields f = mpeg1_stereo_128();
    TocFrame frame{info_frame(f, body_size_of(f), t).bytes, {}};
    // The table follows the name, flags, frame count and byte count.
    const int table_at = 4 + side_info_bytes_of(f) + 8 + 8;
    for (int i = 0; i < 100; ++i) {
        frame.table.push_back(255 * i * i / (99 * 99));
        if (flags & XING_SEEK_TABLE) frame.bytes[size_t(table_at + i)] = static_cast<unsigned char>(frame.table[i]);
    }
    return frame;
}

struct OffsetCase {
    const char* name;
    long long sample;
    long long stream_bytes;
    long long expected;
};

// 100 frames of 1152 samples: 1 % of the playing time is 1152 samples; the
// tag's 256000 bytes make 1000 bytes of one 256th.
TEST(StreamEstimate, FindsOffsetsInTheXingTableOfContents) {
    const TocFrame with_table = toc_frame(XING_FRAMES | XING_BYTES | XING_SEEK_TABLE);
    const std::vector<int>& toc = with_table.table;
    const OffsetCase cases[] = {
        {"start", 0, 300000, 0},
        {"at 1 %", 1152, 300000, toc[1] * 1000},
        {"at 37 %", 37 * 1152, 300000, toc[37] * 1000},
        {"halfway from 60 % to 61 %", 60 * 1152 + 576, 300000, (toc[60] + toc[61]) * 500},
        {"at 99 %", 99 * 1152, 300000, toc[99] * 1000},
        {"the last sample's neighbour: the stream's end", 100 * 1152, 300000, 256000},
        {"behind the stream's end", 1000000, 300000, 256000},
        {"size unknown: the tag's byte count", 37 * 1152, -1, toc[37] * 1000},
        {"a stream shorter than the tag says ends earlier", 99 * 1152, 200000, 200000},
    };
    for (const OffsetCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(estimateOffsetMP3(with_table.bytes.data(), int(with_table.bytes.size()), c.stream_bytes, c.sample),
                  c.expected);
    }
    const TocFrame without_table = toc_frame(XING_FRAMES | XING_BYTES);
    EXPECT_EQ(estimateOffsetMP3(without_table.bytes.data(), int(without_table.bytes.size()), -1, 25 * 1152), 64000)
        << "without a table the offset is proportional to the tag's byte count";
    EXPECT_EQ(estimateOffsetMP3(with_table.bytes.data(), int(with_table.bytes.size()), 300000, -1), -1);
}

// --- VBRI ---------------------------------------------------------------------

struct VbriFields {
    int entry_bytes;
    int scale;
    std::vector<uint32_t> entries;
    int frames_per_entry;
    uint32_t frames;
    uint32_t stream_bytes;
};

void put_big_endian(Bytes& out, uint32_t value, int count) {
    for (int i = count - 1; i >= 0; --i) out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

// A Layer III frame with a VBRI header 32 bytes behind its header.
Bytes vbri_frame(const HeaderFields& f, const VbriFields& v) {
    Bytes frame;
    append_word(frame, header_word(f));
    frame.resize(4 + 32, 0);
    append_text(frame, "VBRI");
    put_big_endian(frame, 1, 2);      // version
    put_big_endian(frame, 1105, 2);   // delay
    put_big_endian(frame, 75, 2);     // quality
    put_big_endian(frame, v.stream_bytes, 4);
    put_big_endian(frame, v.frames, 4);
    put_big_endian(frame, uint32_t(v.entries.size()), 2);
    put_big_endian(frame, uint32_t(v.scale), 2);
    put_big_endian(frame, uint32_t(v.entry_bytes), 2);
    put_big_endian(frame, uint32_t(v.frames_per_entry), 2);
    for (uint32_t entry : v.entries) put_big_endian(frame, entry, v.entry_bytes);
    frame.resize(size_t(4 + body_size_of(f)), 0);
    return frame;
}

// Four stretches of 10 frames of 300, 700, 100 and 400 bytes, written with
// every entry width.
std::vector<VbriFields> vbri_layouts() {
    return {
        {1, 10, {30, 70, 10, 40}, 10, 40, 1500},
        {2, 1, {300, 700, 100, 400}, 10, 40, 1500},
        {3, 1, {300, 700, 100, 400}, 10, 40, 1500},
        {4, 2, {150, 350, 50, 200}, 10, 40, 1500},
    };
}

// The VBRI frame decodes as a silent frame, so the walk counts one frame
// more than the header, which counts the frames behind it.
TEST(StreamEstimate, ReadsTheVbriHeaderAndTable) {
    const HeaderFields f = mpeg1_stereo_128();
    const OffsetCase offsets[] = {
        {"start", 0, -1, 0},
        {"frame 10: the first stretch's end", 10 * 1152, -1, 300},
        {"frame 25: halfway through the third stretch", 25 * 1152, -1, 1000 + 50},
        {"frame 37", 37 * 1152, -1, 1100 + 280},
        {"the last frame's end", 40 * 1152, -1, 1500},
        {"behind the end", 1000000, -1, 1500},
        {"clamped to the stream's size", 40 * 1152, 1200, 1200},
    };
    for (const VbriFields& v : vbri_layouts()) {
        SCOPED_TRACE("entries of " + std::to_string(v.entry_bytes) + " bytes");
        Bytes stream = vbri_frame(f, v);
        append_silent_frames(stream, f, int(v.frames));
        const EstimateRun run = estimate_of(prefix(stream, FIRST_BYTES), -1);
        ASSERT_EQ(run.result, 1);
        const WalkRun walk = walk_whole(stream);
        EXPECT_EQ(run.estimate.source, MP3_ESTIMATE_VBRI);
        EXPECT_EQ(run.estimate.frames, walk.totals.frames - 1);
        EXPECT_EQ(run.estimate.samples, walk.totals.samples - 1152);
        EXPECT_EQ(run.estimate.sample_rate, 44100);
        EXPECT_EQ(run.estimate.channels, 2);
        // 1500 bytes for 41 frames of 1152 samples at 44.1 kHz.
        EXPECT_EQ(run.estimate.average_bitrate, 11);
        for (const OffsetCase& c : offsets) {
            SCOPED_TRACE(c.name);
            EXPECT_EQ(estimateOffsetMP3(stream.data(), int(stream.size()), c.stream_bytes, c.sample), c.expected);
        }
    }
}

TEST(StreamEstimate, IgnoresAVbriTableThatLeavesItsFrame) {
    const HeaderFields f = mpeg1_stereo_128();
    VbriFields v{2, 1, std::vector<uint32_t>(200, 10), 1, 40, 1500};   // 400 bytes of table behind byte 62
    Bytes stream = vbri_frame(f, v);
    append_silent_frames(stream, f, 2);
    // Without a usable table the offset is proportional to the header's byte count.
    EXPECT_EQ(estimateOffsetMP3(stream.data(), int(stream.size()), -1, 10 * 1152), 375);
    EXPECT_EQ(estimate_of(stream, -1).estimate.frames, 40);
}

// --- Constant bitrate ---------------------------------------------------------

struct BitrateCase {
    const char* name;
    HeaderFields header;
    Bytes in_front;          // an ID3v2 tag or junk in front of the first frame
    long long frames;        // frames of the stream
};

HeaderFields layer_header(int layer, int bitrate_index, int sampling_frequency) {
    HeaderFields f;
    f.layer = layer;
    f.bitrate_index = bitrate_index;
    f.sampling_frequency = sampling_frequency;
    f.mode = 0;
    f.mode_extension = 0;
    return f;
}

// The frames' bytes at the header's bitrate, padded as encoders pad them:
// bitrate x samples per frame / sampling frequency per frame, the fraction
// of a byte left out once in the whole stream.
long long stream_bytes_of(const HeaderFields& f, long long frames) {
    const FrameHeader header = parsed_header(f);
    return frames * frame_sample_count(header) * bitrate_kbps(header) * 1000 / 8 /
           sample_rate_hz[header.sample_rate_index];
}

TEST(StreamEstimate, CountsFramesFromTheBitrateAndTheStreamSize) {
    Bytes junk(100, 0x11);
    const BitrateCase cases[] = {
        {"MPEG-1 Layer III, 128 kbit/s, 44.1 kHz", mpeg1_stereo_128(), {}, 1000},
        {"MPEG-2 Layer III, 64 kbit/s, 22.05 kHz", mpeg2_mono_64(), {}, 777},
        {"Layer II, 192 kbit/s, 48 kHz", layer_header(2, 11, 1), {}, 300},
        {"Layer I, 384 kbit/s, 32 kHz", layer_header(1, 12, 2), {}, 200},
        {"an ID3v2 tag in front", mpeg1_stereo_128(), id3v2_tag(4, true, Bytes(1000, 0x33)), 1000},
        {"junk in front, the first header found by searching", mpeg1_stereo_128(), junk, 500},
    };
    for (const BitrateCase& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes data = c.in_front;
        append_silent_frames(data, c.header, 3);
        const long long stream_bytes = (long long)c.in_front.size() + stream_bytes_of(c.header, c.frames);
        const EstimateRun run = estimate_of(data, stream_bytes);
        ASSERT_EQ(run.result, 1);
        const FrameHeader header = parsed_header(c.header);
        EXPECT_EQ(run.estimate.source, MP3_ESTIMATE_BITRATE);
        EXPECT_EQ(run.estimate.frames, c.frames);
        EXPECT_EQ(run.estimate.samples, c.frames * frame_sample_count(header));
        EXPECT_EQ(run.estimate.layer, c.header.layer);
        EXPECT_EQ(run.estimate.sample_rate, sample_rate_hz[header.sample_rate_index]);
        EXPECT_EQ(run.estimate.average_bitrate, bitrate_kbps(header));
        const long long quarter = c.frames * frame_sample_count(header) / 4;
        EXPECT_NEAR(double(estimateOffsetMP3(data.data(), int(data.size()), stream_bytes, quarter)),
                    double(c.in_front.size()) + double(stream_bytes_of(c.header, c.frames)) / 4, 1.0);
        // Without the stream's size a stream without a tag has no estimate.
        EXPECT_EQ(estimate_of(data, -1).result, 0);
        EXPECT_EQ(estimateOffsetMP3(data.data(), int(data.size()), -1, quarter), -1);
    }
}

TEST(StreamEstimate, GivesNoneWithoutAFirstFrame) {
    const HeaderFields f = mpeg1_stereo_128();
    HeaderFields free_format = f;
    free_format.bitrate_index = 0;
    Bytes behind_tag = id3v2_tag(3, false, Bytes(5000, 0));
    append_silent_frames(behind_tag, f, 1);
    struct NoFrameCase {
        const char* name;
        Bytes data;
    };
    const NoFrameCase cases[] = {
        {"no bytes", {}},
        {"zero bytes", Bytes(1000, 0)},
        {"an ID3v2 tag longer than the bytes given", prefix(behind_tag, 4000)},
        {"a free-format frame, without a bitrate", silent_frame(free_format, 400)},
        {"a header found by searching without the next one in the bytes",
         [&f] {
             Bytes data(10, 0x22);
             append_silent_frames(data, f, 1);
             return data;
         }()},
    };
    for (const NoFrameCase& c : cases) {
        SCOPED_TRACE(c.name);
        MP3Estimate estimate{};
        estimate.frames = -7;
        EXPECT_EQ(estimateMP3(c.data.data(), int(c.data.size()), 1000000, &estimate), 0);
        EXPECT_EQ(estimate.frames, -7) << "left alone";
        EXPECT_EQ(estimateOffsetMP3(c.data.data(), int(c.data.size()), 1000000, 0), -1);
    }
    const Bytes frame = silent_frame(f, body_size_of(f));
    MP3Estimate estimate{};
    EXPECT_EQ(estimateMP3(nullptr, 100, 1000000, &estimate), 0);
    EXPECT_EQ(estimateMP3(frame.data(), -1, 1000000, &estimate), 0);
    EXPECT_EQ(estimateMP3(frame.data(), int(frame.size()), 1000000, nullptr), 0);
    EXPECT_EQ(estimateOffsetMP3(nullptr, 100, 1000000, 0), -1);
}

// --- Cut-short and hostile input ------------------------------------------------

struct PrefixCase {
    const char* name;
    Bytes stream;
};

std::vector<PrefixCase> tagged_streams() {
    const HeaderFields f = mpeg1_stereo_128();
    std::vector<PrefixCase> cases;
    cases.push_back({"ID3v2 + Info frame with table and LAME tag",
                     info_stream(f, info_tag(XING_ALL_FIELDS, true, 576, 1000), true).bytes});
    cases.push_back({"MPEG-2 mono Info frame", info_stream(mpeg2_mono_64(), info_tag(XING_FRAMES, true, 0, 600), false).bytes});
    Bytes vbri = vbri_frame(f, vbri_layouts()[2]);
    append_silent_frames(vbri, f, 3);
    cases.push_back({"VBRI frame", vbri});
    Bytes plain = id3v2_tag(4, false, Bytes(50, 1));
    append_silent_frames(plain, f, 3);
    cases.push_back({"ID3v2 + frames without a tag", plain});
    return cases;
}

// Every prefix gives no estimate or the one of the whole stream's start:
// the estimate never rests on a tag seen in part.
TEST(StreamEstimate, EveryPrefixGivesNoneOrTheWholeAnswer) {
    const long long samples[] = {0, 5000, 30000, LLONG_MAX};
    for (const PrefixCase& c : tagged_streams()) {
        SCOPED_TRACE(c.name);
        for (long long stream_bytes : {(long long)c.stream.size(), -1LL}) {
            const EstimateRun whole = estimate_of(c.stream, stream_bytes);
            long long whole_offsets[4];
            for (int i = 0; i < 4; ++i) {
                whole_offsets[i] = estimateOffsetMP3(c.stream.data(), int(c.stream.size()), stream_bytes, samples[i]);
            }
            int answered = 0;
            for (size_t count = 0; count <= c.stream.size(); ++count) {
                const Bytes part = prefix(c.stream, count);
                const EstimateRun run = estimate_of(part, stream_bytes);
                ASSERT_TRUE(run.result == 0 || (whole.result == 1 && run.estimate == whole.estimate))
                    << count << " bytes";
                answered += run.result;
                for (int i = 0; i < 4; ++i) {
                    const long long offset = estimateOffsetMP3(part.data(), int(count), stream_bytes, samples[i]);
                    ASSERT_TRUE(offset == -1 || offset == whole_offsets[i]) << count << " bytes";
                }
            }
            if (whole.result == 1) {
                EXPECT_GT(answered, 0);
            }
        }
    }
}

// Random bytes, and random bytes behind a plausible header with a tag name
// where a tag would lie: no read outside the bytes (the sanitizer build
// checks), and every answer within its ranges.
TEST(StreamEstimate, RandomInputGivesAnswersWithinTheirRanges) {
    std::mt19937 random(20240611);
    const char* names[] = {"Xing", "Info", "VBRI"};
    const int name_at[] = {13, 21, 36};
    const long long sizes[] = {-1, -9, 0, 500, 1LL << 40, LLONG_MAX};
    for (int round = 0; round < 20000; ++round) {
        Bytes data(random() % 700);
        for (unsigned char& byte : data) byte = static_cast<unsigned char>(random());
        if (data.size() >= 40 && round % 3 != 0) {
            data[0] = 0xFF;
            data[1] = static_cast<unsigned char>(0xE2 | (random() & 0x1B));   // Layer III, any version and CRC
            data[2] &= 0xFB;                                                   // a sampling frequency, not reserved
            const int which = int(random() % 3);
            std::memcpy(&data[size_t(name_at[which])], names[random() % 3], 4);
        }
        const long long stream_bytes =
            round % 7 == 0 ? (long long)(random() % 100000) : sizes[random() % (sizeof sizes / sizeof sizes[0])];
        MP3Estimate estimate{};
        const int result = estimateMP3(data.data(), int(data.size()), stream_bytes, &estimate);
        const long long offset = estimateOffsetMP3(data.data(), int(data.size()), stream_bytes,
                                                   (long long)random() * 97);
        ASSERT_TRUE(result == 0 || result == 1);
        if (result == 0) {
            ASSERT_EQ(offset, -1) << "an offset without an estimate, round " << round;
            continue;
        }
        ASSERT_GE(estimate.source, MP3_ESTIMATE_INFO_TAG);
        ASSERT_LE(estimate.source, MP3_ESTIMATE_BITRATE);
        ASSERT_GE(estimate.frames, 1);
        ASSERT_GE(estimate.samples, 0);
        ASSERT_GE(estimate.average_bitrate, 0);
        ASSERT_TRUE(estimate.channels == 1 || estimate.channels == 2);
        ASSERT_TRUE(estimate.layer >= 1 && estimate.layer <= 3);
        ASSERT_TRUE(estimate.mpeg_version == 1 || estimate.mpeg_version == 2 || estimate.mpeg_version == 25);
        ASSERT_GE(offset, -1);
        if (stream_bytes >= 0 && offset >= 0) {
            ASSERT_LE(offset, stream_bytes);
        }
    }
}

}  // namespace
