// Every way a reader call fails returns its code: files that cannot be
// opened, inputs without MPEG audio, null pointers and arguments out of
// range, seeks and indexes on inputs that cannot be repositioned, and
// inputs that fail. The open calls leave a null reader behind a failure.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <climits>
#include <functional>
#include <set>
#include <string>
#include <thread>

#include "tests/reader/reader_hosts.hpp"

namespace {

// Each case and test below gets a new fixture from gtest, so a stream, scratch file or failure
// switch changed in one of them is gone in the next. The hosted member owns what the raw MP3Reader
// pointers of the tests depend on, and has to stay in place while such a pointer is in use.
struct ReaderErrors : ScratchTest {
    Bytes stream = fixture_mp3("mpeg1_44100_stereo_128.mp3");
    std::unique_ptr<HostedReader> hosted;

    // The scratch file is written for every host, though only Host::file opens it. A second call
    // replaces the hosted member, which destroys the bytes that the earlier reader was opened on,
    // so a pointer from an earlier call must not be used after it. The check is an EXPECT because
    // gtest's fatal ASSERT cannot stand in a function that returns a value.
    MP3Reader* open(Host host, const MP3ReaderOptions* options = nullptr) {
        write_file(dir / "in.mp3", stream);
        hosted = open_hosted(host, stream, dir / "in.mp3", options);
        EXPECT_EQ(hosted->opened, 0);
        return hosted->reader;
    }

    // The code of an open that must fail, and the reader it leaves: null.
    int failed_open(const std::function<int(MP3Reader**)>& open_call) {
        // An open that returned its code without touching the pointer would leave this address
        // behind, and the comparison with null below would notice it.
        MP3Reader* reader = reinterpret_cast<MP3Reader*>(&stream);   // anything but null
        const int code = open_call(&reader);
        EXPECT_EQ(reader, nullptr);
        closeMP3(reader);
        return code;
    }

    // The stream is a good one, so a refusal can only come from the options.
    int open_memory_with(const MP3ReaderOptions& options) {
        return failed_open([&](MP3Reader** r) { return openMemoryMP3(r, stream.data(), stream.size(), &options); });
    }
};

// The call is a plain function pointer, so the lambdas in the table capture nothing and reach the
// stream, the folder and the helpers through the fixture they are given. Results of type long
// long, as from readMP3, are narrowed to int to fit the one return type.
struct ErrorCase : NamedCase {
    int (*call)(ReaderErrors& test);
    int expected;
};

// Sets one int field and leaves the others value-initialised, so a case differs from the default
// options in that field alone. Fields of another type, and elements of an array field, cannot be
// named by this member pointer and are set by hand.
MP3ReaderOptions with(int MP3ReaderOptions::*field, int value) {
    MP3ReaderOptions options{};
    options.*field = value;
    return options;
}

// The inner lambdas may capture by reference because failed_open runs them before it returns. A
// case that expects MP3_E_ARGUMENT keeps its other arguments valid where it can, so that the code
// points at the one argument under test.
const ErrorCase ERROR_CASES[] = {
    {{"MissingFile"},
     [](ReaderErrors& t) {
         return t.failed_open([&](MP3Reader** r) { return openFileMP3(r, (t.dir / "missing.mp3").c_str(), nullptr); });
     },
     MP3_E_OPEN},
    {{"Folder"}, [](ReaderErrors& t) { return t.failed_open([&](MP3Reader** r) { return openFileMP3(r, t.dir.c_str(), nullptr); }); },
     MP3_E_OPEN},
    {{"FileWithoutFrames"},
     [](ReaderErrors& t) {
         // The letter x is 0x78, and an MPEG audio frame begins with a run of set bits starting at
         // 0xFF, so no position in these 5000 bytes can pass for a frame.
         write_file(t.dir / "text.mp3", Bytes(5000, 'x'));
         return t.failed_open([&](MP3Reader** r) { return openFileMP3(r, (t.dir / "text.mp3").c_str(), nullptr); });
     },
     MP3_E_NOT_MPEG},
    {{"EmptyFile"},
     [](ReaderErrors& t) {
         // The empty file exists and can be opened, so the expected code is the one for missing
         // audio and not MP3_E_OPEN.
         write_file(t.dir / "empty.mp3", Bytes());
         return t.failed_open([&](MP3Reader** r) { return openFileMP3(r, (t.dir / "empty.mp3").c_str(), nullptr); });
     },
     MP3_E_NOT_MPEG},
    {{"EmptyMemory"}, [](ReaderErrors& t) { return t.failed_open([](MP3Reader** r) { return openMemoryMP3(r, nullptr, 0, nullptr); }); },
     MP3_E_NOT_MPEG},
    {{"CallbacksWithoutFrames"},
     [](ReaderErrors& t) {
         // More zeros than one small read would take, and no sync word among them. The size passed
         // is -1 and there is no seek callback, so the open learns only from read_input that the
         // input holds no frame.
         static const Bytes zeros(20000, 0);
         CallbackInput input;
         input.bytes = &zeros;
         return t.failed_open([&](MP3Reader** r) { return openCallbacksMP3(r, read_input, nullptr, &input, -1, nullptr); });
     },
     MP3_E_NOT_MPEG},
    {{"NullReaderPointer"}, [](ReaderErrors& t) { return openMemoryMP3(nullptr, t.stream.data(), t.stream.size(), nullptr); },
     MP3_E_ARGUMENT},
    {{"NullReaderPointerForAFile"}, [](ReaderErrors&) { return openFileMP3(nullptr, "in.mp3", nullptr); }, MP3_E_ARGUMENT},
    {{"NullPath"}, [](ReaderErrors& t) { return t.failed_open([](MP3Reader** r) { return openFileMP3(r, nullptr, nullptr); }); },
     MP3_E_ARGUMENT},
    {{"NullDataOfSomeSize"},
     [](ReaderErrors& t) { return t.failed_open([](MP3Reader** r) { return openMemoryMP3(r, nullptr, 10, nullptr); }); },
     MP3_E_ARGUMENT},
    {{"NullReadCallback"},
     [](ReaderErrors& t) {
         // The user pointer is null as well, and seek_input dereferences it, so the open has to
         // refuse the missing read callback before it calls the other one.
         return t.failed_open([](MP3Reader** r) { return openCallbacksMP3(r, nullptr, seek_input, nullptr, -1, nullptr); });
     },
     MP3_E_ARGUMENT},
    {{"SizeBelowMinusOne"},
     [](ReaderErrors& t) {
         // Real audio stands behind the callback, so -2 is the only thing wrong. The size -1
         // passes the same check in CallbacksWithoutFrames, which makes -2 the first value
         // refused.
         CallbackInput input;
         input.bytes = &t.stream;
         return t.failed_open([&](MP3Reader** r) { return openCallbacksMP3(r, read_input, nullptr, &input, -2, nullptr); });
     },
     MP3_E_ARGUMENT},
    {{"UnknownSampleFormat"}, [](ReaderErrors& t) { return t.open_memory_with(with(&MP3ReaderOptions::sample_format, 4)); },
     MP3_E_ARGUMENT},
    {{"NegativeSampleFormat"}, [](ReaderErrors& t) { return t.open_memory_with(with(&MP3ReaderOptions::sample_format, -1)); },
     MP3_E_ARGUMENT},
    {{"ThreeChannels"}, [](ReaderErrors& t) { return t.open_memory_with(with(&MP3ReaderOptions::channels, 3)); }, MP3_E_ARGUMENT},
    {{"NegativeChannels"}, [](ReaderErrors& t) { return t.open_memory_with(with(&MP3ReaderOptions::channels, -1)); },
     MP3_E_ARGUMENT},
    {{"UnknownGaplessMode"}, [](ReaderErrors& t) { return t.open_memory_with(with(&MP3ReaderOptions::gapless, 3)); },
     MP3_E_ARGUMENT},
    {{"IgnoreCrcOfTwo"}, [](ReaderErrors& t) { return t.open_memory_with(with(&MP3ReaderOptions::ignore_crc, 2)); },
     MP3_E_ARGUMENT},
    {{"UnknownDither"}, [](ReaderErrors& t) { return t.open_memory_with(with(&MP3ReaderOptions::dither, 3)); }, MP3_E_ARGUMENT},
    {{"UnknownDualChoice"}, [](ReaderErrors& t) { return t.open_memory_with(with(&MP3ReaderOptions::dual_channel, 3)); },
     MP3_E_ARGUMENT},
    {{"NegativeDualChoice"},
     [](ReaderErrors& t) { return t.open_memory_with(with(&MP3ReaderOptions::dual_channel, -1)); }, MP3_E_ARGUMENT},
    {{"NoSeekIndexOfTwo"}, [](ReaderErrors& t) { return t.open_memory_with(with(&MP3ReaderOptions::no_seek_index, 2)); },
     MP3_E_ARGUMENT},
    {{"ReservedOptionSet"},
     [](ReaderErrors& t) {
         // An element of an array has no pointer to member of the type that the helper for single
         // fields takes, so the options are filled here.
         MP3ReaderOptions options{};
         options.reserved[6] = 1;
         return t.open_memory_with(options);
     },
     MP3_E_ARGUMENT},
    {{"BadOptionsForAFile"},
     [](ReaderErrors& t) {
         // A readable file with audio, so neither MP3_E_OPEN nor MP3_E_NOT_MPEG can come before
         // the check of the seven channels.
         write_file(t.dir / "in.mp3", t.stream);
         const MP3ReaderOptions options = with(&MP3ReaderOptions::channels, 7);
         return t.failed_open([&](MP3Reader** r) { return openFileMP3(r, (t.dir / "in.mp3").c_str(), &options); });
     },
     MP3_E_ARGUMENT},
    {{"ReadCallbackFailsAtOnce"},
     [](ReaderErrors& t) {
         CallbackInput input;
         input.bytes = &t.stream;
         // With 0 as the limit, read_input refuses the first request of one byte or more, since
         // position 0 plus its size already exceeds 0.
         input.fail_from = 0;
         return t.failed_open([&](MP3Reader** r) { return openCallbacksMP3(r, read_input, seek_input, &input, -1, nullptr); });
     },
     MP3_E_READ},
    {{"ReadCallbackClaimsMoreThanAskedFor"},
     [](ReaderErrors& t) {
         CallbackInput input;
         input.bytes = &t.stream;
         // The callback copies no more than it was asked for but claims one byte beyond the
         // request: asked for 4096, it returns 4097. The open has to take that for a failed read,
         // as the last byte counted was never written.
         input.overlong_by = 1;
         return t.failed_open([&](MP3Reader** r) { return openCallbacksMP3(r, read_input, nullptr, &input, -1, nullptr); });
     },
     MP3_E_READ},
    {{"InfoOfNoReader"}, [](ReaderErrors&) { MP3Info info; return infoMP3(nullptr, &info); }, MP3_E_ARGUMENT},
    {{"InfoIntoNothing"}, [](ReaderErrors& t) { return infoMP3(t.open(Host::memory), nullptr); }, MP3_E_ARGUMENT},
    {{"ReadOfNoReader"}, [](ReaderErrors&) { short pcm[4]; return int(readMP3(nullptr, pcm, 1)); }, MP3_E_ARGUMENT},
    {{"ReadIntoNothing"}, [](ReaderErrors& t) { return int(readMP3(t.open(Host::memory), nullptr, 10)); }, MP3_E_ARGUMENT},
    {{"ReadOfNegativeFrames"},
     [](ReaderErrors& t) { short pcm[4]; return int(readMP3(t.open(Host::memory), pcm, -1)); },
     MP3_E_ARGUMENT},
    // More sample frames than any buffer holds: their bytes would overflow.
    {{"ReadOfFramesBeyondAnyBuffer"},
     [](ReaderErrors& t) { short pcm[4]; return int(readMP3(t.open(Host::memory), pcm, LLONG_MAX / 2)); },
     MP3_E_ARGUMENT},
    {{"SeekOfNoReader"}, [](ReaderErrors&) { return seekSampleMP3(nullptr, 0); }, MP3_E_ARGUMENT},
    {{"SeekToANegativeSample"}, [](ReaderErrors& t) { return seekSampleMP3(t.open(Host::file), -1); }, MP3_E_ARGUMENT},
    {{"TellOfNoReader"}, [](ReaderErrors&) { return int(tellMP3(nullptr)); }, MP3_E_ARGUMENT},
    {{"SaveOfNoReader"}, [](ReaderErrors&) { size_t size = 0; return saveIndexMP3(nullptr, nullptr, &size); }, MP3_E_ARGUMENT},
    {{"SaveWithoutASize"}, [](ReaderErrors& t) { return saveIndexMP3(t.open(Host::memory), nullptr, nullptr); },
     MP3_E_ARGUMENT},
    {{"LoadOfNoReader"}, [](ReaderErrors& t) { return loadIndexMP3(nullptr, t.stream.data(), 100); }, MP3_E_ARGUMENT},
    {{"LoadOfNothing"}, [](ReaderErrors& t) { return loadIndexMP3(t.open(Host::memory), nullptr, 100); }, MP3_E_ARGUMENT},
    {{"CopyToNoReader"}, [](ReaderErrors& t) { return copyIndexMP3(nullptr, t.open(Host::memory)); }, MP3_E_ARGUMENT},
    {{"CopyFromNoReader"}, [](ReaderErrors& t) { return copyIndexMP3(t.open(Host::memory), nullptr); }, MP3_E_ARGUMENT},
    {{"DiagnosticsOfNoReader"}, [](ReaderErrors&) { return int(readerDiagnosticsMP3(nullptr)); }, MP3_E_ARGUMENT},
    {{"TotalsOfNoReader"}, [](ReaderErrors&) { MP3Totals totals; return readerTotalsMP3(nullptr, &totals, nullptr); },
     MP3_E_ARGUMENT},
    {{"InfoTagOfNoReader"}, [](ReaderErrors&) { MP3InfoTag tag; return readerInfoTagMP3(nullptr, &tag); }, MP3_E_ARGUMENT},
    {{"InfoTagIntoNothing"}, [](ReaderErrors& t) { return readerInfoTagMP3(t.open(Host::memory), nullptr); },
     MP3_E_ARGUMENT},
    {{"SeekOnCallbacksWithoutSeek"}, [](ReaderErrors& t) { return seekSampleMP3(t.open(Host::callbacks_read_once), 0); },
     MP3_E_NOT_SEEKABLE},
    {{"SaveOnCallbacksWithoutSeek"},
     [](ReaderErrors& t) { size_t size = 0; return saveIndexMP3(t.open(Host::callbacks_read_once), nullptr, &size); },
     MP3_E_NOT_SEEKABLE},
    {{"LoadOnCallbacksWithoutSeek"},
     [](ReaderErrors& t) { return loadIndexMP3(t.open(Host::callbacks_read_once), t.stream.data(), t.stream.size()); },
     MP3_E_NOT_SEEKABLE},
    // The open read the first block; the walk repositions to the start.
    {{"SeekCallbackFails"},
     [](ReaderErrors& t) {
         MP3Reader* reader = t.open(Host::callbacks);
         // Switched on after the open, which has to succeed first, so the failure falls on the
         // seek alone.
         t.hosted->input.seek_fails = true;
         return seekSampleMP3(reader, 1000);
     },
     MP3_E_SEEK},
    {{"TotalsWhoseWalkCannotSeek"},
     [](ReaderErrors& t) {
         MP3Reader* reader = t.open(Host::callbacks);
         // The totals need the walk over the stream, so the same failing callback is met here by a
         // call that is not itself a seek.
         t.hosted->input.seek_fails = true;
         MP3Totals totals;
         long long untrimmed;
         return readerTotalsMP3(reader, &totals, &untrimmed);
     },
     MP3_E_SEEK},
};

// The parameter is added in a class of its own, so that the TEST_F tests below can use
// ReaderErrors without one.
struct ReaderErrorCases : ReaderErrors, ::testing::WithParamInterface<ErrorCase> {};

TEST_P(ReaderErrorCases, ReturnTheirCode) { EXPECT_EQ(GetParam().call(*this), GetParam().expected); }

// A row added to ERROR_CASES becomes a test of its own. The names that gtest receives from
// CaseName have to be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Calls, ReaderErrorCases, ::testing::ValuesIn(ERROR_CASES), CaseName());

// An input that fails in the middle: the frames read before are returned,
// then the code, again at every read, until a seek starts the input anew.
TEST_F(ReaderErrors, AFailedReadIsReportedAfterTheFramesBeforeIt) {
    // One host that can seek and one that cannot: both must report the failure alike, and only the
    // first can recover from it.
    for (const Host host : {Host::callbacks, Host::callbacks_read_once}) {
        SCOPED_TRACE(host_name(host));
        MP3Reader* reader = open(host);
        // Set after the open, which therefore sees a good input. From here read_input refuses as a
        // whole any request that reaches into the last 100 bytes: it copies nothing and keeps its
        // position, so earlier blocks still arrive and the one that crosses the limit does not.
        hosted->input.fail_from = (long long)stream.size() - 100;
        // Room for 200000 stereo frames of 16 bits. The bound checked below is 39 * 1152 = 44928,
        // far less, so the first read ends at the failure and not at the end of its buffer.
        std::vector<short> pcm(2 * 200000);
        const long long read = readMP3(reader, pcm.data(), 200000);
        EXPECT_GT(read, 0);
        EXPECT_LT(read, 39 * 1152);
        EXPECT_EQ(readMP3(reader, pcm.data(), 1000), MP3_E_READ);
        // The second read shows that the error stays and is not used up by being reported once.
        EXPECT_EQ(readMP3(reader, pcm.data(), 1000), MP3_E_READ);
        // Failed reads do not move the position: it still stands behind the last frame delivered.
        EXPECT_EQ(tellMP3(reader), read);
        if (host_seeks(host)) {
            // A negative limit turns the failure off in read_input. The error kept in the reader
            // is cleared by the seek, after which a full read of 1000 succeeds.
            hosted->input.fail_from = -1;
            ASSERT_EQ(seekSampleMP3(reader, 0), 0);
            EXPECT_EQ(readMP3(reader, pcm.data(), 1000), 1000);
        }
    }
}

// A walk that fails runs on the reader's own context (only the first frame
// is decoded yet): the reader is then as the open left it, and reads the
// whole stream once the input reads again.
TEST_F(ReaderErrors, AFailedWalkLeavesTheReaderAsItWas) {
    // Replaced before the open, which writes and copies whatever the member holds at that moment.
    stream = sample_mp3();
    // The memory host does not touch the path it is given, so no file of this name has to exist.
    const auto whole = open_hosted(Host::memory, stream, dir / "unused.mp3", nullptr);
    const Bytes expected = read_to_end(whole->reader, 4);
    MP3Reader* reader = open(Host::callbacks);
    // The limit lies near the end, so the walk started by infoMP3 gets through most of the stream
    // before it fails.
    hosted->input.fail_from = (long long)stream.size() - 100;
    MP3Info info{};
    EXPECT_EQ(infoMP3(reader, &info), MP3_E_READ);
    hosted->input.fail_from = -1;
    EXPECT_TRUE(read_to_end(reader, 4) == expected);
    // The failed walk is not remembered as a result: asked again, the reader counts the stream
    // anew. Its samples are per channel, hence the factor of 4 bytes for a stereo frame of 16
    // bits.
    ASSERT_EQ(infoMP3(reader, &info), 0);
    EXPECT_EQ(info.samples * 4, (long long)expected.size());
}

// A file that is not a regular file (a pipe) is read once, like callbacks
// without a seek callback.
TEST_F(ReaderErrors, APipeIsReadOnceAndCannotSeek) {
    // The regular copy is the converter's input for the comparison at the end; the reader only
    // gets the pipe.
    write_file(dir / "in.mp3", stream);
    const fs::path fifo = dir / "pipe.mp3";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Opening a pipe for writing waits until the other end is opened for reading, and the reverse,
    // so the two opens need separate threads.
    std::thread writer([&] { write_file(fifo, stream); });
    MP3Reader* reader = nullptr;
    ASSERT_EQ(openFileMP3(&reader, fifo.c_str(), nullptr), 0);
    MP3Info info{};
    ASSERT_EQ(infoMP3(reader, &info), 0);
    EXPECT_EQ(info.seekable, 0);
    EXPECT_EQ(seekSampleMP3(reader, 0), MP3_E_NOT_SEEKABLE);
    size_t size = 0;
    EXPECT_EQ(saveIndexMP3(reader, nullptr, &size), MP3_E_NOT_SEEKABLE);
    // The pipe has to be drained before the join: it holds a limited number of bytes, and a writer
    // with more to deliver waits until they are read.
    const Bytes read = read_to_end(reader, 4);
    writer.join();
    EXPECT_TRUE(read == converter_raw(dir, "in.mp3", {MP3_SAMPLES_S16, true, true})) << read.size();
    closeMP3(reader);
}

// Every code has a text of its own, and any other number one that says so.
TEST(ErrorTextMP3, NamesEveryCode) {
    const int codes[] = {0,           MP3_E_ARGUMENT,     MP3_E_OPEN,   MP3_E_READ,  MP3_E_SEEK,
                         MP3_E_NOT_MPEG, MP3_E_NOT_SEEKABLE, MP3_E_MEMORY, MP3_E_INDEX, MP3_E_SPACE,
                         MP3_E_NO_RESAMPLER, MP3_E_NO_LOUDNESS};
    // Equal texts fall together in the set, so its size matches the number of codes only if no two
    // share a text. The list is kept by hand: a new code is covered once it is added there.
    std::set<std::string> texts;
    for (const int code : codes) {
        // Fatal, because the next line builds a std::string, which must not be made from a null
        // pointer.
        ASSERT_NE(errorTextMP3(code), nullptr);
        texts.insert(errorTextMP3(code));
    }
    EXPECT_EQ(texts.size(), sizeof codes / sizeof codes[0]);
    // Numbers on both sides of zero that belong to no code. INT_MIN has no positive counterpart in
    // an int, so a lookup that simply negated its argument would overflow on it.
    for (const int other : {-12, -1000, 1, INT_MIN}) {
        EXPECT_EQ(std::string(errorTextMP3(other)), "unknown error");
        EXPECT_EQ(texts.count(errorTextMP3(other)), 0u);
    }
}

// There is nothing to compare: the test passes if the call returns. The helper for failing opens
// counts on this too, as it closes the null reader it was left with.
TEST(CloseMP3, ANullReaderIsNothingToClose) { closeMP3(nullptr); }

}  // namespace
