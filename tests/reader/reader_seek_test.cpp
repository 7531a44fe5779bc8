// Seeks through every host that can seek, on every stream, gapless and not:
// at many targets, forward and back, the samples from a target on are those
// of the read from the start there. A saved index loaded into a new reader,
// or another reader's index copied into it, serves it the same; an index of
// another stream or of other options is refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/reader/reader_hosts.hpp"
#include "tests/support/joined_streams.hpp"

namespace {

// Frames enough to cross at least one frame boundary from any target.
constexpr long long READ_AFTER_SEEK = 2 * 1152 + 100;

// The positions a timeline can get wrong, visited out of order: the start,
// inside the first frame, a boundary, the middle, inside the last frame,
// the last sample, the end and beyond, and back.
std::vector<long long> seek_targets(long long total) {
    return {total / 2, 0, 577, 1152, total - 1, total / 3, total, total + 5000, 1, 2 * total / 3, 384, total - 700, 0};
}

MP3ReaderOptions options_for(bool gapless) {
    MP3ReaderOptions options{};
    options.gapless = gapless ? MP3_GAPLESS_ON : MP3_GAPLESS_OFF;
    return options;
}

// Seeks `reader` to every target and compares what it reads there with `whole`.
void expect_seeks_match(MP3Reader* reader, const Bytes& whole, long long frame_bytes) {
    const long long total = (long long)whole.size() / frame_bytes;
    for (const long long target : seek_targets(total)) {
        if (target < 0) continue;
        SCOPED_TRACE("seek to " + std::to_string(target) + " of " + std::to_string(total));
        ASSERT_EQ(seekSampleMP3(reader, target), 0);
        const long long at = std::min(target, total);
        EXPECT_EQ(tellMP3(reader), at);
        Bytes read(size_t(READ_AFTER_SEEK * frame_bytes));
        const long long count = readMP3(reader, read.data(), READ_AFTER_SEEK);
        const long long expected = std::min(READ_AFTER_SEEK, total - at);
        ASSERT_EQ(count, expected);
        read.resize(size_t(count * frame_bytes));
        EXPECT_TRUE(read == Bytes(whole.begin() + at * frame_bytes, whole.begin() + (at + count) * frame_bytes));
        EXPECT_EQ(tellMP3(reader), at + count);
    }
}

struct ReaderSeeks : ScratchTest, ::testing::WithParamInterface<ReaderStream> {};

TEST_P(ReaderSeeks, EveryTargetGivesTheReadFromTheStart) {
    const ReaderStream& stream = GetParam();
    write_file(dir / "in.mp3", stream.bytes);
    for (const bool gapless : {true, false}) {
        const MP3ReaderOptions options = options_for(gapless);
        const auto first = open_hosted(Host::memory, stream.bytes, dir / "in.mp3", &options);
        ASSERT_EQ(first->opened, 0);
        const long long frame_bytes = frame_bytes_of(first->reader, options.sample_format);
        const Bytes whole = read_to_end(first->reader, frame_bytes);
        for (const Host host : SEEKING_HOSTS) {
            SCOPED_TRACE(std::string(host_name(host)) + (gapless ? ", gapless" : ", every frame"));
            const auto hosted = open_hosted(host, stream.bytes, dir / "in.mp3", &options);
            ASSERT_EQ(hosted->opened, 0);
            expect_seeks_match(hosted->reader, whole, frame_bytes);
        }
        // Without an index every seek decodes from the stream's start.
        SCOPED_TRACE(std::string("no seek index") + (gapless ? ", gapless" : ", every frame"));
        MP3ReaderOptions unindexed = options;
        unindexed.no_seek_index = 1;
        const auto hosted = open_hosted(Host::memory, stream.bytes, dir / "in.mp3", &unindexed);
        ASSERT_EQ(hosted->opened, 0);
        expect_seeks_match(hosted->reader, whole, frame_bytes);
    }
}

// The index one reader saves is loaded by a reader on another host: it
// tells the same length and seeks the same.
TEST_P(ReaderSeeks, ASavedIndexServesANewReader) {
    const ReaderStream& stream = GetParam();
    write_file(dir / "in.mp3", stream.bytes);
    for (const bool gapless : {true, false}) {
        SCOPED_TRACE(gapless ? "gapless" : "every frame");
        const MP3ReaderOptions options = options_for(gapless);
        const auto saver = open_hosted(Host::memory, stream.bytes, dir / "in.mp3", &options);
        ASSERT_EQ(saver->opened, 0);
        size_t size = 0;
        ASSERT_EQ(saveIndexMP3(saver->reader, nullptr, &size), 0);
        Bytes index(size);
        ASSERT_EQ(saveIndexMP3(saver->reader, index.data(), &size), 0);
        EXPECT_EQ(size, index.size());
        MP3Info saved_info{};
        ASSERT_EQ(infoMP3(saver->reader, &saved_info), 0);
        const long long frame_bytes = frame_bytes_of(saver->reader, options.sample_format);
        const Bytes whole = read_to_end(saver->reader, frame_bytes);
        for (const Host host : SEEKING_HOSTS) {
            SCOPED_TRACE(host_name(host));
            const auto loader = open_hosted(host, stream.bytes, dir / "in.mp3", &options);
            ASSERT_EQ(loader->opened, 0);
            ASSERT_EQ(loadIndexMP3(loader->reader, index.data(), index.size()), 0);
            MP3Info loaded_info{};
            ASSERT_EQ(infoMP3(loader->reader, &loaded_info), 0);
            EXPECT_EQ(loaded_info.samples, saved_info.samples);
            EXPECT_EQ(loaded_info.channels, saved_info.channels);
            EXPECT_EQ(loaded_info.bitrate_kbps, saved_info.bitrate_kbps);
            EXPECT_EQ(loaded_info.stream_bytes, saved_info.stream_bytes);
            expect_seeks_match(loader->reader, whole, frame_bytes);
        }
    }
}

// A reader that walked the stream hands its index to a reader on another
// host in the same process: it tells the same length and seeks the same.
TEST_P(ReaderSeeks, AnotherReadersIndexServesANewReader) {
    const ReaderStream& stream = GetParam();
    write_file(dir / "in.mp3", stream.bytes);
    for (const bool gapless : {true, false}) {
        SCOPED_TRACE(gapless ? "gapless" : "every frame");
        const MP3ReaderOptions options = options_for(gapless);
        const auto walker = open_hosted(Host::memory, stream.bytes, dir / "in.mp3", &options);
        ASSERT_EQ(walker->opened, 0);
        MP3Info walked_info{};
        ASSERT_EQ(infoMP3(walker->reader, &walked_info), 0);
        const long long frame_bytes = frame_bytes_of(walker->reader, options.sample_format);
        const auto whole_reader = open_hosted(Host::memory, stream.bytes, dir / "in.mp3", &options);
        const Bytes whole = read_to_end(whole_reader->reader, frame_bytes);
        for (const Host host : SEEKING_HOSTS) {
            SCOPED_TRACE(host_name(host));
            const auto taker = open_hosted(host, stream.bytes, dir / "in.mp3", &options);
            ASSERT_EQ(taker->opened, 0);
            ASSERT_EQ(copyIndexMP3(taker->reader, walker->reader), 0);
            MP3Info taken_info{};
            ASSERT_EQ(infoMP3(taker->reader, &taken_info), 0);
            EXPECT_EQ(taken_info.samples, walked_info.samples);
            EXPECT_EQ(taken_info.samples_exact, 1);
            EXPECT_EQ(taken_info.channels, walked_info.channels);
            EXPECT_EQ(taken_info.bitrate_kbps, walked_info.bitrate_kbps);
            EXPECT_EQ(taken_info.bitrate_varies, walked_info.bitrate_varies);
            EXPECT_EQ(taken_info.stream_bytes, walked_info.stream_bytes);
            EXPECT_EQ(taken_info.resampled, walked_info.resampled);
            expect_seeks_match(taker->reader, whole, frame_bytes);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Streams, ReaderSeeks, ::testing::ValuesIn(reader_streams()), reader_stream_name);

struct SavedIndex : ScratchTest {
    Bytes saved_index(const Bytes& stream, const MP3ReaderOptions& options) {
        const auto saver = open_hosted(Host::memory, stream, dir / "unused.mp3", &options);
        EXPECT_EQ(saver->opened, 0);
        size_t size = 0;
        EXPECT_EQ(saveIndexMP3(saver->reader, nullptr, &size), 0);
        Bytes index(size);
        EXPECT_EQ(saveIndexMP3(saver->reader, index.data(), &size), 0);
        return index;
    }
};

// A loaded index stands in for the walk: the callbacks are asked for the
// stream's first bytes (which identify it), not for the whole stream.
TEST_F(SavedIndex, LoadingItSavesTheWalk) {
    const Bytes stream = sample_mp3();
    const MP3ReaderOptions options{};
    const Bytes index = saved_index(stream, options);
    for (const bool load : {false, true}) {
        SCOPED_TRACE(load ? "index loaded" : "walked");
        const auto hosted = open_hosted(Host::callbacks, stream, dir / "unused.mp3", &options);
        ASSERT_EQ(hosted->opened, 0);
        if (load) {
            ASSERT_EQ(loadIndexMP3(hosted->reader, index.data(), index.size()), 0);
        }
        const long long read_at_open = hosted->input.bytes_read;
        ASSERT_EQ(seekSampleMP3(hosted->reader, 441000), 0);
        const long long read_by_seek = hosted->input.bytes_read - read_at_open;
        if (load) {
            EXPECT_LT(read_by_seek, (long long)stream.size() / 2);
        } else {
            EXPECT_GE(read_by_seek, (long long)stream.size());
        }
    }
}

// A copied index stands in for the walk without reading the input at all;
// the walker's own reading goes on undisturbed.
TEST_F(SavedIndex, CopyingItReadsNothing) {
    const Bytes stream = sample_mp3();
    const MP3ReaderOptions options{};
    const auto walker = open_hosted(Host::memory, stream, dir / "unused.mp3", &options);
    ASSERT_EQ(seekSampleMP3(walker->reader, 1000), 0);
    const auto hosted = open_hosted(Host::callbacks, stream, dir / "unused.mp3", &options);
    ASSERT_EQ(hosted->opened, 0);
    const long long read_at_open = hosted->input.bytes_read;
    ASSERT_EQ(copyIndexMP3(hosted->reader, walker->reader), 0);
    EXPECT_EQ(hosted->input.bytes_read, read_at_open);
    ASSERT_EQ(seekSampleMP3(hosted->reader, 441000), 0);
    EXPECT_LT(hosted->input.bytes_read - read_at_open, (long long)stream.size() / 2);
    const long long frame_bytes = frame_bytes_of(walker->reader, MP3_SAMPLES_S16);
    const auto fresh = open_hosted(Host::memory, stream, dir / "unused.mp3", &options);
    const Bytes whole = read_to_end(fresh->reader, frame_bytes);
    const Bytes rest = read_to_end(walker->reader, frame_bytes);
    EXPECT_TRUE(rest == Bytes(whole.begin() + 1000 * frame_bytes, whole.end()));
}

// The walk's index begins at the size the first frame suggests and grows as
// the frames come: a long first frame followed by the shortest frames
// (MPEG-2 Layer III at 8 kbit/s, 24 bytes) still gets an entry for every
// frame, as an index of the full size would, so each further copy of 43
// short frames adds 43 entries of 32 bytes to the saved image.
TEST_F(SavedIndex, TheIndexGrowsToAnEntryPerFrameOfAShortStream) {
    const MP3ReaderOptions options{};
    std::vector<size_t> sizes;
    for (const int copies : {10, 40, 70}) {
        Bytes stream = fixture_frames("mpeg1_48000_stereo_320.mp3", 1);
        const Bytes short_frames = joined_frames({{"mpeg2_24000_mono_8.mp3", 43}}, copies);
        stream.insert(stream.end(), short_frames.begin(), short_frames.end());
        sizes.push_back(saved_index(stream, options).size());
    }
    EXPECT_EQ(sizes[1] - sizes[0], size_t(30 * 43 * 32));
    EXPECT_EQ(sizes[2] - sizes[1], size_t(30 * 43 * 32));
}

// A reader that keeps no seek index has none to save, and seeks by one
// that is loaded into it: then the seek reads from the index's entry on,
// not the whole stream in front of the target.
TEST_F(SavedIndex, AReaderWithoutAnIndexSavesNoneAndTakesALoadedOne) {
    const Bytes stream = sample_mp3();
    const Bytes index = saved_index(stream, MP3ReaderOptions{});
    MP3ReaderOptions options{};
    options.no_seek_index = 1;
    for (const bool load : {false, true}) {
        SCOPED_TRACE(load ? "index loaded" : "none kept");
        const auto hosted = open_hosted(Host::callbacks, stream, dir / "unused.mp3", &options);
        ASSERT_EQ(hosted->opened, 0);
        if (load) {
            ASSERT_EQ(loadIndexMP3(hosted->reader, index.data(), index.size()), 0);
        } else {
            size_t size = 0;
            EXPECT_EQ(saveIndexMP3(hosted->reader, nullptr, &size), MP3_E_INDEX);
        }
        const long long read_before_seek = hosted->input.bytes_read;
        ASSERT_EQ(seekSampleMP3(hosted->reader, 441000), 0);
        EXPECT_EQ(tellMP3(hosted->reader), 441000);
        unsigned char frame[4];
        ASSERT_EQ(readMP3(hosted->reader, frame, 1), 1);
        const long long read_by_seek = hosted->input.bytes_read - read_before_seek;
        if (load) {
            EXPECT_LT(read_by_seek, (long long)stream.size() / 2);
        } else {
            EXPECT_GE(read_by_seek, (long long)stream.size() * 441000 / (15 * 44100) - 16384);
        }
    }
}

TEST_F(SavedIndex, ABufferTooSmallIsRefusedAndToldTheSize) {
    const Bytes stream = fixture_mp3("mpeg1_44100_stereo_128.mp3");
    const auto hosted = open_hosted(Host::memory, stream, dir / "unused.mp3", nullptr);
    size_t needed = 0;
    ASSERT_EQ(saveIndexMP3(hosted->reader, nullptr, &needed), 0);
    ASSERT_GT(needed, 0u);
    Bytes small(needed - 1, 0xAA);
    size_t size = small.size();
    EXPECT_EQ(saveIndexMP3(hosted->reader, small.data(), &size), MP3_E_SPACE);
    EXPECT_EQ(size, needed);
    EXPECT_TRUE(std::all_of(small.begin(), small.end(), [](unsigned char b) { return b == 0xAA; }));
}

// What an index is refused for, and that the reader goes on as before.
struct RefusedIndex : NamedCase {
    Bytes (*stream)();                  // the stream the index is loaded for
    Bytes (*index_of)(SavedIndex&);     // the index offered
};

Bytes the_fixture() { return fixture_mp3("mpeg1_44100_stereo_128.mp3"); }

Bytes fixture_with_a_changed_byte() {
    Bytes stream = the_fixture();
    stream[stream.size() / 2] ^= 0x01;
    return stream;
}

Bytes index_of_the_fixture(SavedIndex& test) { return test.saved_index(the_fixture(), MP3ReaderOptions{}); }

// The index with byte `at` set to `value` and its closing checksum (FNV-1a
// of every byte in front of it) made to fit again, so that only the other
// checks can refuse it.
Bytes damaged(Bytes index, size_t at, unsigned char value) {
    if (at + 8 >= index.size()) return index;
    index[at] = value;
    uint64_t checksum = 0xcbf29ce484222325ULL;
    for (size_t i = 0; i + 8 < index.size(); ++i) checksum = (checksum ^ index[i]) * 0x100000001b3ULL;
    for (int i = 0; i < 8; ++i) index[index.size() - 8 + size_t(i)] = static_cast<unsigned char>(checksum >> (8 * i));
    return index;
}

const RefusedIndex REFUSED_INDEXES[] = {
    {{"OfAnotherStream"}, [] { return fixture_mp3("mpeg1_44100_stereo_320.mp3"); }, index_of_the_fixture},
    {{"OfTheSameSizeWithAnotherByte"}, fixture_with_a_changed_byte, index_of_the_fixture},
    {{"OfTheStreamLonger"},
     [] {
         Bytes stream = the_fixture();
         stream.push_back(0);
         return stream;
     },
     index_of_the_fixture},
    {{"WithoutGapless"},
     the_fixture,
     [](SavedIndex& test) {
         MP3ReaderOptions options{};
         options.gapless = MP3_GAPLESS_OFF;
         return test.saved_index(the_fixture(), options);
     }},
    {{"Empty"}, the_fixture, [](SavedIndex&) { return Bytes(); }},
    {{"CutShort"},
     the_fixture,
     [](SavedIndex& test) {
         Bytes index = index_of_the_fixture(test);
         index.resize(index.size() - 8);
         return index;
     }},
    {{"WithAnotherMagic"}, the_fixture, [](SavedIndex& test) { return damaged(index_of_the_fixture(test), 0, 'X'); }},
    {{"OfAFutureFormat"}, the_fixture, [](SavedIndex& test) { return damaged(index_of_the_fixture(test), 8, 3); }},
    // Format 1 placed entries where a seek in a damaged stream could take other frames.
    {{"OfTheFirstFormat"}, the_fixture, [](SavedIndex& test) { return damaged(index_of_the_fixture(test), 8, 1); }},
    // The word of the first entry's byte offset, which must be 0.
    {{"WithAMadeUpEntry"},
     the_fixture,
     [](SavedIndex& test) { return damaged(index_of_the_fixture(test), 8 + 8 * (6 + 21 + 1), 7); }},
    // The count of entries, which no longer fits the image's size.
    {{"WithAWrongCount"},
     the_fixture,
     [](SavedIndex& test) { return damaged(index_of_the_fixture(test), 8 + 8 * 6, 100); }},
};

struct IndexRefusal : SavedIndex, ::testing::WithParamInterface<RefusedIndex> {};

TEST_P(IndexRefusal, IsRefusedAndTheReaderGoesOn) {
    const RefusedIndex& c = GetParam();
    const Bytes stream = c.stream();
    const Bytes index = c.index_of(*this);
    const auto hosted = open_hosted(Host::memory, stream, dir / "unused.mp3", nullptr);
    ASSERT_EQ(hosted->opened, 0);
    EXPECT_EQ(loadIndexMP3(hosted->reader, index.empty() ? stream.data() : index.data(), index.size()), MP3_E_INDEX);
    const long long frame_bytes = frame_bytes_of(hosted->reader, MP3_SAMPLES_S16);
    const Bytes whole = read_to_end(hosted->reader, frame_bytes);
    expect_seeks_match(hosted->reader, whole, frame_bytes);
}

INSTANTIATE_TEST_SUITE_P(Indexes, IndexRefusal, ::testing::ValuesIn(REFUSED_INDEXES), CaseName());

// What a copy of another reader's index is refused for, and that the reader
// then goes on as before.
struct RefusedCopy : NamedCase {
    Bytes (*stream)();                // the stream of the reader that takes the index
    Bytes (*walked_stream)();         // the stream of the reader that gives it
    int taker_gapless;
    int giver_gapless;
    int giver_ignores_crc;
    bool giver_walks;                 // false: the giver has no index yet
    Host taker_host;
    int refusal;
};

const RefusedCopy REFUSED_COPIES[] = {
    {{"FromAReaderThatHasNotWalked"}, the_fixture, the_fixture, 0, 0, 0, false, Host::memory, MP3_E_INDEX},
    {{"OfAnotherLength"},
     [] {
         Bytes stream = the_fixture();
         stream.push_back(0);
         return stream;
     },
     the_fixture, 0, 0, 0, true, Host::memory, MP3_E_INDEX},
    {{"OfAnotherSamplingFrequency"}, the_fixture, [] { return fixture_mp3("mpeg1_48000_stereo_128.mp3"); }, 0, 0, 0,
     true, Host::memory, MP3_E_INDEX},
    {{"OfAnotherLayer"}, the_fixture, [] { return fixture_mp3("layer2_44100_stereo_96_crc.mp2"); }, 0, 0, 0, true,
     Host::memory, MP3_E_INDEX},
    {{"WithoutGapless"}, the_fixture, the_fixture, 0, MP3_GAPLESS_OFF, 0, true, Host::memory, MP3_E_INDEX},
    {{"ToAReaderWithoutGapless"}, the_fixture, the_fixture, MP3_GAPLESS_OFF, 0, 0, true, Host::memory, MP3_E_INDEX},
    {{"WithCrcIgnored"}, the_fixture, the_fixture, 0, 0, 1, true, Host::memory, MP3_E_INDEX},
    {{"ToAnInputReadOnce"}, the_fixture, the_fixture, 0, 0, 0, true, Host::callbacks_read_once, MP3_E_NOT_SEEKABLE},
};

struct CopyRefusal : SavedIndex, ::testing::WithParamInterface<RefusedCopy> {};

TEST_P(CopyRefusal, IsRefusedAndTheReaderGoesOn) {
    const RefusedCopy& c = GetParam();
    const Bytes stream = c.stream();
    MP3ReaderOptions giver_options{};
    giver_options.gapless = c.giver_gapless;
    giver_options.ignore_crc = c.giver_ignores_crc;
    const auto giver = open_hosted(Host::memory, c.walked_stream(), dir / "unused.mp3", &giver_options);
    ASSERT_EQ(giver->opened, 0);
    MP3Info info{};
    if (c.giver_walks) {
        ASSERT_EQ(infoMP3(giver->reader, &info), 0);
    }
    MP3ReaderOptions options{};
    options.gapless = c.taker_gapless;
    const auto hosted = open_hosted(c.taker_host, stream, dir / "unused.mp3", &options);
    ASSERT_EQ(hosted->opened, 0);
    EXPECT_EQ(copyIndexMP3(hosted->reader, giver->reader), c.refusal);
    const long long frame_bytes = frame_bytes_of(hosted->reader, MP3_SAMPLES_S16);
    const auto fresh = open_hosted(Host::memory, stream, dir / "unused.mp3", &options);
    const Bytes whole = read_to_end(fresh->reader, frame_bytes);
    if (host_seeks(c.taker_host)) {
        expect_seeks_match(hosted->reader, whole, frame_bytes);
    } else {
        EXPECT_TRUE(read_to_end(hosted->reader, frame_bytes) == whole);
    }
}

INSTANTIATE_TEST_SUITE_P(Copies, CopyRefusal, ::testing::ValuesIn(REFUSED_COPIES), CaseName());

// Kept beside the stream, an index may be damaged anywhere: a change of any
// one byte is refused.
TEST_F(SavedIndex, AnyChangedByteIsRefused) {
    const Bytes stream = the_fixture();
    const Bytes index = index_of_the_fixture(*this);
    const auto hosted = open_hosted(Host::memory, stream, dir / "unused.mp3", nullptr);
    ASSERT_EQ(hosted->opened, 0);
    for (size_t at = 0; at < index.size(); ++at) {
        Bytes changed = index;
        changed[at] ^= 0x10;
        ASSERT_EQ(loadIndexMP3(hosted->reader, changed.data(), changed.size()), MP3_E_INDEX) << "byte " << at;
    }
    EXPECT_EQ(loadIndexMP3(hosted->reader, index.data(), index.size()), 0);
}

}  // namespace
