// CRC checking on whole streams of every layer: a frame whose protected
// fields are damaged is concealed and named, the frames around it are not
// touched, ignoreCrcMP3 decodes it anyway, and a stream whose CRC words are
// wrong, from its start or from a later frame on, loses no frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/captured_diagnostics.hpp"
#include "tests/support/decode_driver.hpp"
#include "tests/support/protected_streams.hpp"
#include "tests/support/reference_decoder.hpp"

namespace {

// Frames after a concealed one whose output may still depend on it: the
// synthesis filter bank remembers 16 sets of subband samples, more than the
// 12 of a Layer I frame, fewer than the 36 of a Layer II frame; in Layer III
// the overlap-add and the concealment's fade settle within two granules,
// which are two frames at the low sampling frequencies.
int frames_to_flush(const FixtureRecord& record) {
    const bool one_granule_frames = record.layer == 3 && record.version != "mpeg1";
    return record.layer == 1 || one_granule_frames ? 2 : 1;
}

struct Decoded {
    DecodeRun run;
    CapturedDiagnostics diagnostics;
    std::vector<size_t> frame_starts;   // byte offset of each frame's output in run.pcm, and its end

    Bytes frame_output(size_t first, size_t end) const {
        return Bytes(run.pcm.begin() + long(frame_starts[first]), run.pcm.begin() + long(frame_starts[end]));
    }
    std::vector<CapturedDiagnostic> with_code(int code) const {
        std::vector<CapturedDiagnostic> found;
        for (const CapturedDiagnostic& d : diagnostics.records) {
            if (d.code == code) found.push_back(d);
        }
        return found;
    }
};

Decoded decode_protected(const Bytes& stream, bool ignore_crc) {
    Decoded d;
    d.run = decode_whole(stream, [&d, ignore_crc](DecoderContext* ctx) {
        d.diagnostics.attach(*ctx);
        if (ignore_crc) ignoreCrcMP3(ctx);
    });
    d.frame_starts.push_back(0);
    for (int bytes : d.run.frame_bytes) d.frame_starts.push_back(d.frame_starts.back() + size_t(bytes));
    return d;
}

class ProtectedFixture : public ::testing::TestWithParam<ProtectedCase> {
  protected:
    void SetUp() override {
        stream = load_protected(GetParam());
        ASSERT_EQ(stream.record.crc, 1) << GetParam().fixture << " is not a protected fixture in the manifest";
        ASSERT_GE(stream.frames.size(), 12u);
    }
    ProtectedStream stream;
};

// The words are right: madplay decodes the stream as it does with its CRC
// check off, and a damaged frame makes the two differ, so the check is on.
TEST_P(ProtectedFixture, MadplayAcceptsTheCrcWords) {
    if (!madplay_available()) GTEST_SKIP() << "madplay is not installed";
    const Bytes damaged = with_protected_bit_flipped(stream.record, stream.bytes, stream.frames[stream.frames.size() / 2]);
    std::vector<int16_t> checked, unchecked, damaged_checked, damaged_unchecked;
    ASSERT_TRUE(decode_fixture_with_madplay(stream.record, stream.bytes, checked));
    ASSERT_TRUE(decode_fixture_with_madplay(stream.record, stream.bytes, unchecked, true));
    ASSERT_TRUE(decode_fixture_with_madplay(stream.record, damaged, damaged_checked));
    ASSERT_TRUE(decode_fixture_with_madplay(stream.record, damaged, damaged_unchecked, true));
    EXPECT_EQ(checked.size(), stream.frames.size() * size_t(samples_per_frame(stream.record) * stream.record.channels));
    EXPECT_TRUE(checked == unchecked);
    EXPECT_FALSE(damaged_checked == damaged_unchecked);
}

TEST_P(ProtectedFixture, DamagedFrameIsConcealedAndNamed) {
    const size_t damaged_frame = stream.frames.size() / 2;
    const Bytes damaged = with_protected_bit_flipped(stream.record, stream.bytes, stream.frames[damaged_frame]);
    const Decoded clean = decode_protected(stream.bytes, false);
    const Decoded concealed = decode_protected(damaged, false);
    const Decoded ignored = decode_protected(damaged, true);

    EXPECT_TRUE(clean.diagnostics.records.empty());
    ASSERT_EQ(concealed.run.frame_bytes, clean.run.frame_bytes);   // the concealed frame yields its full length
    ASSERT_EQ(clean.run.frame_bytes.size(), stream.frames.size());
    const std::vector<CapturedDiagnostic> mismatches = concealed.with_code(MP3_DIAG_CRC_MISMATCH);
    ASSERT_EQ(mismatches.size(), 1u);
    EXPECT_EQ(mismatches[0].frame, (long long)damaged_frame + 1);
    EXPECT_EQ(mismatches[0].byte_offset, (long long)stream.frames[damaged_frame]);
    EXPECT_TRUE(concealed.with_code(MP3_DIAG_CRC_OFF).empty());

    const size_t all = stream.frames.size();
    const size_t flushed = damaged_frame + 1 + size_t(frames_to_flush(stream.record));
    EXPECT_TRUE(concealed.frame_output(0, damaged_frame) == clean.frame_output(0, damaged_frame));
    EXPECT_TRUE(concealed.frame_output(flushed, all) == clean.frame_output(flushed, all));

    EXPECT_TRUE(ignored.with_code(MP3_DIAG_CRC_MISMATCH).empty());
    EXPECT_TRUE(ignored.with_code(MP3_DIAG_CRC_OFF).empty());
    ASSERT_EQ(ignored.run.frame_bytes, clean.run.frame_bytes);
    EXPECT_TRUE(ignored.frame_output(0, damaged_frame) == clean.frame_output(0, damaged_frame));
    EXPECT_FALSE(ignored.frame_output(damaged_frame, damaged_frame + 1) ==
                 concealed.frame_output(damaged_frame, damaged_frame + 1));
}

// Frame numbers of diagnostics, as they name them (from 1).
std::vector<long long> frames_named(const std::vector<CapturedDiagnostic>& diagnostics) {
    std::vector<long long> frames;
    for (const CapturedDiagnostic& d : diagnostics) frames.push_back(d.frame);
    return frames;
}

std::vector<long long> frame_numbers(size_t first, size_t end) {
    std::vector<long long> numbers;
    for (size_t i = first; i < end; ++i) numbers.push_back((long long)i + 1);
    return numbers;
}

// No frame of such a stream is lost: its PCM is that of the decode with
// checking off, which is the decode of the stream as if its words were
// right, and one diagnostic names the frame from which the words are taken
// to be wrong.
TEST_P(ProtectedFixture, WrongWordsLoseNoFrame) {
    const ProtectedStream longer = load_protected(GetParam(), LONG_PROTECTED_FRAMES);
    const Decoded clean = decode_protected(longer.bytes, false);
    for (const size_t first_wrong : WRONG_WORDS_FROM) {
        SCOPED_TRACE("wrong words from frame " + std::to_string(first_wrong + 1));
        const Bytes wrong = with_crc_words_inverted_from(longer, first_wrong);
        const Decoded decoded = decode_protected(wrong, false);
        const Decoded ignored = decode_protected(wrong, true);
        EXPECT_TRUE(ignored.run.pcm == clean.run.pcm);
        ASSERT_EQ(decoded.run.frame_bytes, ignored.run.frame_bytes);
        EXPECT_TRUE(decoded.run.pcm == ignored.run.pcm);
        EXPECT_TRUE(decoded.with_code(MP3_DIAG_CRC_MISMATCH).empty());
        EXPECT_EQ(frames_named(decoded.with_code(MP3_DIAG_CRC_OFF)), frame_numbers(first_wrong, first_wrong + 1));
        EXPECT_EQ(decoded.diagnostics.records.size(), 1u);
    }
}

// A stream of one frame whose word is wrong: nothing shows the words wrong,
// and the safe answer is to conceal it.
TEST_P(ProtectedFixture, OnlyFrameThatFailsIsConcealed) {
    const Bytes only(stream.bytes.begin(), stream.bytes.begin() + long(stream.frames[1]));
    const Decoded decoded = decode_protected(with_crc_word_inverted(only, 0), false);
    ASSERT_EQ(decoded.run.frame_bytes.size(), 1u);
    EXPECT_GT(decoded.run.frame_bytes[0], 0);
    EXPECT_EQ(decoded.run.frame_bytes[0], decode_protected(only, false).run.frame_bytes[0]);
    EXPECT_TRUE(std::all_of(decoded.run.pcm.begin(), decoded.run.pcm.end(), [](unsigned char b) { return b == 0; }));
    EXPECT_EQ(frames_named(decoded.with_code(MP3_DIAG_CRC_MISMATCH)), frame_numbers(0, 1));
    EXPECT_EQ(decoded.diagnostics.records.size(), 1u);
}

// Damaged protected fields in a stream whose words are right, in runs of
// frames: the damaged frames are concealed, each named, and the frames in
// front of them are untouched, as are those behind them once the synthesis
// has flushed. Only a run of CRC_FAILURES_BEFORE_DISTRUST failures makes the
// words wrong for the decoder: the run's frames are decoded as they stand
// but for the last, which the frame behind it shows damaged. A damaged first
// frame is concealed as the next frame passes; with the second damaged as
// well, nothing in front shows the words right, and the first frame is
// decoded as it stands. The last frame has no frame behind it: it is
// concealed, as the words have proved right.
struct DamageCase {
    const char* name;
    size_t (*first)(size_t frames);   // the first damaged frame of a stream of `frames`
    size_t damaged;                   // frames damaged from there on
    size_t as_they_stand;             // of them, the first ones decoded as they stand
};

const DamageCase DAMAGE_CASES[] = {
    {"the first frame", [](size_t) { return size_t(0); }, 1, 0},
    {"the first two frames", [](size_t) { return size_t(0); }, 2, 1},
    {"the last frame", [](size_t frames) { return frames - 1; }, 1, 0},
    {"two frames in the middle", [](size_t frames) { return frames / 2; }, 2, 0},
    {"seven frames in a row", [](size_t) { return size_t(3); }, size_t(CRC_FAILURES_BEFORE_DISTRUST - 1), 0},
    {"eight frames in a row", [](size_t) { return size_t(3); }, size_t(CRC_FAILURES_BEFORE_DISTRUST),
     size_t(CRC_FAILURES_BEFORE_DISTRUST - 1)},
};

TEST_P(ProtectedFixture, DamagedRunsAreConcealedAndNamed) {
    const Decoded clean = decode_protected(stream.bytes, false);
    const size_t all = stream.frames.size();
    for (const DamageCase& c : DAMAGE_CASES) {
        SCOPED_TRACE(c.name);
        const size_t first = c.first(all);
        const size_t end = first + c.damaged;
        const size_t concealed_from = first + c.as_they_stand;
        ASSERT_LE(end, all);
        const Bytes damaged = with_protected_bits_flipped(stream, first, c.damaged);
        const Decoded decoded = decode_protected(damaged, false);
        const Decoded ignored = decode_protected(damaged, true);

        EXPECT_EQ(frames_named(decoded.with_code(MP3_DIAG_CRC_MISMATCH)), frame_numbers(concealed_from, end));
        const size_t distrusted = c.as_they_stand > 0 ? 1 : 0;
        EXPECT_EQ(frames_named(decoded.with_code(MP3_DIAG_CRC_OFF)), frame_numbers(first, first + distrusted));
        EXPECT_EQ(decoded.diagnostics.records.size(), end - concealed_from + distrusted);
        ASSERT_EQ(decoded.run.frame_bytes, clean.run.frame_bytes);   // concealed frames yield their full length

        EXPECT_TRUE(decoded.frame_output(0, first) == clean.frame_output(0, first));
        EXPECT_TRUE(decoded.frame_output(first, concealed_from) == ignored.frame_output(first, concealed_from));
        for (size_t frame = concealed_from; frame < end; ++frame) {
            EXPECT_FALSE(decoded.frame_output(frame, frame + 1) == ignored.frame_output(frame, frame + 1))
                << "frame " << frame + 1 << " is concealed";
        }
        const size_t flushed = std::min(all, end + size_t(frames_to_flush(stream.record)));
        EXPECT_TRUE(decoded.frame_output(flushed, all) == clean.frame_output(flushed, all));
    }
}

// The protected Layer III copies decode like their shine originals: the CRC
// word and the ancillary bytes behind the main data change nothing.
TEST(ProtectedLayer3Copy, DecodesLikeItsShineOriginal) {
    for (const ProtectedCase& c : PROTECTED_CASES) {
        if (c.bitrate_kbps == 0) continue;
        SCOPED_TRACE(c.fixture);
        const ProtectedStream copy = load_protected(c);
        const DecodeRun original = decode_whole(read_file_bytes(fixture_path(c.fixture)));
        ASSERT_FALSE(original.pcm.empty());
        EXPECT_TRUE(decode_whole(copy.bytes).pcm == original.pcm);
    }
}

INSTANTIATE_TEST_SUITE_P(Layers, ProtectedFixture, ::testing::ValuesIn(PROTECTED_CASES),
                         [](const ::testing::TestParamInfo<ProtectedCase>& info) { return info.param.name; });

}  // namespace
