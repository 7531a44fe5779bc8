// mp3towav on streams whose frames switch between one and two channels, and
// with --gapless on a stream that opens with an Info frame and a LAME tag.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "decoder/decoder_state.hpp"
#include "decoder/reader/resampler.hpp"
#include "tests/app/converter_run.hpp"
#include "tests/support/decode_driver.hpp"
#include "tests/support/fixtures.hpp"
#include "tests/support/info_frame_builder.hpp"

namespace {

constexpr int MONO_FRAME_BYTES = 2 * 1152;

Bytes joined(const std::vector<std::string>& parts) {
    Bytes stream;
    for (const std::string& part : parts) {
        const Bytes bytes = fixture_mp3(part);
        stream.insert(stream.end(), bytes.begin(), bytes.end());
    }
    return stream;
}

int16_t sample_at(const Bytes& pcm, size_t index) {
    return int16_t(uint16_t(pcm[2 * index] | pcm[2 * index + 1] << 8));
}

void append_sample(Bytes& pcm, int value) {
    pcm.push_back(static_cast<unsigned char>(value & 0xFF));
    pcm.push_back(static_cast<unsigned char>((value >> 8) & 0xFF));
}

// The library's frames of `stream`, each brought to `channels`: a single
// channel into both, two channels averaged.
Bytes pcm_in_layout(const Bytes& stream, int channels) {
    const DecodeRun run = decode_whole(stream);
    Bytes pcm;
    size_t at = 0;
    for (int bytes : run.frame_bytes) {
        const bool mono = bytes == MONO_FRAME_BYTES;
        const size_t samples = size_t(bytes) / 2;
        for (size_t i = 0; i < samples; i += mono ? 1 : 2) {
            const int left = sample_at(run.pcm, at / 2 + i);
            const int right = mono ? left : sample_at(run.pcm, at / 2 + i + 1);
            if (channels == 2) {
                append_sample(pcm, left);
                append_sample(pcm, right);
            } else {
                append_sample(pcm, mono ? left : (left + right) >> 1);
            }
        }
        at += size_t(bytes);
    }
    return pcm;
}

const std::vector<std::string> MONO_STEREO_MONO = {"mpeg1_44100_mono_128.mp3", "mpeg1_44100_stereo_128.mp3",
                                                   "mpeg1_44100_mono_128.mp3"};

struct SwitchingConversion : ScratchTest {};

// From a file, the stream is walked first: the WAV gets its largest channel
// count, and single-channel frames fill both channels.
TEST_F(SwitchingConversion, FileGetsTheLargestChannelCount) {
    const Bytes mp3 = joined(MONO_STEREO_MONO);
    write_file(dir / "in.mp3", mp3);
    const RunResult r = run({"in.mp3", "out.wav"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const Bytes expected = pcm_in_layout(mp3, 2);
    expect_complete_wav(parse_wav(read_file(dir / "out.wav")), expected, 2, 44100);
    EXPECT_EQ(r.err.find("note"), std::string::npos) << r.err;

    // The opening single-channel part is that stream decoded alone, in both channels.
    const Bytes mono_alone = decoded_pcm(fixture_mp3(MONO_STEREO_MONO[0]));
    const auto wav = parse_wav(read_file(dir / "out.wav"));
    ASSERT_TRUE(wav.has_value());
    for (size_t i = 0; i < mono_alone.size() / 2; ++i) {
        ASSERT_EQ(sample_at(wav->data, 2 * i), sample_at(mono_alone, i)) << "sample " << i;
        ASSERT_EQ(sample_at(wav->data, 2 * i + 1), sample_at(mono_alone, i)) << "sample " << i;
    }
}

// From standard input the stream cannot be walked: the first frame's count
// holds, later frames are converted to it, and one note says so.
TEST_F(SwitchingConversion, StandardInputKeepsTheFirstFramesCount) {
    const Bytes mp3 = joined(MONO_STEREO_MONO);
    write_file(dir / "in.mp3", mp3);
    const RunResult r = run_converter(dir, {{"-", "out.wav"}, dir / "in.mp3", false});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    expect_complete_wav(parse_wav(read_file(dir / "out.wav")), pcm_in_layout(mp3, 1), 1, 44100);
    size_t notes = 0;
    for (size_t at = r.err.find("note"); at != std::string::npos; at = r.err.find("note", at + 1)) ++notes;
    EXPECT_EQ(notes, 1u) << r.err;
}

// A join of a 44.1 kHz stream and a 48 kHz one: the WAV declares the first
// rate, holds the first part as it is and the second resampled to it (its
// length by the rule round(n x 44100 / 48000)), and a note names the change.
TEST_F(SwitchingConversion, RateChangeResamplesTheLaterPartAndNotes) {
    if (!resampling_available()) GTEST_SKIP() << "this build has no resampler: a join is written as it is";
    const Bytes first = fixture_mp3("mpeg1_44100_stereo_128.mp3");
    const Bytes second = fixture_mp3("mpeg1_48000_stereo_128.mp3");
    const Bytes mp3 = joined({"mpeg1_44100_stereo_128.mp3", "mpeg1_48000_stereo_128.mp3"});
    write_file(dir / "in.mp3", mp3);
    const RunResult r = run({"in.mp3", "out.wav"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const Bytes first_pcm = decoded_pcm(first);
    const size_t first_bytes = first_pcm.size();
    char change_time[32];
    std::snprintf(change_time, sizeof change_time, "%.2f", double(first_bytes / 4) / 44100);
    // The decoder's diagnostic names the second stream's first frame and
    // byte; the converter's note the time of the change.
    const size_t first_frames = first_bytes / (4 * 1152);
    const std::string change = "in.mp3: frame " + std::to_string(first_frames + 1) + " (byte " +
                               std::to_string(first.size()) + "): stream changes to MPEG-1 Layer III, 48000 Hz, 2 channel(s)\n";
    EXPECT_EQ(r.err, change + "mp3towav: note: in.mp3: the sampling frequency changes from 44100 Hz to 48000 Hz at " +
                         std::string(change_time) + " s; that part is resampled to 44100 Hz\n");
    const long long second_samples = (long long)decoded_pcm(second).size() / 4;
    const long long resampled = (second_samples * 44100 * 2 + 48000) / (2 * 48000);
    const auto wav = parse_wav(read_file(dir / "out.wav"));
    ASSERT_TRUE(wav);
    EXPECT_EQ(wav->sample_rate, 44100u);
    EXPECT_EQ(wav->data_size, wav->data.size());
    EXPECT_EQ((long long)wav->data.size(), (long long)first_bytes + 4 * resampled);
    EXPECT_TRUE(std::equal(first_pcm.begin(), first_pcm.end(), wav->data.begin())) << "the first part is changed";
}

std::vector<std::string> note_lines(const std::string& err) {
    std::vector<std::string> lines;
    for (size_t at = err.find("mp3towav: note: "); at != std::string::npos; at = err.find("mp3towav: note: ", at + 1))
        lines.push_back(err.substr(at, err.find('\n', at) - at));
    return lines;
}

std::string two_decimals(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", seconds);
    return text;
}

// A --start inside the 48 kHz part: a file is decoded from its start up to
// there (the part is resampled), and the note names the start's time;
// standard input is decoded from its start, and the change keeps its own
// time. Either way the time counts from the stream's start, and both give
// the same samples.
TEST_F(SwitchingConversion, RateChangeBehindAStartIsTimedFromTheStreamsStart) {
    if (!resampling_available()) GTEST_SKIP() << "this build has no resampler: a join is written as it is";
    const Bytes first = fixture_mp3("mpeg1_44100_stereo_128.mp3");
    const Bytes mp3 = joined({"mpeg1_44100_stereo_128.mp3", "mpeg1_48000_stereo_128.mp3"});
    write_file(dir / "in.mp3", mp3);
    const double change_seconds = double(decoded_pcm(first).size() / 4) / 44100;
    const double start_seconds = std::floor(change_seconds * 10 + 3) / 10;
    const std::string start = two_decimals(start_seconds);
    const std::string note = "mp3towav: note: in.mp3: the sampling frequency changes from 44100 Hz to 48000 Hz at ";
    const std::string resampled = " s; that part is resampled to 44100 Hz";
    const RunResult from_file = run({"--start", start, "in.mp3", "file.wav"});
    ASSERT_EQ(from_file.exit_code, 0) << from_file.err;
    EXPECT_EQ(note_lines(from_file.err),
              std::vector<std::string>{note + two_decimals(std::round(start_seconds * 44100) / 44100) + resampled});
    const RunResult from_pipe = run_converter(dir, {{"--start", start, "-", "pipe.wav"}, dir / "in.mp3"});
    ASSERT_EQ(from_pipe.exit_code, 0) << from_pipe.err;
    EXPECT_EQ(note_lines(from_pipe.err),
              std::vector<std::string>{"mp3towav: note: standard input: the sampling frequency changes from 44100 Hz "
                                       "to 48000 Hz at " + two_decimals(change_seconds) + resampled});
    const auto file_wav = parse_wav(read_file(dir / "file.wav"));
    const auto pipe_wav = parse_wav(read_file(dir / "pipe.wav"));
    ASSERT_TRUE(file_wav && pipe_wav);
    EXPECT_GT(file_wav->data.size(), 0u);
    EXPECT_EQ(file_wav->data, pipe_wav->data);
}

// The library's gapless decode of a whole stream.
Bytes gapless_pcm(const Bytes& mp3) {
    PreparedContext ctx;
    trimMP3(ctx.get());
    Bytes pcm;
    Bytes output(MP3_OUTPUT_SPACE_MIN);
    int done = 0;
    auto take = [&](int result) {
        if (result == MP3_DECODE_OK) pcm.insert(pcm.end(), output.begin(), output.begin() + done);
        return result == MP3_DECODE_OK;
    };
    take(decodeMP3(ctx.get(), mp3.data(), int(mp3.size()), output.data(), MP3_OUTPUT_SPACE_MIN, &done));
    while (take(decodeMP3(ctx.get(), nullptr, 0, output.data(), MP3_OUTPUT_SPACE_MIN, &done))) {
    }
    finishMP3(ctx.get());
    while (take(decodeMP3(ctx.get(), nullptr, 0, output.data(), MP3_OUTPUT_SPACE_MIN, &done))) {
    }
    return pcm;
}

struct GaplessOption : ScratchTest {};

TEST_F(GaplessOption, WritesTheEncodersAudioOnly) {
    const std::string fixture = "mpeg1_44100_stereo_128.mp3";
    const Bytes audio = fixture_mp3(fixture);
    InfoTagFields tag;
    tag.frame_count = 39;
    tag.delay = 576;
    tag.padding = 1000;
    HeaderFields header;   // MPEG-1 44.1 kHz joint stereo, 128 kbit/s, as the fixture
    Bytes mp3 = info_frame(header, body_size_of(header), tag).bytes;
    mp3.insert(mp3.end(), audio.begin(), audio.end());
    write_file(dir / "in.mp3", mp3);

    const RunResult r = run({"--gapless", "in.mp3", "out.wav"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const Bytes expected = gapless_pcm(mp3);
    EXPECT_EQ(expected.size(), size_t(4) * (39 * 1152 - 576 - 1000));
    expect_complete_wav(parse_wav(read_file(dir / "out.wav")), expected, 2, 44100);

    const RunResult plain = run({"in.mp3", "plain.wav"});
    ASSERT_EQ(plain.exit_code, 0) << plain.err;
    expect_complete_wav(parse_wav(read_file(dir / "plain.wav")), decoded_pcm(mp3), 2, 44100);
}

}  // namespace
