// The edges of a stream: the tags and junk that follow its last frame, a
// second stream of another format behind it, and frames whose header has one
// damaged field. Whatever surrounds or damages them, every frame of the
// stream (or of both streams) is output in its stream's format and nothing
// else is: a converter must neither lose nor add time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "decoder/decoder_state.hpp"
#include "tests/support/decode_driver.hpp"
#include "tests/support/deep_reservoir.hpp"
#include "tests/support/fixtures.hpp"
#include "tests/support/pcm_compare.hpp"
#include "tests/support/tag_bytes.hpp"
#include "tools/frame_walk.hpp"

namespace {

using Bytes = std::vector<unsigned char>;

const std::string SAMPLE_PATH = std::string(MP3_SOURCE_DIR) + "/sounds/music.mp3";

// Damaged streams make the decoder report; these tests judge its output only.
void silenced(DecoderContext* ctx) { redirectMP3(ctx, nullptr, nullptr); }

struct Feed {
    const char* name;
    std::function<size_t()> next_piece;
};

const Feed WHOLE = {"whole", [] { return SIZE_MAX; }};
const Feed BYTEWISE = {"in pieces of 1 byte", [] { return size_t(1); }};
const Feed PIECES_OF_7 = {"in pieces of 7 bytes", [] { return size_t(7); }};

DecodeRun decode(const Bytes& stream, const Feed& feed = WHOLE) {
    return decode_stream(stream, feed.next_piece, silenced);
}

Bytes joined(const Bytes& first, const Bytes& second) {
    Bytes stream = first;
    append(stream, second);
    return stream;
}

Bytes head(const Bytes& bytes, size_t count) { return Bytes(bytes.begin(), bytes.begin() + std::ptrdiff_t(count)); }
Bytes tail(const Bytes& bytes, size_t count) { return Bytes(bytes.end() - std::ptrdiff_t(count), bytes.end()); }

bool starts_with(const Bytes& bytes, const Bytes& start) {
    return bytes.size() >= start.size() && std::equal(start.begin(), start.end(), bytes.begin());
}

bool ends_with(const Bytes& bytes, const Bytes& end) {
    return bytes.size() >= end.size() && std::equal(end.begin(), end.end(), bytes.end() - std::ptrdiff_t(end.size()));
}

std::string length_mismatch(size_t pcm_bytes, size_t expected) {
    if (pcm_bytes == expected) return "";
    return std::to_string(pcm_bytes) + " PCM bytes, expected " + std::to_string(expected);
}

// "" when `pcm` is `expected`, otherwise where it differs.
std::string pcm_mismatch(const Bytes& pcm, const Bytes& expected) {
    if (pcm.size() != expected.size()) return length_mismatch(pcm.size(), expected.size());
    const auto difference = std::mismatch(pcm.begin(), pcm.end(), expected.begin());
    if (difference.first == pcm.end()) return "";
    return "the PCM differs from byte " + std::to_string(difference.first - pcm.begin());
}

std::string described(const MP3Format& format) {
    return "describeMP3 tells " + std::to_string(format.channels) + " channels at " +
           std::to_string(format.sample_rate) + " Hz, MPEG version " + std::to_string(format.mpeg_version);
}

// The cases that break an expectation, each with what it breaks, so that a
// run over many cases reports in a few lines.
struct Faults {
    std::vector<std::string> lines;

    void note(const std::string& the_case, const std::string& fault) {
        if (!fault.empty()) lines.push_back(the_case + ": " + fault);
    }

    // How many cases fail and the first `shown` of them.
    std::string summary(size_t shown = SIZE_MAX) const {
        std::string text = std::to_string(lines.size()) + " cases fail";
        for (size_t i = 0; i < lines.size() && i < shown; ++i) text += "\n  " + lines[i];
        if (lines.size() > shown) text += "\n  ...";
        return text;
    }
};

// ---------------------------------------------------------------------------
// Fixtures

const std::vector<FixtureRecord>& manifest() {
    static const std::vector<FixtureRecord> records = read_fixture_manifest();
    return records;
}

FixtureRecord record_named(const std::string& file) {
    for (const FixtureRecord& record : manifest()) {
        if (record.file == file) return record;
    }
    return FixtureRecord{file, "", 0, 0, 0, 0, 0, 3, "", 0};
}

struct Fixture {
    FixtureRecord record;
    Bytes bytes;
    std::vector<size_t> frame_bounds;   // frame i spans [frame_bounds[i], frame_bounds[i + 1])
    DecodeRun alone;                    // the fixture decoded with nothing around it
};

// Each stream is read, walked and decoded once for all the tests. Frames
// are found from the encoder's bitrate, which free-format headers do not
// tell.
const Fixture& stream_of(const std::string& name, const FixtureRecord& record, const std::function<Bytes()>& read) {
    static std::map<std::string, Fixture> loaded;
    auto found = loaded.find(name);
    if (found == loaded.end()) {
        Fixture f{record, read(), {}, {}};
        const FrameWalk walk = walk_frames(f.bytes, f.record.layer, f.record.bitrate_kbps, f.record.sample_rate);
        f.frame_bounds = walk.offsets;
        f.frame_bounds.push_back(walk.end);
        f.alone = decode(f.bytes);
        found = loaded.emplace(name, std::move(f)).first;
    }
    return found->second;
}

const Fixture& stream_at(const std::string& path, const FixtureRecord& record) {
    return stream_of(path, record, [&path] { return read_file_bytes(path); });
}

const Fixture& fixture(const std::string& file) { return stream_at(fixture_path(file), record_named(file)); }

size_t frame_count(const Fixture& f) { return f.frame_bounds.size() - 1; }

// What every test relies on: the file is there, its frames fill it, and it
// decodes to one frame of PCM per frame.
void require_whole_fixture(const Fixture& f) {
    ASSERT_FALSE(f.bytes.empty()) << f.record.file;
    ASSERT_EQ(f.frame_bounds.back(), f.bytes.size()) << f.record.file;
    ASSERT_EQ(f.alone.frame_bytes.size(), frame_count(f)) << f.record.file;
}

// One fixture per version, sampling frequency and channel count (the middle
// of its three bitrates), and the first free-format one.
std::vector<FixtureRecord> one_fixture_per_format() {
    std::map<std::tuple<std::string, int, int>, std::vector<FixtureRecord>> formats;
    std::vector<FixtureRecord> chosen;
    for (const FixtureRecord& record : layer3_fixtures()) {
        if (!record.free_format) formats[{record.version, record.sample_rate, record.channels}].push_back(record);
    }
    for (auto& format : formats) {
        std::vector<FixtureRecord>& records = format.second;
        std::sort(records.begin(), records.end(),
                  [](const FixtureRecord& a, const FixtureRecord& b) { return a.bitrate_kbps < b.bitrate_kbps; });
        chosen.push_back(records[records.size() / 2]);
    }
    for (const FixtureRecord& record : layer3_fixtures()) {
        if (record.free_format) {
            chosen.push_back(record);
            break;
        }
    }
    return chosen;
}

std::string test_name(const ::testing::TestParamInfo<FixtureRecord>& info) { return fixture_test_name(info.param); }

// ---------------------------------------------------------------------------
// Tags and junk behind the last frame

struct Trailer {
    const char* name;
    Bytes bytes;
};

Bytes small_picture() {
    Bytes jpeg_start = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0x00};
    jpeg_start.resize(256, 0x00);
    return jpeg_start;
}

Bytes text(const std::string& line) { return Bytes(line.begin(), line.end()); }

const std::vector<Trailer>& trailers() {
    static const std::vector<Trailer> all = {
        {"ID3v1", id3v1_tag()},
        {"APEv2", apev2_tag()},
        {"Lyrics3 v2 and ID3v1", lyrics3v2_and_id3v1()},
        {"Lyrics3 v1 and ID3v1", lyrics3v1_and_id3v1()},
        {"ID3v2.3", id3v2_tag(3, false, small_picture())},
        {"ID3v2.4 with footer", id3v2_tag(4, true, small_picture())},
        {"a zero byte", Bytes(1, 0x00)},
        {"a line of text",
         text("This file was downloaded from an archive that appends its notice to every file it serves. Enjoy!\r\n")},
    };
    return all;
}

// The stream's PCM is the same with each trailer behind it.
void expect_trailers_change_nothing(const Bytes& stream, const Feed& feed) {
    const DecodeRun alone = decode(stream);
    ASSERT_FALSE(alone.pcm.empty());
    Faults faults;
    for (const Trailer& trailer : trailers()) {
        faults.note(std::string(trailer.name) + ", " + feed.name,
                    pcm_mismatch(decode(joined(stream, trailer.bytes), feed).pcm, alone.pcm));
    }
    EXPECT_TRUE(faults.lines.empty()) << faults.summary();
}

class EveryFixture : public ::testing::TestWithParam<FixtureRecord> {};

TEST_P(EveryFixture, TrailersChangeNoSample) {
    expect_trailers_change_nothing(fixture(GetParam().file).bytes, WHOLE);
}

TEST(TrailingTags, ChangeNoSampleOfTheBundledSample) {
    expect_trailers_change_nothing(read_file_bytes(SAMPLE_PATH), WHOLE);
}

// A trailer that arrives in pieces must not be taken for the start of a frame
// while its end is still to come.
TEST(TrailingTags, ChangeNoSampleHoweverTheInputIsCut) {
    for (const char* file : {"mpeg1_44100_stereo_128.mp3", "free_32000_mono.mp3", "mpeg2.5_8000_mono_8.mp3"}) {
        SCOPED_TRACE(file);
        for (const Feed& feed : {BYTEWISE, PIECES_OF_7}) expect_trailers_change_nothing(fixture(file).bytes, feed);
    }
}

// A stream of a single frame: no header behind it confirms it, only the end
// of the input, and the trailer stands between the two.
struct FirstFrame {
    Bytes bytes;
    Bytes pcm;   // what the whole fixture's decode gives for it
};

FirstFrame first_frame(const Fixture& f) {
    return {head(f.bytes, f.frame_bounds[1]), head(f.alone.pcm, size_t(f.alone.frame_bytes[0]))};
}

TEST_P(EveryFixture, ItsFirstFrameAloneOrFollowedByATrailerDecodesToThatFrame) {
    const Fixture& f = fixture(GetParam().file);
    ASSERT_NO_FATAL_FAILURE(require_whole_fixture(f));
    const FirstFrame first = first_frame(f);
    std::vector<Trailer> nothing_or_a_trailer = {{"nothing", {}}};
    nothing_or_a_trailer.insert(nothing_or_a_trailer.end(), trailers().begin(), trailers().end());
    Faults faults;
    for (const Trailer& trailer : nothing_or_a_trailer) {
        for (const Feed& feed : {WHOLE, BYTEWISE}) {
            faults.note(std::string("followed by ") + trailer.name + ", " + feed.name,
                        pcm_mismatch(decode(joined(first.bytes, trailer.bytes), feed).pcm, first.pcm));
        }
    }
    EXPECT_TRUE(faults.lines.empty()) << faults.summary();
}

INSTANTIATE_TEST_SUITE_P(Fixtures, EveryFixture, ::testing::ValuesIn(manifest()), test_name);

// The last frames behind damage are found by searching; a trailer behind
// them must not cost them: the output is that of the damaged stream alone.
struct EndDamage {
    const char* name;
    size_t frames_from_the_end;      // of the damaged frame
};

const EndDamage END_DAMAGES[] = {
    {"third-to-last frame damaged", 3},
    {"second-to-last frame damaged", 2},
};

// Zero bytes over the header and the start of the side information,
// main_data_begin included.
constexpr size_t DAMAGED_BYTES = 8;

class EveryFormat : public ::testing::TestWithParam<FixtureRecord> {};

TEST_P(EveryFormat, DamageNearTheEndCostsNoMoreWithATrailerBehind) {
    const Fixture& f = fixture(GetParam().file);
    ASSERT_NO_FATAL_FAILURE(require_whole_fixture(f));
    const size_t last_frame_bytes = size_t(f.alone.frame_bytes.back());
    Faults faults;
    for (const EndDamage& damage : END_DAMAGES) {
        Bytes damaged = f.bytes;
        const size_t start = f.frame_bounds[frame_count(f) - damage.frames_from_the_end];
        std::fill_n(damaged.begin() + std::ptrdiff_t(start), DAMAGED_BYTES, 0x00);
        const DecodeRun without_trailer = decode(damaged);
        ASSERT_FALSE(without_trailer.frame_bytes.empty()) << damage.name;
        ASSERT_EQ(size_t(without_trailer.frame_bytes.back()), last_frame_bytes) << damage.name;
        for (const Trailer& trailer : trailers()) {
            faults.note(std::string(damage.name) + ", then " + trailer.name,
                        pcm_mismatch(decode(joined(damaged, trailer.bytes)).pcm, without_trailer.pcm));
        }
    }
    EXPECT_TRUE(faults.lines.empty()) << faults.summary();
}

// ---------------------------------------------------------------------------
// Two streams joined

struct Join {
    const char* name;
    Bytes between;
    bool first_cut_short;   // the first stream's last frame is cut in half
};

const std::vector<Join>& joins() {
    static const std::vector<Join> all = {
        {"cleanly", {}, false},
        {"with junk between", text("-- 50 bytes of text where no stream has a frame --"), false},
        {"with an ID3v1 tag between", id3v1_tag(), false},
        {"behind a last frame cut in half", {}, true},
    };
    return all;
}

Bytes join_streams(const Fixture& a, const Join& join, const Fixture& b) {
    const size_t last = frame_count(a) - 1;
    const size_t cut = a.frame_bounds[last] + (a.frame_bounds[last + 1] - a.frame_bounds[last]) / 2;
    Bytes stream = join.first_cut_short ? head(a.bytes, cut) : a.bytes;
    append(stream, join.between);
    append(stream, b.bytes);
    return stream;
}

// The first two frames of the second stream carry the history of the first
// stream's last ones (the overlap of the IMDCT, the synthesis filter's past
// time slots); from the third on they match its own decode.
constexpr size_t FRAMES_WITH_HISTORY = 2;

// The first expectation that the decode of `a` joined to `b` breaks, or "":
// it holds A's complete frames and all of B's, nothing else, and ends in B's
// format.
std::string join_fault(const Fixture& a, const Join& join, const Fixture& b, const DecodeRun& run) {
    const size_t cut_frame = join.first_cut_short ? size_t(a.alone.frame_bytes.back()) : 0;
    const Bytes a_pcm = head(a.alone.pcm, a.alone.pcm.size() - cut_frame);
    size_t b_history = 0;
    for (size_t i = 0; i < FRAMES_WITH_HISTORY; ++i) b_history += size_t(b.alone.frame_bytes[i]);
    const size_t expected = a_pcm.size() + b.alone.pcm.size();
    if (run.pcm.size() != expected) return length_mismatch(run.pcm.size(), expected);
    if (!starts_with(run.pcm, a_pcm)) return "the first stream's frames differ";
    if (!ends_with(run.pcm, tail(b.alone.pcm, b.alone.pcm.size() - b_history))) {
        return "the second stream's frames differ from its third on";
    }
    const MP3Format& format = run.format;
    if (format.channels != b.record.channels || format.sample_rate != b.record.sample_rate ||
        format.mpeg_version != mpeg_version_number(b.record) || format.layer != b.record.layer) {
        return described(format);
    }
    return "";
}

TEST(StreamJoins, OutputEveryFrameOfBothStreams) {
    const char* const PAIRS[][2] = {
        {"mpeg1_44100_mono_128.mp3", "mpeg1_44100_stereo_128.mp3"},
        {"mpeg1_44100_stereo_128.mp3", "mpeg1_48000_stereo_128.mp3"},
        {"mpeg1_44100_stereo_128.mp3", "mpeg2_22050_stereo_64.mp3"},
        // Another layer is another stream, even at the same sampling frequency.
        {"mpeg1_44100_stereo_128.mp3", "layer2_44100_stereo_256_crc.mp2"},
        {"layer2_48000_joint_128_crc.mp2", "layer1_48000_joint16_416.mp1"},
        {"layer1_44100_stereo_416.mp1", "mpeg1_44100_stereo_128.mp3"},
        {"layer2_48000_stereo_free192_crc.mp2", "layer2_44100_stereo_96_crc.mp2"},
        // A free-format stream behind one of fixed bitrate of its format.
        {"layer2_48000_stereo_192.mp2", "layer2_48000_stereo_free192_crc.mp2"},
        {"layer1_48000_joint16_416.mp1", "layer1_48000_stereo_free192.mp1"},
        {"mpeg1_48000_stereo_128.mp3", "free_48000_stereo.mp3"},
    };
    Faults faults;
    for (const auto& pair : PAIRS) {
        const Fixture& a = fixture(pair[0]);
        const Fixture& b = fixture(pair[1]);
        ASSERT_NO_FATAL_FAILURE(require_whole_fixture(a));
        ASSERT_NO_FATAL_FAILURE(require_whole_fixture(b));
        for (const Join& join : joins()) {
            for (const Feed& feed : {WHOLE, PIECES_OF_7}) {
                faults.note(std::string(pair[0]) + " then " + pair[1] + " " + join.name + ", " + feed.name,
                            join_fault(a, join, b, decode(join_streams(a, join, b), feed)));
            }
        }
    }
    EXPECT_TRUE(faults.lines.empty()) << faults.summary();
}

// Every ordered pair of formats, one of them free format: no frame is lost
// and none is made of the other stream's bytes, of the tag or of the junk.
TEST_P(EveryFormat, JoinedToAnyOtherFormatKeepsEveryFrameOfBoth) {
    const Fixture& a = fixture(GetParam().file);
    ASSERT_NO_FATAL_FAILURE(require_whole_fixture(a));
    Faults faults;
    for (const FixtureRecord& other : one_fixture_per_format()) {
        if (other.file == a.record.file) continue;
        const Fixture& b = fixture(other.file);
        ASSERT_NO_FATAL_FAILURE(require_whole_fixture(b));
        for (const Join& join : joins()) {
            if (join.first_cut_short) continue;
            faults.note("then " + other.file + " " + join.name,
                        join_fault(a, join, b, decode(join_streams(a, join, b))));
        }
    }
    EXPECT_TRUE(faults.lines.empty()) << faults.summary(4);
}

INSTANTIATE_TEST_SUITE_P(Formats, EveryFormat, ::testing::ValuesIn(one_fixture_per_format()), test_name);

// A single 48 kHz single-channel frame, with and without a bitrate in its
// header: whatever trailer follows, it is the one frame decoded, so nothing
// in the trailer passed for a (free-format) frame, not even one that yields
// no samples.
std::string single_frame_fault(const DecodeRun& run, const Bytes& frame_pcm) {
    if (run.frame_bytes.size() != 1) return std::to_string(run.frame_bytes.size()) + " frames decoded, expected 1";
    const std::string pcm_fault = pcm_mismatch(run.pcm, frame_pcm);
    if (!pcm_fault.empty()) return pcm_fault;
    return run.format.sample_rate == 48000 && run.format.channels == 1 ? "" : described(run.format);
}

TEST(FalseFrames, NoneFollowsA48kHzMonoFrameFromItsTrailer) {
    Faults faults;
    for (const char* file : {"mpeg1_48000_mono_128.mp3", "free_48000_mono.mp3"}) {
        const Fixture& f = fixture(file);
        ASSERT_NO_FATAL_FAILURE(require_whole_fixture(f));
        const FirstFrame first = first_frame(f);
        for (const Trailer& trailer : trailers()) {
            for (const Feed& feed : {WHOLE, BYTEWISE}) {
                faults.note(std::string(file) + " followed by " + trailer.name + ", " + feed.name,
                            single_frame_fault(decode(joined(first.bytes, trailer.bytes), feed), first.pcm));
            }
        }
    }
    EXPECT_TRUE(faults.lines.empty()) << faults.summary();
}

// ---------------------------------------------------------------------------
// One damaged header field

// A concealed granule puts out the overlap of the granule decoded before it
// alone, and the first granule decoded behind concealed ones adds its first
// half to a silent overlap: each is half an IMDCT block without the half
// that cancels its aliasing, which would reach (1 + sqrt 2) / 2 = 1.207 of
// the signal's amplitude (the alias adds up to sin t cos t to the sin^2 t
// of the sine window). The decoder scales such halves to stay within the
// signal's amplitude in each subband; the synthesis filter, whose 16 time
// slots mix the scaled slots with those around them, adds up to 3 % (2.6 %
// measured in l3-compl); the rounding to 16 bits adds one.
int concealment_peak_bound(int clean_peak) { return int(std::ceil(clean_peak * 1.03)) + 1; }

std::string peak_fault(const Bytes& pcm, const Bytes& clean, int bound) {
    if (peak_of(pcm) <= bound) return "";
    return "peak " + std::to_string(peak_of(pcm)) + ", the undamaged stream's " + std::to_string(peak_of(clean));
}

std::string peak_fault(const Bytes& pcm, const Bytes& clean) {
    return peak_fault(pcm, clean, concealment_peak_bound(peak_of(clean)));
}

constexpr int ANY_CHANNELS = 0;

struct HeaderDamage {
    const char* name;
    int channels;                          // the streams it applies to: 1, 2 or ANY_CHANNELS
    void (*apply)(unsigned char* header);
    // The frame is decoded as it stands with other stereo tools: mid/side
    // applied to left and right, or the reverse, gives up to sqrt 2 times
    // their peak, which nothing in the stream tells from a louder signal.
    bool changes_stereo_tools = false;
};

void set_mode(unsigned char* header, int mode) {
    header[3] = static_cast<unsigned char>(mode << 6 | (header[3] & 0x3F));
}

// The damaged fixtures' bitrate indices (9, 4, 8, 7, 13, 2 and 6) stay within
// 1..14 a step up or down: a legal length that is not the frame's.
void step_bitrate_index(unsigned char* header, int step) {
    const int index = (header[2] >> 4) + step;
    EXPECT_TRUE(index >= 1 && index <= 14) << "bitrate index " << index;
    header[2] = static_cast<unsigned char>(index << 4 | (header[2] & 0x0F));
}

// Header bytes: 0 and the top of 1 sync; byte 1 ID (version), layer,
// protection bit; byte 2 bitrate index, sampling frequency, padding,
// private bit; byte 3 mode, mode extension, copyright, original, emphasis.
const HeaderDamage HEADER_DAMAGES[] = {
    {"sync word", ANY_CHANNELS, [](unsigned char* h) { h[0] ^= 0x10; }},
    {"version ID", ANY_CHANNELS, [](unsigned char* h) { h[1] ^= 0x08; }},
    {"the version's MPEG-2.5 bit", ANY_CHANNELS, [](unsigned char* h) { h[1] ^= 0x10; }},
    {"layer to Layer I", ANY_CHANNELS, [](unsigned char* h) { h[1] ^= 0x04; }},
    {"layer to the reserved value", ANY_CHANNELS, [](unsigned char* h) { h[1] ^= 0x02; }},
    {"protection bit", ANY_CHANNELS, [](unsigned char* h) { h[1] ^= 0x01; }},
    {"bitrate index a step up", ANY_CHANNELS, [](unsigned char* h) { step_bitrate_index(h, 1); }},
    {"bitrate index a step down", ANY_CHANNELS, [](unsigned char* h) { step_bitrate_index(h, -1); }},
    {"bitrate index 15", ANY_CHANNELS, [](unsigned char* h) { h[2] |= 0xF0; }},
    {"bitrate index to free format", ANY_CHANNELS, [](unsigned char* h) { h[2] &= 0x0F; }},
    {"sampling frequency", ANY_CHANNELS, [](unsigned char* h) { h[2] ^= 0x04; }},
    {"sampling frequency to the reserved value", ANY_CHANNELS, [](unsigned char* h) { h[2] |= 0x0C; }},
    {"padding bit", ANY_CHANNELS, [](unsigned char* h) { h[2] ^= 0x02; }},
    {"private bit", ANY_CHANNELS, [](unsigned char* h) { h[2] ^= 0x01; }},
    {"mode to stereo", 1, [](unsigned char* h) { set_mode(h, MP3_STEREO); }},
    {"mode to joint stereo", 1, [](unsigned char* h) { set_mode(h, MP3_JOINT_STEREO); }},
    {"mode to dual channel", 1, [](unsigned char* h) { set_mode(h, MP3_DUAL_CHANNEL); }},
    {"mode to single channel", 2, [](unsigned char* h) { set_mode(h, MP3_SINGLE_CHANNEL); }},
    {"mode extension", ANY_CHANNELS, [](unsigned char* h) { h[3] ^= 0x30; }, true},
    {"copyright", ANY_CHANNELS, [](unsigned char* h) { h[3] ^= 0x08; }},
    {"original", ANY_CHANNELS, [](unsigned char* h) { h[3] ^= 0x04; }},
    {"emphasis to 50/15 us", ANY_CHANNELS, [](unsigned char* h) { h[3] ^= 0x01; }},
    {"emphasis to the reserved value", ANY_CHANNELS, [](unsigned char* h) { h[3] ^= 0x02; }},
};

// The first expectation that the decode of `f` with frame `k` damaged
// breaks, or "": the frame is decoded or concealed in the stream's format,
// so every frame keeps its place in the output; the frames before it are as
// undamaged, and so are those behind it once the two that carry its history
// (as behind a join) are past; the stream ends in its own channel count, and
// no sample goes beyond what concealment, or another frame's stereo tools,
// may reach.
std::string damage_fault(const Fixture& f, size_t k, const HeaderDamage& damage, const DecodeRun& run) {
    const Bytes& expected = f.alone.pcm;
    const size_t frame_bytes = size_t(f.alone.frame_bytes[0]);
    if (run.pcm.size() != expected.size()) return length_mismatch(run.pcm.size(), expected.size());
    if (!starts_with(run.pcm, head(expected, k * frame_bytes))) return "the frames before it differ";
    const size_t unaffected = std::min(k + 1 + FRAMES_WITH_HISTORY, frame_count(f));
    if (!ends_with(run.pcm, tail(expected, expected.size() - unaffected * frame_bytes))) {
        return "the frames from the third behind it differ";
    }
    if (run.format.channels != f.record.channels || run.format.sample_rate != f.record.sample_rate) {
        return described(run.format);
    }
    if (damage.changes_stereo_tools) return peak_fault(run.pcm, expected, int(std::ceil(peak_of(expected) * std::sqrt(2.0))));
    return peak_fault(run.pcm, expected);
}

// The header walk takes the frames that decoding takes.
std::string walk_fault(const Fixture& f, const Bytes& stream) {
    const WalkRun walk = walk_stream(stream, WHOLE.next_piece, silenced);
    if (size_t(walk.totals.frames) == frame_count(f)) return "";
    return "the walk counts " + std::to_string(walk.totals.frames) + " frames";
}

class DamagedHeader : public ::testing::TestWithParam<FixtureRecord> {};

TEST_P(DamagedHeader, CostsAtMostItsOwnFrame) {
    const Fixture& f = fixture(GetParam().file);
    ASSERT_NO_FATAL_FAILURE(require_whole_fixture(f));
    const size_t frames = frame_count(f);
    ASSERT_EQ(f.alone.pcm.size(), frames * size_t(f.alone.frame_bytes[0]));
    Faults faults;
    for (const HeaderDamage& damage : HEADER_DAMAGES) {
        if (damage.channels != ANY_CHANNELS && damage.channels != f.record.channels) continue;
        for (size_t k : {size_t(1), frames / 2, frames - 2}) {
            Bytes stream = f.bytes;
            damage.apply(&stream[f.frame_bounds[k]]);
            const std::string the_case =
                std::string(damage.name) + " in frame " + std::to_string(k) + " of " + std::to_string(frames);
            faults.note(the_case, damage_fault(f, k, damage, decode(stream)));
            faults.note(the_case, walk_fault(f, stream));
        }
    }
    EXPECT_TRUE(faults.lines.empty()) << faults.summary();
}

INSTANTIATE_TEST_SUITE_P(MonoAndStereo, DamagedHeader,
                         ::testing::Values(record_named("mpeg1_44100_mono_128.mp3"),
                                           record_named("mpeg1_44100_stereo_128.mp3"),
                                           record_named("mpeg2_22050_mono_32.mp3"),
                                           record_named("mpeg2_22050_stereo_64.mp3"),
                                           record_named("layer1_48000_mono_224_crc.mp1"),
                                           record_named("layer1_44100_stereo_416.mp1"),
                                           record_named("layer2_48000_mono_48.mp2"),
                                           record_named("layer2_44100_stereo_96_crc.mp2")),
                         test_name);

// ---------------------------------------------------------------------------
// Bytes cut out of the middle

// The deepest reach of main_data_begin (9 bits).
constexpr size_t RESERVOIR_REACH = 511;

// Bytes of a frame in front of its main data: the header, the CRC word and
// a Layer III frame's side information.
size_t head_bytes(const FixtureRecord& record) {
    size_t side_info = 0;
    if (record.layer == 3) {
        const bool two_channels = record.channels == 2;
        side_info = record.version == "mpeg1" ? (two_channels ? 32 : 17) : (two_channels ? 17 : 9);
    }
    return 4 + (record.crc ? 2 : 0) + side_info;
}

// Frames behind the first one after a cut whose main data may lie in front
// of the cut: as many as the reservoir's reach spans in the shortest frame.
size_t frames_reaching_back(const Fixture& f) {
    if (f.record.layer != 3) return 0;
    size_t shortest = SIZE_MAX;
    for (size_t i = 0; i + 1 < f.frame_bounds.size(); ++i) {
        shortest = std::min(shortest, f.frame_bounds[i + 1] - f.frame_bounds[i] - head_bytes(f.record));
    }
    return (RESERVOIR_REACH + shortest - 1) / shortest;
}

struct Cut {
    size_t from;
    size_t length;
    size_t frame;        // the frame the cut begins in
    size_t first_kept;   // the first frame whose header lies behind the cut
};

size_t frame_holding(const Fixture& f, size_t offset) {
    return size_t(std::upper_bound(f.frame_bounds.begin(), f.frame_bounds.end(), offset) - f.frame_bounds.begin()) - 1;
}

// A cut of about `length` bytes from `thirds` thirds into frame k's main
// data, lengthened where it would end in front of a frame's main data, so
// that every frame is either whole, or the one it begins in, or gone.
Cut cut_from(const Fixture& f, size_t k, size_t thirds, size_t length) {
    const size_t head = head_bytes(f.record);
    const size_t from = f.frame_bounds[k] + head + (f.frame_bounds[k + 1] - f.frame_bounds[k] - head) * thirds / 3;
    size_t end = from + length;
    const size_t last_cut = frame_holding(f, end);
    if (end - f.frame_bounds[last_cut] < head) end = f.frame_bounds[last_cut] + head;
    return {from, end - from, k, last_cut + 1};
}

// The first expectation that the decode of `f` with `cut` out of it breaks,
// or "": one frame of output for each frame that keeps its header; the
// frames in front of the cut as undamaged, and so are those behind it once
// the frames whose reservoir may reach across it and the two that carry
// their history are past (cut_frames_fault); no sample beyond what
// concealment may reach (cut_fault).
std::string cut_frames_fault(const Fixture& f, const Cut& cut, const DecodeRun& run) {
    const size_t frame_bytes = size_t(f.alone.frame_bytes[0]);
    const size_t kept = f.alone.frame_bytes.size() - cut.first_kept;
    const size_t expected = (cut.frame + 1 + kept) * frame_bytes;
    if (run.pcm.size() != expected) return length_mismatch(run.pcm.size(), expected);
    if (!starts_with(run.pcm, head(f.alone.pcm, cut.frame * frame_bytes))) return "the frames before it differ";
    const size_t settled = std::min(kept, frames_reaching_back(f) + FRAMES_WITH_HISTORY);
    if (!ends_with(run.pcm, tail(f.alone.pcm, (kept - settled) * frame_bytes))) {
        return "the frames from the " + std::to_string(settled + 1) + "th behind it differ";
    }
    return "";
}

std::string cut_fault(const Fixture& f, const Cut& cut, const DecodeRun& run) {
    const std::string fault = cut_frames_fault(f, cut, run);
    return fault.empty() ? peak_fault(run.pcm, f.alone.pcm) : fault;
}

Bytes cut_out(const Bytes& bytes, const Cut& cut) {
    Bytes stream = head(bytes, cut.from);
    stream.insert(stream.end(), bytes.begin() + std::ptrdiff_t(cut.from + cut.length), bytes.end());
    return stream;
}

// Cuts from a third and two thirds into a frame's main data a quarter and
// half into the stream, of a tenth of a frame to several frames, and any
// lengths the caller adds, as far as the frames behind them settle before
// the stream ends.
std::string cut_faults(const Fixture& f, const std::vector<size_t>& extra_lengths = {}) {
    const size_t frame_length = f.frame_bounds[1] - f.frame_bounds[0];
    std::vector<size_t> lengths = {frame_length / 10, frame_length * 6 / 10, frame_length * 24 / 10,
                                   frame_length * 57 / 10};
    lengths.insert(lengths.end(), extra_lengths.begin(), extra_lengths.end());
    const size_t frames = frame_count(f);
    Faults faults;
    size_t cuts = 0;
    for (size_t k : {frames / 4, frames / 2}) {
        for (size_t length : lengths) {
            for (size_t thirds : {1, 2}) {
                const Cut cut = cut_from(f, k, thirds, length);
                if (cut.first_kept + frames_reaching_back(f) + FRAMES_WITH_HISTORY >= frames) continue;
                ++cuts;
                faults.note(std::to_string(cut.length) + " bytes cut from byte " + std::to_string(cut.from),
                            cut_fault(f, cut, decode(cut_out(f.bytes, cut))));
            }
        }
    }
    if (cuts == 0) return "no cut fits in the stream";
    return faults.lines.empty() ? "" : faults.summary();
}

class CutStream : public ::testing::TestWithParam<FixtureRecord> {};

TEST_P(CutStream, FramesAwayFromTheCutAreCleanAndNoneIsLouder) {
    const Fixture& f = fixture(GetParam().file);
    ASSERT_NO_FATAL_FAILURE(require_whole_fixture(f));
    const std::string faults = cut_faults(f);
    EXPECT_TRUE(faults.empty()) << faults;
}

INSTANTIATE_TEST_SUITE_P(EveryLayer, CutStream,
                         ::testing::Values(record_named("mpeg1_44100_stereo_128.mp3"),
                                           record_named("mpeg1_48000_mono_32.mp3"),
                                           record_named("mpeg2_22050_stereo_64.mp3"),
                                           record_named("mpeg2.5_11025_mono_40.mp3"),
                                           record_named("layer1_44100_stereo_416.mp1"),
                                           record_named("layer1_48000_mono_224_crc.mp1"),
                                           record_named("layer2_48000_stereo_192.mp2"),
                                           record_named("layer2_44100_stereo_96_crc.mp2")),
                         test_name);

// The main_data_begin of frame `k` (MPEG-1 side information).
int main_data_begin_of(const Fixture& f, size_t k) {
    const int side_info_at = f.record.crc ? 6 : 4;
    return deep_reservoir_detail::read_bits(f.bytes.data() + f.frame_bounds[k] + side_info_at, 0, 9);
}

// The bytes of frame `k`'s body behind the end of its main data.
int free_behind_main_data(const Fixture& f, size_t k) {
    const unsigned char* frame = f.bytes.data() + f.frame_bounds[k];
    const int body = int(f.frame_bounds[k + 1] - f.frame_bounds[k] - head_bytes(f.record));
    const int side_info_at = f.record.crc ? 6 : 4;
    const int own = deep_reservoir_detail::main_data_length(frame + side_info_at, f.record.channels) -
                    main_data_begin_of(f, k);
    return body - own;
}

// A cut of whole frames leaves every header where the stream's framing
// expects one: only the reservoir of the frame behind the cut, which
// reaches back into the frames in front of it, can tell. It tells where
// that frame's main data would begin inside the main data of the frame in
// front of the cut, which no valid stream does (MPEG-1 side information).
bool main_data_overlaps_across(const Fixture& f, size_t k, size_t count) {
    return main_data_begin_of(f, k + count) > free_behind_main_data(f, k - 1);
}

// Frames whose main_data_begin tells how far the encoder reaches back.
constexpr size_t RECENT_REACH = 16;

// Or it tells where that frame's main data would begin behind a gap in a
// stream whose main data follow on from each other, reaching back less far
// (by more than a padding slot's byte) than the frames just in front did:
// an encoder leaves such a gap only with a full reservoir, and then
// reaches back as far as it lets any frame reach.
bool main_data_begins_behind_a_gap_across(const Fixture& f, size_t k, size_t count) {
    if (k < 2) return false;
    const int reach = main_data_begin_of(f, k + count);
    const bool packed_in_front = main_data_begin_of(f, k - 1) == free_behind_main_data(f, k - 2);
    int deepest = 0;
    for (size_t i = k; i-- > 0 && i + RECENT_REACH >= k;) deepest = std::max(deepest, main_data_begin_of(f, i));
    return packed_in_front && reach > 0 && reach < free_behind_main_data(f, k - 1) && reach + 1 < deepest;
}

// As cut_fault: the frames behind a cut that go on taking their main data
// from in front of it would reach 2 to 10 times the peak (l3-compl).
std::string whole_frame_cut_fault(const Fixture& f, const Cut& cut, const DecodeRun& run) {
    const std::string fault = cut_frames_fault(f, cut, run);
    return fault.empty() ? peak_fault(run.pcm, f.alone.pcm) : fault;
}

// Cuts of 1, 2 and 5 whole frames from every fifth frame of the middle half
// of the stream, those whose first frame behind the cut reaches into the
// main data in front of it or begins behind a gap as above: each costs the
// frames whose reservoir reaches across it, and no sample gets beyond what
// concealment may reach.
std::string whole_frame_cut_faults(const Fixture& f) {
    const size_t frames = frame_count(f);
    Faults faults;
    size_t cuts = 0;
    for (size_t k = frames / 4; k < frames * 3 / 4; k += 5) {
        for (size_t count : {1, 2, 5}) {
            if (!main_data_overlaps_across(f, k, count) && !main_data_begins_behind_a_gap_across(f, k, count)) continue;
            // The frame in front of the cut counts as the one it begins in.
            const Cut cut{f.frame_bounds[k], f.frame_bounds[k + count] - f.frame_bounds[k], k - 1, k + count};
            if (cut.first_kept + frames_reaching_back(f) + FRAMES_WITH_HISTORY >= frames) continue;
            ++cuts;
            faults.note(std::to_string(count) + " frames cut from frame " + std::to_string(k),
                        whole_frame_cut_fault(f, cut, decode(cut_out(f.bytes, cut))));
        }
    }
    if (cuts < 3) return std::to_string(cuts) + " cuts fit in the stream";
    return faults.lines.empty() ? "" : faults.summary();
}

// A fixture re-multiplexed with its main data as far back as the reservoir
// lets it, at the next higher bitrate.
const Fixture& deep_reservoir_fixture(const std::string& file) {
    const Bytes deep = deep_reservoir_stream(read_file_bytes(fixture_path(file)));
    FixtureRecord record = record_named(file);
    record.bitrate_kbps = deep_reservoir_detail::bitrate_kbps_of(deep.data());
    return stream_of("deep reservoir " + file, record, [&deep] { return deep; });
}

class WholeFrameCut : public ::testing::TestWithParam<FixtureRecord> {};

TEST_P(WholeFrameCut, FramesBehindTheCutAreCleanAndNoneIsLouder) {
    const Fixture& f = deep_reservoir_fixture(GetParam().file);
    ASSERT_NO_FATAL_FAILURE(require_whole_fixture(f));
    ASSERT_GT(deepest_main_data_begin(f.bytes), 400);
    const std::string faults = whole_frame_cut_faults(f);
    EXPECT_TRUE(faults.empty()) << faults;
}

INSTANTIATE_TEST_SUITE_P(DeepReservoir, WholeFrameCut,
                         ::testing::Values(record_named("mpeg1_32000_mono_32.mp3"),
                                           record_named("mpeg1_32000_stereo_32.mp3"),
                                           record_named("mpeg1_48000_mono_32.mp3"),
                                           record_named("mpeg1_48000_stereo_32.mp3")),
                         test_name);

// The ISO stream with the deepest reservoir (main_data_begin near 480 in
// frames of 171 bytes of main data), packed without a byte between the main
// data of its frames.
const std::string COMPLIANCE_STREAM = std::string(MP3_CONFORMANCE_DIR) + "/l3-compl.bit";

const Fixture& compliance_stream() {
    return stream_at(COMPLIANCE_STREAM, FixtureRecord{"l3-compl.bit", "mpeg1", 48000, 1, 64, 217, 0, 3, "mono", 0});
}

// With the 3,246-byte cut of the report.
TEST(CutStream, TheComplianceStreamKeepsItsLevel) {
    if (!std::ifstream(COMPLIANCE_STREAM)) GTEST_SKIP() << COMPLIANCE_STREAM << " not found";
    const Fixture& f = compliance_stream();
    ASSERT_GT(frame_count(f), size_t(200));
    const std::string faults = cut_faults(f, {3246});
    EXPECT_TRUE(faults.empty()) << faults;
}

TEST(WholeFrameCut, TheComplianceStreamKeepsItsLevel) {
    if (!std::ifstream(COMPLIANCE_STREAM)) GTEST_SKIP() << COMPLIANCE_STREAM << " not found";
    const Fixture& f = compliance_stream();
    ASSERT_GT(frame_count(f), size_t(200));
    const std::string faults = whole_frame_cut_faults(f);
    EXPECT_TRUE(faults.empty()) << faults;
}

}  // namespace
