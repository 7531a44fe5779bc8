// Hostile streams fed whole and in pieces: every call must give a valid
// outcome and leave the bit reader inside its frame buffer, and the decoder
// must recover when clean frames follow. The kept fuzzer crash inputs in
// fuzz/regression/ are replayed the same way, those of the lifecycle target
// (fuzz/regression/lifecycle/) through its sequence of interface calls. Under the sanitizer build,
// AddressSanitizer also watches the context and the output space, which
// fuzz/fuzz_checks.hpp places in heap blocks of exactly their size.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <ostream>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "fuzz/fuzz_checks.hpp"
#include "fuzz/lifecycle_ops.hpp"
#include "tests/support/fixtures.hpp"
#include "tests/support/stream_builder.hpp"

namespace {

using Bytes = std::vector<unsigned char>;

const std::string REGRESSION_DIR = std::string(MP3_SOURCE_DIR) + "/fuzz/regression";
const std::string SAMPLE_PATH = std::string(MP3_SOURCE_DIR) + "/sounds/music.mp3";

// MPEG-1 Layer III, 44.1 kHz, 128 kbit/s: 417-byte frames, 413-byte bodies.
constexpr int MPEG1_128K_BODY = 413;
// Silent clean frames appended behind each hostile stream.
constexpr int CLEAN_TAIL_FRAMES = 10;
// The clean frames must come out as full silent stereo frames, but for the
// first two, which may still carry overlap and synthesis history.
constexpr int SILENT_FRAMES_EXPECTED = CLEAN_TAIL_FRAMES - 2;

struct Feed {
    const char* name;
    std::vector<size_t> piece_sizes;
};

const Feed FEEDS[] = {
    {"whole", {SIZE_MAX}},
    {"single bytes", {1}},
    {"7-byte pieces", {7}},
    {"mixed pieces", {1, 13, 418, 1500}},
};

struct RunReport {
    std::string first_violation;  // empty when every call was fine
    std::vector<Bytes> frames;    // the PCM of every MP3_DECODE_OK
};

RunReport run_checked(const Bytes& stream, const std::vector<size_t>& piece_sizes) {
    RunReport report;
    feed_in_pieces(stream.data(), stream.size(), piece_sizes,
                   [&report](const DecoderContext& ctx, int result, int done, const Bytes& output) {
                       const char* violation = call_violation(result, done);
                       if (violation == nullptr) violation = context_violation(ctx);
                       if (violation != nullptr && report.first_violation.empty()) {
                           report.first_violation = violation;
                       }
                       if (result == MP3_DECODE_OK && done >= 0 && done <= MP3_OUTPUT_SPACE_MIN) {
                           report.frames.emplace_back(output.begin(), output.begin() + done);
                       }
                   });
    return report;
}

HeaderFields stereo_128k() { return HeaderFields{}; }

HeaderFields with(HeaderFields f, MpegVersion version, int mode, int bitrate_index, int crc_present) {
    f.version = version;
    f.mode = mode;
    f.mode_extension = mode == 1 ? 2 : 0;
    f.bitrate_index = bitrate_index;
    f.crc_present = crc_present;
    return f;
}

void append(Bytes& out, const Bytes& more) { out.insert(out.end(), more.begin(), more.end()); }

// An MPEG-1 stereo frame (the header must say so) whose side information
// gives granule 0 of channel 0 `part2_3_length` bits and leaves every other
// field 0; the main data and the rest of the body are `filler` bytes.
Bytes mpeg1_stereo_frame(const HeaderFields& f, int body_size, int part2_3_length = 0, unsigned char filler = 0) {
    constexpr int SIDE_INFO_BITS = 8 * 32;
    Bytes out;
    append_word(out, header_word(f));
    BitWriter side;
    side.put(0, 9 + 3 + 8);  // main_data_begin, private_bits, scfsi
    side.put(uint32_t(part2_3_length), 12);
    while (side.bit_count < SIDE_INFO_BITS) side.put_bit(0);
    append(out, side.bytes);
    out.resize(4 + size_t(body_size), filler);
    return out;
}

Bytes random_bytes(std::mt19937& rng, size_t count) {
    Bytes out(count);
    for (auto& byte : out) byte = static_cast<unsigned char>(rng());
    return out;
}

// Random bytes with acceptable-looking header words of every version
// sprinkled in, so that the search keeps finding frames of nonsense.
Bytes random_with_headers() {
    std::mt19937 rng(20240611);
    const uint32_t headers[] = {
        header_word(stereo_128k()),
        header_word(with(stereo_128k(), MpegVersion::MPEG1, 3, 14, 1)),
        header_word(with(stereo_128k(), MpegVersion::MPEG2, 0, 8, 0)),
        header_word(with(stereo_128k(), MpegVersion::MPEG25, 3, 1, 1)),
        header_word(with(stereo_128k(), MpegVersion::MPEG1, 1, 0, 0)),
    };
    Bytes out = random_bytes(rng, 24000);
    size_t i = 0;
    for (size_t pos = 0; pos + 4 < out.size(); pos += 150 + rng() % 500, ++i) {
        const uint32_t word = headers[i % std::size(headers)];
        for (int k = 0; k < 4; ++k) out[pos + k] = static_cast<unsigned char>(word >> (24 - 8 * k));
    }
    return out;
}

// Frames whose side information and main data are all one bits: the largest
// main_data_begin, part2_3_length and big_values, window switching with the
// reserved block type, scfsi everywhere. Bodies have the size the header
// gives, so every frame is accepted.
Bytes side_info_all_ones() {
    struct Variant {
        HeaderFields fields;
        int body_size;
    };
    const Variant variants[] = {
        {stereo_128k(), MPEG1_128K_BODY},
        {with(stereo_128k(), MpegVersion::MPEG1, 3, 9, 1), MPEG1_128K_BODY},
        // MPEG-2 22.05 kHz 64 kbit/s: 72 * 64000 / 22050 = 208 bytes.
        {with(stereo_128k(), MpegVersion::MPEG2, 1, 8, 1), 204},
        // MPEG-2.5 11.025 kHz 32 kbit/s: 72 * 32000 / 11025 = 208 bytes.
        {with(stereo_128k(), MpegVersion::MPEG25, 3, 4, 0), 204},
    };
    Bytes out;
    for (const Variant& v : variants) {
        for (int i = 0; i < 5; ++i) {
            append_word(out, header_word(v.fields));
            out.insert(out.end(), size_t(v.body_size), 0xFF);
        }
    }
    return out;
}

// Free-format headers followed by random bytes, the middle body far longer
// than a frame buffer holds, then free-format frames of a consistent length.
Bytes free_format_then_garbage() {
    std::mt19937 rng(7);
    const HeaderFields free_format = with(stereo_128k(), MpegVersion::MPEG1, 1, 0, 0);
    Bytes out;
    for (size_t garbage : {size_t(600), size_t(MAXFRAMESIZE + 2000), size_t(40)}) {
        append_word(out, header_word(free_format));
        append(out, random_bytes(rng, garbage));
    }
    for (int i = 0; i < 4; ++i) append(out, mpeg1_stereo_frame(free_format, 500, 0, 0xA5));
    return out;
}

// Clean silent frames cut short at different points: inside the header,
// inside the side information, inside the body.
Bytes truncated_frames() {
    const Bytes frame = mpeg1_stereo_frame(stereo_128k(), MPEG1_128K_BODY, 900, 0x5A);
    Bytes out;
    for (size_t cut : {size_t(2), size_t(4), size_t(20), size_t(36), size_t(200), size_t(416)}) {
        append(out, frame);
        out.insert(out.end(), frame.begin(), frame.begin() + cut);
    }
    return out;
}

// Header words back to back, each announcing a body that never comes.
Bytes headers_only() {
    Bytes out;
    const uint32_t mpeg1 = header_word(stereo_128k());
    const uint32_t mpeg2 = header_word(with(stereo_128k(), MpegVersion::MPEG2, 3, 8, 0));
    for (int i = 0; i < 300; ++i) append_word(out, i % 2 ? mpeg1 : mpeg2);
    return out;
}

// Real Huffman data with every 61st byte damaged.
Bytes corrupted_sample() {
    Bytes sample = read_file_bytes(SAMPLE_PATH);
    sample.resize(std::min(sample.size(), size_t(16384)));
    for (size_t i = 0; i < sample.size(); i += 61) sample[i] ^= 0xA5;
    return sample;
}

// `recovers`: the hostile part is MPEG-1 44.1 kHz stereo throughout, like
// the clean frames behind it, so they must decode whatever the feed. After
// frames of another format the search for the next frame passes over headers
// of a different format until a resynchronisation, and a free-format length
// learned from garbage can swallow them: there only the calls are checked.
struct HostileCase {
    const char* name;
    Bytes (*make)();
    bool recovers;
};

void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

const HostileCase HOSTILE_CASES[] = {
    {"RandomWithHeaders", random_with_headers, false},
    {"SideInfoAllOnes", side_info_all_ones, false},
    {"FreeFormatThenGarbage", free_format_then_garbage, false},
    {"TruncatedFrames", truncated_frames, true},
    {"HeadersOnly", headers_only, false},
    {"CorruptedSample", corrupted_sample, true},
};

bool is_silent_stereo_frame(const Bytes& pcm) {
    return pcm.size() == size_t(MP3_OUTPUT_SPACE_MIN) &&
           std::all_of(pcm.begin(), pcm.end(), [](unsigned char b) { return b == 0; });
}

class HostileStream : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileStream, EveryCallIsValidAndCleanFramesFollow) {
    Bytes stream = GetParam().make();
    ASSERT_FALSE(stream.empty());
    const Bytes clean = mpeg1_stereo_frame(stereo_128k(), MPEG1_128K_BODY);
    for (int i = 0; i < CLEAN_TAIL_FRAMES; ++i) append(stream, clean);

    std::vector<Bytes> whole_frames;
    for (const Feed& feed : FEEDS) {
        SCOPED_TRACE(feed.name);
        const RunReport report = run_checked(stream, feed.piece_sizes);
        EXPECT_EQ(report.first_violation, "");
        // However the input is cut, the decoder must produce the same frames.
        if (&feed == &FEEDS[0]) {
            whole_frames = report.frames;
        } else {
            EXPECT_TRUE(report.frames == whole_frames)
                << report.frames.size() << " frames against " << whole_frames.size() << " fed whole";
        }
        if (!GetParam().recovers) continue;
        ASSERT_GE(report.frames.size(), size_t(SILENT_FRAMES_EXPECTED));
        for (size_t i = report.frames.size() - SILENT_FRAMES_EXPECTED; i < report.frames.size(); ++i) {
            EXPECT_TRUE(is_silent_stereo_frame(report.frames[i])) << "frame " << i << " of " << report.frames.size();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(FuzzRegression, HostileStream, ::testing::ValuesIn(HOSTILE_CASES),
                         [](const ::testing::TestParamInfo<HostileCase>& info) { return info.param.name; });

// The regular files in `directory` (the kept inputs of one fuzz target).
std::vector<std::string> kept_inputs(const std::string& directory) {
    std::vector<std::string> names;
    if (DIR* dir = opendir(directory.c_str())) {
        while (const dirent* entry = readdir(dir)) {
            if (entry->d_name[0] != '.' && entry->d_type == DT_REG) names.push_back(entry->d_name);
        }
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A decode fuzz input is replayed as the fuzzer fed it and, taken as a plain
// stream, whole and byte by byte.
void replay_decode_input(const Bytes& data) {
    FuzzInput input;
    if (split_fuzz_input(data.data(), data.size(), input)) {
        const Bytes stream(input.stream, input.stream + input.stream_size);
        EXPECT_EQ(run_checked(stream, input.piece_sizes).first_violation, "") << "as fuzzed";
    }
    EXPECT_EQ(run_checked(data, {SIZE_MAX}).first_violation, "") << "whole";
    EXPECT_EQ(run_checked(data, {1}).first_violation, "") << "single bytes";
}

TEST(FuzzRegression, KeptCrashInputsDecodeCleanly) {
    const std::vector<std::string> names = kept_inputs(REGRESSION_DIR);
    if (names.empty()) GTEST_SKIP() << "no kept crash inputs in " << REGRESSION_DIR;
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        replay_decode_input(read_file_bytes(REGRESSION_DIR + "/" + name));
    }
}

// Inputs that once took seconds (the search went back over every queued
// byte on each call), made here rather than kept: zeros through the
// decoder, and zeros fed in pieces of 1 and 2 bytes (prefix 01 00 05).
struct MeasuredInput {
    const char* name;
    Bytes (*make)();
};

const MeasuredInput MEASURED_INPUTS[] = {
    {"2 MiB of zeros", [] { return Bytes(size_t(2) << 20, 0); }},
    {"64 KiB of zeros in pieces of 1 and 2 bytes",
     [] {
         Bytes data = {0x01, 0x00, 0x05};
         data.resize(data.size() + (size_t(64) << 10), 0);
         return data;
     }},
};

TEST(FuzzRegression, OnceQuadraticInputsDecodeCleanly) {
    for (const MeasuredInput& m : MEASURED_INPUTS) {
        SCOPED_TRACE(m.name);
        const Bytes data = m.make();
        replay_decode_input(data);
        EXPECT_TRUE(run_checked(data, {4096}).frames.empty());
    }
}

const std::string LIFECYCLE_DIR = REGRESSION_DIR + "/lifecycle";

// Every operation of the lifecycle target in turn, twice, with a piece of
// the sample, so that the replay runs even while no input is kept.
Bytes every_operation() {
    const Bytes sample = read_file_bytes(SAMPLE_PATH);
    Bytes data;
    for (int round = 0; round < 2; ++round) {
        for (uint8_t op = 0; op < uint8_t(LifecycleOp::COUNT); ++op) {
            data.push_back(op);
            if (LifecycleOp(op) != LifecycleOp::DECODE_PIECE) continue;
            data.push_back(0xFF);
            data.insert(data.end(), sample.begin(), sample.begin() + std::ptrdiff_t(piece_size_from_byte(0xFF)));
        }
    }
    return data;
}

TEST(FuzzRegression, LifecycleInputsKeepTheInterfacesPromises) {
    const Bytes generated = every_operation();
    EXPECT_EQ(run_lifecycle(generated.data(), generated.size()), nullptr) << "every operation in turn";
    for (const std::string& name : kept_inputs(LIFECYCLE_DIR)) {
        const Bytes data = read_file_bytes(LIFECYCLE_DIR + "/" + name);
        EXPECT_EQ(run_lifecycle(data.data(), data.size()), nullptr) << name;
    }
}

}  // namespace
