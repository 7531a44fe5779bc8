// CRC checking on whole streams of every layer: a frame whose protected
// fields are damaged is concealed and named, the frames around it are not
// touched, ignoreCrcMP3 decodes it anyway, and a stream whose first eight
// CRC words are all wrong is decoded as if unprotected.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/captured_diagnostics.hpp"
#include "tests/support/decode_driver.hpp"
#include "tests/support/protected_streams.hpp"
#include "tests/support/reference_decoder.hpp"

namespace {

struct ProtectedCase {
    const char* name;
    const char* fixture;
    int bitrate_index;   // Layer III: the protected copy's bitrate (layer3_with_crc_words)
    int bitrate_kbps;
};

const ProtectedCase CASES[] = {
    {"layer1_mpeg1_mono", "layer1_48000_mono_224_crc.mp1", 0, 0},
    {"layer1_mpeg1_dual", "layer1_32000_dual_384_crc.mp1", 0, 0},
    {"layer1_mpeg1_joint_bound4", "layer1_48000_joint4_384_crc.mp1", 0, 0},
    {"layer1_lsf_joint_bound16", "layer1_24000_joint16_256_crc.mp1", 0, 0},
    {"layer2_mpeg1_mono_table_b2c", "layer2_48000_mono_32_crc.mp2", 0, 0},
    {"layer2_mpeg1_mono_table_b2d", "layer2_32000_mono_48_crc.mp2", 0, 0},
    {"layer2_mpeg1_stereo_table_b2b", "layer2_44100_stereo_256_crc.mp2", 0, 0},
    {"layer2_mpeg1_joint_table_b2a", "layer2_48000_joint_128_crc.mp2", 0, 0},
    {"layer2_lsf_joint", "layer2_24000_joint_64_crc.mp2", 0, 0},
    {"layer2_free_format", "layer2_48000_stereo_free192_crc.mp2", 0, 0},
    {"layer3_mpeg1_stereo", "mpeg1_44100_stereo_128.mp3", 10, 160},
    {"layer3_mpeg2_mono", "mpeg2_22050_mono_32.mp3", 5, 40},
    {"layer3_mpeg25_stereo", "mpeg2.5_11025_stereo_32.mp3", 5, 40},
};

struct ProtectedStream {
    FixtureRecord record;
    Bytes bytes;
    std::vector<size_t> frames;   // offsets
};

ProtectedStream load(const ProtectedCase& c) {
    ProtectedStream s;
    for (const FixtureRecord& record : read_fixture_manifest()) {
        if (record.file == c.fixture) s.record = record;
    }
    s.bytes = read_file_bytes(fixture_path(c.fixture));
    if (s.record.layer == 3) s.bytes = layer3_with_crc_words(s.record, s.bytes, c.bitrate_index, c.bitrate_kbps);
    s.frames = fixture_frame_offsets(s.record, s.bytes);
    return s;
}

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
        stream = load(GetParam());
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

Bytes with_first_crc_words_inverted(const ProtectedStream& s, size_t count) {
    Bytes bytes = s.bytes;
    for (size_t i = 0; i < count; ++i) bytes = with_crc_word_inverted(bytes, s.frames[i]);
    return bytes;
}

// Eight wrong words in a row from the first frame: each of those frames is
// concealed, the eighth switches checking off, and from there the stream
// decodes as with ignoreCrcMP3, which decodes it as if it were intact.
TEST_P(ProtectedFixture, EightWrongWordsFromTheStartSwitchCheckingOff) {
    const size_t wrong = size_t(CRC_FAILURES_BEFORE_OFF);
    const Bytes broken = with_first_crc_words_inverted(stream, wrong);
    const Decoded decoded = decode_protected(broken, false);
    const Decoded ignored = decode_protected(broken, true);
    const Decoded clean = decode_protected(stream.bytes, false);

    EXPECT_TRUE(ignored.diagnostics.records.empty());
    EXPECT_TRUE(ignored.run.pcm == clean.run.pcm);
    // The stream's first frame has nothing to fade out from; the others are
    // concealed at full length.
    ASSERT_EQ(decoded.run.frame_bytes.size(), clean.run.frame_bytes.size());
    for (size_t i = 1; i < clean.run.frame_bytes.size(); ++i) {
        EXPECT_EQ(decoded.run.frame_bytes[i], clean.run.frame_bytes[i]) << "frame " << i + 1;
    }
    const std::vector<CapturedDiagnostic> mismatches = decoded.with_code(MP3_DIAG_CRC_MISMATCH);
    ASSERT_EQ(mismatches.size(), wrong);
    for (size_t i = 0; i < wrong; ++i) EXPECT_EQ(mismatches[i].frame, (long long)i + 1);
    const std::vector<CapturedDiagnostic> off = decoded.with_code(MP3_DIAG_CRC_OFF);
    ASSERT_EQ(off.size(), 1u);
    EXPECT_EQ(off[0].frame, (long long)wrong);
    EXPECT_EQ(decoded.diagnostics.records.size(), wrong + 1);

    const size_t flushed = wrong + size_t(frames_to_flush(stream.record));
    const size_t all = stream.frames.size();
    EXPECT_TRUE(decoded.frame_output(flushed, all) == ignored.frame_output(flushed, all));
}

// One wrong word fewer and one right word behind them: checking stays on,
// and a damaged frame further on is still caught.
TEST_P(ProtectedFixture, SevenWrongWordsLeaveCheckingOn) {
    const size_t wrong = size_t(CRC_FAILURES_BEFORE_OFF - 1);
    const size_t damaged_frame = stream.frames.size() - 2;
    const Bytes broken = with_protected_bit_flipped(stream.record, with_first_crc_words_inverted(stream, wrong),
                                                    stream.frames[damaged_frame]);
    const Decoded decoded = decode_protected(broken, false);

    EXPECT_TRUE(decoded.with_code(MP3_DIAG_CRC_OFF).empty());
    const std::vector<CapturedDiagnostic> mismatches = decoded.with_code(MP3_DIAG_CRC_MISMATCH);
    ASSERT_EQ(mismatches.size(), wrong + 1);
    EXPECT_EQ(mismatches.back().frame, (long long)damaged_frame + 1);
}

// The protected Layer III copies decode like their shine originals: the CRC
// word and the ancillary bytes behind the main data change nothing.
TEST(ProtectedLayer3Copy, DecodesLikeItsShineOriginal) {
    for (const ProtectedCase& c : CASES) {
        if (c.bitrate_kbps == 0) continue;
        SCOPED_TRACE(c.fixture);
        const ProtectedStream copy = load(c);
        const DecodeRun original = decode_whole(read_file_bytes(fixture_path(c.fixture)));
        ASSERT_FALSE(original.pcm.empty());
        EXPECT_TRUE(decode_whole(copy.bytes).pcm == original.pcm);
    }
}

void PrintTo(const ProtectedCase& c, std::ostream* os) { *os << c.fixture; }

INSTANTIATE_TEST_SUITE_P(Layers, ProtectedFixture, ::testing::ValuesIn(CASES),
                         [](const ::testing::TestParamInfo<ProtectedCase>& info) { return info.param.name; });

}  // namespace
