// Sample-accurate seeking: after seekMP3 to sample N, the PCM is the slice
// from N on of the decode from the start, with an index recorded by the
// header walk and without one, forwards and backwards on one context, in
// plain and gapless mode, for every layer.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "tests/support/captured_diagnostics.hpp"
#include "tests/support/decode_driver.hpp"
#include "tests/support/deep_reservoir.hpp"
#include "tests/support/fixtures.hpp"
#include "tests/support/joined_streams.hpp"
#include "tests/support/protected_streams.hpp"
#include "tests/support/tagged_fixtures.hpp"
#include "tools/frame_walk.hpp"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;

// An index and the array it fills; the record points into the array.
struct RecordedIndex {
    std::vector<MP3SeekPoint> points;
    MP3SeekIndex index{};
    WalkRun walk;
};

// Walks `stream` whole while recording an index of `capacity` entries.
std::unique_ptr<RecordedIndex> record_index(const Bytes& stream, int capacity, const ContextSetup& setup) {
    auto recorded = std::make_unique<RecordedIndex>();
    recorded->points.resize(size_t(capacity));
    recorded->index.points = recorded->points.data();
    recorded->index.capacity = capacity;
    RecordedIndex* target = recorded.get();
    recorded->walk = walk_stream(
        stream, [] { return size_t(4096); },
        [&setup, target](DecoderContext* ctx) {
            setup(ctx);
            EXPECT_EQ(indexMP3(ctx, &target->index), 1);
        });
    return recorded;
}

// Seeks `ctx` to `sample` and decodes from the offset it names until `wanted`
// PCM bytes are out or the stream ends.
Bytes decode_after_seek(DecoderContext* ctx, const Bytes& stream, const MP3SeekIndex* index, long long sample,
                        size_t wanted) {
    long long offset = -1;
    EXPECT_EQ(seekMP3(ctx, index, sample, &offset), 1);
    EXPECT_GE(offset, 0);
    EXPECT_LE(offset, (long long)stream.size());
    Bytes pcm;
    unsigned char output[MP3_OUTPUT_SPACE_MAX];
    auto drain = [&] {
        int done = 0;
        while (pcm.size() < wanted && decodeMP3(ctx, nullptr, 0, output, MP3_OUTPUT_SPACE_MAX, &done) == MP3_DECODE_OK) {
            pcm.insert(pcm.end(), output, output + done);
        }
    };
    for (size_t at = size_t(offset); at < stream.size() && pcm.size() < wanted; at += 1000) {
        int done = 0;
        const int piece = int(std::min<size_t>(1000, stream.size() - at));
        if (decodeMP3(ctx, stream.data() + at, piece, output, MP3_OUTPUT_SPACE_MAX, &done) == MP3_DECODE_OK) {
            pcm.insert(pcm.end(), output, output + done);
        }
        drain();
    }
    finishMP3(ctx);
    drain();
    if (pcm.size() > wanted) pcm.resize(wanted);
    return pcm;
}

std::vector<int> codes(const CapturedDiagnostics& diagnostics) {
    std::vector<int> found;
    for (const CapturedDiagnostic& d : diagnostics.records) found.push_back(d.code);
    return found;
}

struct SeekSource {
    std::string name;
    Bytes stream;
    bool gapless;
    std::vector<long long> extra_targets = {};   // positions this stream makes worth a seek
    int sample_format = MP3_SAMPLES_S16;
    int index_entries = 8;                       // of the index recorded for it: fewer than frames thin it out
};

void PrintTo(const SeekSource& source, std::ostream* os) {
    const char* const formats[] = {"", ", 24-bit", ", 32-bit", ", float"};
    *os << source.name << (source.gapless ? " gapless" : "") << formats[source.sample_format];
}

// Positions worth a seek: both ends, frame boundaries and their neighbours
// at the start, in the middle and at the end, and random ones, in an order
// that goes back and forth.
std::vector<long long> seek_targets(long long samples, int frame_samples, unsigned seed) {
    const long long middle = (samples / 2 / frame_samples) * frame_samples;
    const long long last_boundary = std::max(0LL, ((samples - 1) / frame_samples) * frame_samples);
    std::vector<long long> targets = {middle,        0,
                                      1,             frame_samples - 1,
                                      frame_samples, frame_samples + 1,
                                      middle - 1,    middle + 1,
                                      samples - 1,   last_boundary,
                                      samples,       samples + 5000,
                                      std::min(samples - 1, last_boundary + frame_samples / 2)};
    std::mt19937 random(seed);
    std::uniform_int_distribution<long long> anywhere(0, std::max(0LL, samples - 1));
    for (int i = 0; i < 4; ++i) targets.push_back(anywhere(random));
    targets.erase(std::remove_if(targets.begin(), targets.end(), [](long long t) { return t < 0; }), targets.end());
    return targets;
}

// Seeks to every target on one context, with the index and then without,
// and compares a few frames of PCM behind each with the decode from the start.
// Where the decode from the start holds `sample`. A stream of one channel
// count has `frame_bytes` per sample (`value_bytes` per channel); where the
// count switches, every frame is whole (no gapless trimming) and tells its
// count by its size.
long long pcm_offset(const DecodeRun& full, int frame_samples, long long value_bytes, long long frame_bytes,
                     long long sample) {
    const long long other_channels_frame = frame_samples * (frame_bytes == value_bytes ? 2 * value_bytes : value_bytes);
    const bool switches = std::any_of(full.frame_bytes.begin(), full.frame_bytes.end(),
                                      [&](int bytes) { return bytes == other_channels_frame; });
    if (!switches) return sample * frame_bytes;
    long long offset = 0;
    for (const int bytes : full.frame_bytes) {
        const long long channels = bytes / (value_bytes * frame_samples);
        if (sample < frame_samples) return offset + sample * value_bytes * channels;
        sample -= frame_samples;
        offset += bytes;
    }
    return offset;
}

void quiet_setup(DecoderContext* ctx) { redirectMP3(ctx, nullptr, nullptr); }

void expect_exact_seeks(const SeekSource& source) {
    const ContextSetup setup = [&source](DecoderContext* ctx) {
        quiet_setup(ctx);
        if (source.gapless) trimMP3(ctx);
        formatMP3(ctx, source.sample_format);
    };
    const DecodeRun full = decode_whole(source.stream, setup);
    const auto recorded = record_index(source.stream, source.index_entries, setup);
    const MP3Totals& walked = recorded->walk.totals;
    ASSERT_GT(walked.frames, 0);
    ASSERT_GT(full.format.channels, 0);
    // Positions count the samples the decode from the start outputs, and the
    // walk counts as many.
    ASSERT_EQ(walked.samples, full.totals.samples);
    const long long value_bytes = sample_bytes(source.sample_format);
    const long long frame_bytes = value_bytes * full.format.channels;
    const int frame_samples = recorded->index.first_frame_samples;
    const size_t window = size_t(3 * 1152 * 2 * value_bytes);
    PreparedContext ctx;
    setup(ctx.get());
    CapturedDiagnostics diagnostics(*ctx.get());
    const MP3SeekIndex* const indexes[] = {&recorded->index, nullptr};
    for (const MP3SeekIndex* index : indexes) {
        std::vector<long long> targets = seek_targets(walked.samples, std::max(frame_samples, 1), 7);
        targets.insert(targets.end(), source.extra_targets.begin(), source.extra_targets.end());
        for (const long long target : targets) {
            const long long from = pcm_offset(full, frame_samples, value_bytes, frame_bytes, target);
            const size_t start = size_t(std::min<long long>(from, (long long)full.pcm.size()));
            const size_t length = std::min(window, full.pcm.size() - start);
            const Bytes expected(full.pcm.begin() + long(start), full.pcm.begin() + long(start + length));
            const Bytes got = decode_after_seek(ctx.get(), source.stream, index, target, window);
            ASSERT_EQ(got.size(), expected.size()) << "seek to " << target << (index ? " with" : " without") << " index";
            ASSERT_TRUE(got == expected) << "seek to " << target << (index ? " with" : " without") << " index";
        }
    }
}

// Positions just in front of, at and behind the starts of `frames`.
std::vector<long long> around_frames(const FixtureRecord& record, const std::vector<size_t>& frames) {
    std::vector<long long> targets;
    for (const size_t frame : frames) {
        const long long start = (long long)frame * samples_per_frame(record);
        for (const long long at : {start - 1, start, start + 1}) targets.push_back(at);
    }
    return targets;
}

// Streams whose CRC words are wrong, from the start or from the 11th frame
// on, and streams whose words are right with damaged frames at the start,
// in the middle, and in a run of frames (14 to 20) that a seek may start
// inside: whether a frame that fails is concealed depends on what the words
// showed in front of it, which a seek learns from the frames it takes in
// front of its position. The index holds an entry for every frame, so that
// a seek takes no more frames in front than it needs.
void add_protected_sources(std::vector<SeekSource>& sources) {
    constexpr int EVERY_FRAME = 128;
    for (const ProtectedCase& c : PROTECTED_CASES) {
        const auto add = [&](const std::string& what, const Bytes& stream, const std::vector<size_t>& frames) {
            const FixtureRecord record = fixture_record(c.fixture);
            sources.push_back({std::string(c.fixture) + " " + what, stream, false, around_frames(record, frames),
                               MP3_SAMPLES_S16, EVERY_FRAME});
        };
        const ProtectedStream longer = load_protected(c, LONG_PROTECTED_FRAMES);
        for (const size_t first_wrong : WRONG_WORDS_FROM) {
            const size_t distrusted_at = first_wrong + size_t(CRC_FAILURES_BEFORE_DISTRUST);
            add("wrong words from frame " + std::to_string(first_wrong + 1),
                with_crc_words_inverted_from(longer, first_wrong), {first_wrong + 1, distrusted_at, distrusted_at + 1});
        }
        const size_t run = size_t(CRC_FAILURES_BEFORE_DISTRUST - 1);
        std::vector<size_t> in_run;
        for (size_t frame = 13; frame < 13 + run + 3; ++frame) in_run.push_back(frame);
        add("damaged run", with_protected_bits_flipped(longer, 13, run), in_run);
        const ProtectedStream once = load_protected(c);
        const size_t middle = once.frames.size() / 2;
        add("damaged first frame", with_protected_bits_flipped(once, 0, 1), {1, 2});
        add("damaged middle frames", with_protected_bits_flipped(once, middle, 2), {middle, middle + 1, middle + 2});
    }
}

std::vector<SeekSource> fixture_sources() {
    std::vector<SeekSource> sources;
    for (const FixtureRecord& record : read_fixture_manifest()) {
        sources.push_back({record.file, read_file_bytes(fixture_path(record.file)), false});
    }
    const Bytes sample = read_file_bytes(std::string(MP3_SOURCE_DIR) + "/sounds/music.mp3");
    sources.push_back({"music.mp3", sample, false});
    sources.push_back({"music.mp3", sample, true});
    sources.push_back({"music.mp3", sample, false, {}, MP3_SAMPLES_FLOAT});
    sources.push_back({"music.mp3", sample, true, {}, MP3_SAMPLES_S24});
    const FixtureRecord tagged = fixture_record("mpeg1_44100_stereo_128.mp3");
    sources.push_back({"tagged mpeg1_44100_stereo_128.mp3", tagged_stream(tagged, lame_tag(tagged, 576, 1500)), true});
    const FixtureRecord tagged_lsf = fixture_record("mpeg2_22050_mono_32.mp3");
    sources.push_back({"tagged mpeg2_22050_mono_32.mp3", tagged_stream(tagged_lsf, lame_tag(tagged_lsf, 1105, 700)), true});
    // Around each switch of the channel count: the frames just behind it.
    Bytes switching;
    std::vector<long long> switch_targets;
    long long switch_at = 0;
    for (const char* file : {"mpeg1_44100_mono_128.mp3", "mpeg1_44100_stereo_128.mp3", "mpeg1_44100_mono_32.mp3",
                             "mpeg1_44100_stereo_32.mp3"}) {
        const Bytes part = read_file_bytes(fixture_path(file));
        switching.insert(switching.end(), part.begin(), part.end());
        for (const long long after : {0LL, 1LL, 1151LL, 1152LL, 1153LL, 2304LL}) switch_targets.push_back(switch_at + after);
        switch_at += 1152LL * fixture_record(file).frame_count;
    }
    sources.push_back({"channel switches", switching, false, switch_targets});
    sources.push_back({"channel switches", switching, false, switch_targets, MP3_SAMPLES_S32});
    const FixtureRecord deep = fixture_record("mpeg1_32000_mono_32.mp3");
    sources.push_back({"deep reservoir mpeg1_32000_mono_32.mp3", deep_reservoir_stream(read_file_bytes(fixture_path(deep.file))), false});
    // A first frame whose main data lies in front of the stream, wholly or
    // behind a few bytes that hold only part of it, yields nothing; copies
    // joined carry such frames inside the stream too.
    sources.push_back({"cut inside the reservoir", reservoir_cut_copies(0), false});
    sources.push_back({"cut inside the reservoir behind 100 bytes, 3 copies", reservoir_cut_copies(100, 3), false});
    // A seek that starts at the last frame of a run of free-format frames
    // takes it at its length, not up to the next free-format header.
    sources.push_back({"free-format run then fixed bitrate", free_format_run_then_fixed(2), false});
    sources.push_back({"free-format run then another stream", free_format_run_then_other_stream(2), false});
    add_protected_sources(sources);
    return sources;
}

class FixtureSeeking : public testing::TestWithParam<SeekSource> {};

TEST_P(FixtureSeeking, OutputIsTheSliceOfTheFullDecode) { expect_exact_seeks(GetParam()); }

std::string seek_source_name(const testing::TestParamInfo<SeekSource>& info) {
    const char* const formats[] = {"", "_s24", "_s32", "_float"};
    std::string name = info.param.name + (info.param.gapless ? "_gapless" : "") + formats[info.param.sample_format];
    for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Streams, FixtureSeeking, testing::ValuesIn(fixture_sources()), seek_source_name);

TEST(ConformanceSeeking, OutputIsTheSliceOfTheFullDecode) {
    if (!fs::is_directory(MP3_CONFORMANCE_DIR)) GTEST_SKIP() << "conformance streams not found at " MP3_CONFORMANCE_DIR;
    int streams = 0;
    for (const auto& entry : fs::directory_iterator(MP3_CONFORMANCE_DIR)) {
        if (entry.path().extension() != ".bit") continue;
        SCOPED_TRACE(entry.path().filename().string());
        const Bytes stream = read_file_bytes(entry.path().string());
        if (decode_whole(stream, quiet_setup).pcm.empty()) continue;  // nothing to seek in
        expect_exact_seeks({entry.path().filename().string(), stream, false});
        if (HasFatalFailure()) return;
        ++streams;
    }
    EXPECT_GT(streams, 0);
}

// The re-multiplexed stream carries the same granules with main data that
// starts up to 511 bytes in front of its frame: it decodes to the same PCM.
TEST(DeepReservoir, DecodesLikeTheStreamItWasMadeFrom) {
    const Bytes original = read_file_bytes(fixture_path("mpeg1_32000_mono_32.mp3"));
    const Bytes deep = deep_reservoir_stream(original);
    EXPECT_EQ(deepest_main_data_begin(deep), 511);
    const DecodeRun a = decode_whole(original);
    const DecodeRun b = decode_whole(deep);
    EXPECT_EQ(a.frame_bytes.size(), b.frame_bytes.size());
    EXPECT_TRUE(a.pcm == b.pcm);
}

// A full index keeps every other entry and doubles its spacing; the entries
// stay in order, at the frames the spacing selects, with their offsets where
// those frames' headers lie.
TEST(SeekIndex, ThinsOutAndKeepsEntriesOnFrames) {
    const FixtureRecord record = fixture_record("mpeg1_44100_stereo_128.mp3");
    const Bytes stream = read_file_bytes(fixture_path(record.file));
    const FrameWalk frames = walk_frames(stream, 3, record.bitrate_kbps, record.sample_rate);
    const auto recorded = record_index(stream, 5, no_setup);
    const MP3SeekIndex& index = recorded->index;
    ASSERT_GE(index.count, 3);
    EXPECT_LE(index.count, 5);
    EXPECT_GE(index.spacing * 5LL, record.frame_count / 2);
    EXPECT_EQ(index.totals.frames, record.frame_count);
    for (int i = 0; i < index.count; ++i) {
        const MP3SeekPoint& p = index.points[i];
        EXPECT_EQ(p.frame, (long long)i * index.spacing);
        EXPECT_EQ(p.sample, p.frame * 1152);
        EXPECT_EQ(p.byte_offset, (long long)frames.offsets[size_t(p.frame)]) << "entry " << i;
    }
}

// A host that clears or reuses its index record while a context records
// into it stops the recording; no entry lands outside the host's array and
// the walk goes on.
TEST(SeekIndex, ARecordTheHostChangesIsNoLongerWritten) {
    const Bytes stream = read_file_bytes(fixture_path("mpeg1_44100_stereo_128.mp3"));
    ASSERT_FALSE(stream.empty());
    const auto whole = walk_stream(stream, [] { return size_t(4096); });
    struct Change {
        const char* name;
        void (*apply)(MP3SeekIndex&);
    };
    const Change changes[] = {
        {"cleared", [](MP3SeekIndex& index) { index = MP3SeekIndex{}; }},
        {"a smaller array", [](MP3SeekIndex& index) { index.capacity = 2; }},
        {"a count beyond the array", [](MP3SeekIndex& index) { index.count = index.capacity + 3; }},
        {"a spacing of 0", [](MP3SeekIndex& index) { index.spacing = 0; }},
        {"a spacing that is no power of two", [](MP3SeekIndex& index) { index.spacing = 3; }},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        MP3SeekPoint points[12];
        for (MP3SeekPoint& p : points) p = MP3SeekPoint{-7, -7, -7, -7};
        MP3SeekIndex index{};
        index.points = points;
        index.capacity = 6;
        PreparedContext ctx;
        ASSERT_EQ(indexMP3(ctx.get(), &index), 1);
        const size_t half = stream.size() / 2;
        walkMP3(ctx.get(), stream.data(), int(half));
        change.apply(index);
        walkMP3(ctx.get(), stream.data() + half, int(stream.size() - half));
        finishMP3(ctx.get());
        walkMP3(ctx.get(), nullptr, 0);
        MP3Totals totals;
        measureMP3(ctx.get(), &totals);
        EXPECT_TRUE(totals == whole.totals);
        for (int i = 6; i < 12; ++i) EXPECT_EQ(points[i].frame, -7) << "entry " << i;
    }
}

TEST(SeekIndex, RefusesMisuse) {
    const Bytes stream = read_file_bytes(fixture_path("mpeg1_44100_mono_128.mp3"));
    MP3SeekPoint points[4];
    MP3SeekIndex index{};
    index.points = points;
    index.capacity = 1;
    long long offset = 0;
    PreparedContext ctx;
    CapturedDiagnostics diagnostics(*ctx.get());
    EXPECT_EQ(indexMP3(ctx.get(), &index), 0);                       // no room
    EXPECT_EQ(seekMP3(ctx.get(), nullptr, -1, &offset), 0);          // negative sample
    EXPECT_EQ(seekMP3(ctx.get(), &index, 0, &offset), 0);            // an index without room for entries
    EXPECT_EQ(seekMP3(ctx.get(), nullptr, 0, nullptr), 0);           // nowhere to say the offset
    EXPECT_EQ(seekMP3(ctx.get(), nullptr, (1LL << 52) + 1, &offset), 0);  // beyond any stream
    index.capacity = 4;
    index.count = 3;
    points[0] = MP3SeekPoint{0, 0, 0, 0};
    points[1] = MP3SeekPoint{4000, 8, 9216, 3000};
    points[2] = MP3SeekPoint{2000, 16, 18432, 6000};                 // in front of the entry before it
    EXPECT_EQ(seekMP3(ctx.get(), &index, 10000, &offset), 0);
    points[2] = MP3SeekPoint{8000, 16, 18432, 6000};
    points[0].sample = 5;                                            // not the stream's start
    EXPECT_EQ(seekMP3(ctx.get(), &index, 10000, &offset), 0);
    points[0].sample = 0;
    EXPECT_EQ(seekMP3(ctx.get(), &index, 10000, &offset), 1);         // as indexMP3 records it
    std::vector<int> expected(7, MP3_DIAG_SEEK_REFUSED);
    expected[0] = MP3_DIAG_INDEX_REFUSED;
    EXPECT_EQ(codes(diagnostics), expected);
    PreparedContext walked;
    CapturedDiagnostics walked_diagnostics(*walked.get());
    walkMP3(walked.get(), stream.data(), int(stream.size()));
    EXPECT_EQ(indexMP3(walked.get(), &index), 0);                    // frames taken already
    EXPECT_EQ(seekMP3(walked.get(), nullptr, 0, &offset), 0);        // a walked context only walks
    EXPECT_EQ(codes(walked_diagnostics), (std::vector<int>{MP3_DIAG_INDEX_REFUSED, MP3_DIAG_SEEK_REFUSED}));
}

// The index of a stream without frames holds no entry: a seek to any
// position succeeds, from the stream's start, and nothing is output.
TEST(SeekIndex, AStreamWithoutFramesSeeksToAnEmptyResult) {
    const Bytes stream(3000, 'x');
    const auto recorded = record_index(stream, 8, no_setup);
    ASSERT_EQ(recorded->walk.totals.frames, 0);
    ASSERT_EQ(recorded->index.count, 0);
    PreparedContext ctx;
    CapturedDiagnostics diagnostics(*ctx.get());
    for (const long long sample : {0LL, 1LL, 100000LL}) {
        SCOPED_TRACE(sample);
        long long offset = -1;
        ASSERT_EQ(seekMP3(ctx.get(), &recorded->index, sample, &offset), 1);
        EXPECT_EQ(offset, 0);
        EXPECT_TRUE(decode_after_seek(ctx.get(), stream, &recorded->index, sample, 1 << 20).empty());
    }
    const std::vector<int> found = codes(diagnostics);
    EXPECT_EQ(std::count(found.begin(), found.end(), MP3_DIAG_SEEK_REFUSED), 0);
}

// The frames a seek takes in front of its position report nothing, not even
// the reservoir they miss; frames behind it report as in the decode from the start.
TEST(SeekDiagnostics, OnlyFramesFromThePositionOnReport) {
    const Bytes stream = deep_reservoir_stream(read_file_bytes(fixture_path("mpeg1_32000_mono_32.mp3")));
    const auto recorded = record_index(stream, 64, no_setup);
    PreparedContext ctx;
    CapturedDiagnostics diagnostics(*ctx.get());
    decode_after_seek(ctx.get(), stream, &recorded->index, 20 * 1152, 1 << 20);
    EXPECT_TRUE(diagnostics.records.empty());
    MP3Totals totals{};
    measureMP3(ctx.get(), &totals);
    EXPECT_EQ(totals.frames, recorded->walk.totals.frames);
    EXPECT_EQ(totals.samples, recorded->walk.totals.samples - 20 * 1152);
}

}  // namespace
