// Recursive batches: inputs found in folder trees by their content, outputs
// mirrored under -d DIR, the JSON Lines report, --skip-existing after an
// interruption, --include and --exclude, and no output outside DIR.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/batch_inputs.hpp"
#include "tests/app/converter_run.hpp"
#include "tests/support/tag_writer.hpp"

namespace {

// A JSON value as the report's lines hold them, read by a strict parser of
// our own: a line that is not exactly one JSON object fails the test.
struct Json {
    enum Kind { null, boolean, number, string, object, array } kind = null;
    bool flag = false;
    double value = 0;
    std::string text;
    std::map<std::string, Json> fields;
    std::vector<Json> items;

    // A missing field fails the test but does not stop it: the shared null value comes back, so a
    // chained lookup such as ["diagnostics"]["1"] still has something to work on. A field that is
    // present with null adds no failure, which lets the tests tell null from absent.
    const Json& operator[](const std::string& key) const {
        static const Json missing;
        const auto found = fields.find(key);
        EXPECT_NE(found, fields.end()) << "no field " << key;
        return found == fields.end() ? missing : found->second;
    }
};

// A recursive descent parser over one line. `at` moves forward past what has been read, and
// `failed`, once set, stays set, so the caller checks it once at the end. The text is held by
// reference and must outlive the reader.
struct JsonReader {
    const std::string& text;
    size_t at = 0;
    bool failed = false;

    void skip_spaces() {
        while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
    }
    // Blanks are skipped even when the character does not match, so after a refusal `at` stands on
    // the next character that is no blank.
    bool take(char c) {
        skip_spaces();
        if (at < text.size() && text[at] == c) return ++at, true;
        return false;
    }
    // Skips no blanks itself: read_value has done so and made sure that `at` is inside the text,
    // which compare needs in order not to throw.
    bool take_word(const char* word) {
        const std::string w(word);
        if (text.compare(at, w.size(), w) != 0) return false;
        at += w.size();
        return true;
    }
    std::string read_string() {
        std::string value;
        if (!take('"')) return failed = true, value;
        while (at < text.size() && text[at] != '"') {
            const unsigned char c = static_cast<unsigned char>(text[at++]);
            // A raw control character is refused, so a newline inside a file name has to arrive
            // escaped.
            if (c < 0x20) return failed = true, value;
            if (c != '\\') {
                value += char(c);
                continue;
            }
            if (at >= text.size()) return failed = true, value;
            const char escape = text[at++];
            // The two strings pair up by position: 'n' is at index 5 of the first, and index 5 of
            // the second is the newline it stands for.
            const std::string simple = "\"\\/bfnrt";
            const std::string meant = "\"\\/\b\f\n\r\t";
            if (simple.find(escape) != std::string::npos) {
                value += meant[simple.find(escape)];
            } else if (escape == 'u' && at + 4 <= text.size()) {
                const unsigned point = unsigned(std::stoul(text.substr(at, 4), nullptr, 16));
                at += 4;
                if (point >= 0x80) return failed = true, value;   // the converter escapes only ASCII
                value += char(point);
            } else {
                return failed = true, value;
            }
        }
        if (!take('"')) failed = true;
        return value;
    }
    Json read_value() {
        Json value;
        skip_spaces();
        if (at >= text.size()) return failed = true, value;
        if (text[at] == '"') {
            value.kind = Json::string;
            value.text = read_string();
        } else if (text[at] == '{') {
            value.kind = Json::object;
            ++at;
            // The empty object is settled before the loop, which then demands a key after each
            // comma; `{"a":1,}` therefore fails at the closing brace. Arrays work the same way.
            if (take('}')) return value;
            do {
                const std::string key = read_string();
                if (!take(':')) return failed = true, value;
                value.fields[key] = read_value();
            } while (!failed && take(','));
            if (!take('}')) failed = true;
        } else if (text[at] == '[') {
            value.kind = Json::array;
            ++at;
            if (take(']')) return value;
            do {
                value.items.push_back(read_value());
            } while (!failed && take(','));
            if (!take(']')) failed = true;
        } else if (take_word("null")) {
        } else if (take_word("true") || take_word("false")) {
            value.kind = Json::boolean;
            // Both words end in 'e', so the letter before it decides: 'u' for true, 's' for false.
            value.flag = text[at - 1] == 'e' && text[at - 2] == 'u';
        } else {
            value.kind = Json::number;
            size_t used = 0;
            try {
                // Anything not recognized above ends up here. When stod throws, `used` is still 0
                // and `at` stays put, and `failed` ends the loops of the enclosing object or
                // array.
                value.value = std::stod(text.substr(at), &used);
            } catch (...) {
                failed = true;
            }
            at += used;
        }
        return value;
    }
};

Json parse_json_object(const std::string& line) {
    JsonReader reader{line};
    Json value = reader.read_value();
    reader.skip_spaces();
    // The whole line must be used up: text behind the closing brace leaves `at` short of the end
    // and fails, as does a line holding a bare number or an array.
    EXPECT_FALSE(reader.failed || reader.at != line.size() || value.kind != Json::object) << "not a JSON object: " << line;
    return value;
}

// The report's lines, each parsed; by input name.
std::map<std::string, Json> read_report(const fs::path& path) {
    const Bytes bytes = read_file(path);
    std::istringstream lines(std::string(bytes.begin(), bytes.end()));
    // This also guards reads made while the program is still running, as in the interruption test:
    // each record must reach the file as a whole line.
    EXPECT_TRUE(bytes.empty() || bytes.back() == '\n') << "the report ends in the middle of a line";
    std::map<std::string, Json> records;
    for (std::string line; std::getline(lines, line);) {
        Json record = parse_json_object(line);
        // The name is copied first because the next line moves the record away while using the
        // name as key. emplace refuses a key it already holds, which exposes an input reported
        // twice.
        const std::string input = record["input"].text;
        EXPECT_TRUE(records.emplace(input, std::move(record)).second) << "two lines for " << input;
    }
    return records;
}

// An input without a line gives "missing" instead of an exception, so a failed comparison shows
// which status was expected.
std::string status_of(const std::map<std::string, Json>& report, const std::string& input) {
    const auto found = report.find(input);
    return found == report.end() ? "missing" : found->second["status"].text;
}

// Every regular file below `root`, as paths relative to it.
std::set<std::string> files_below(const fs::path& root) {
    std::set<std::string> files;
    if (!fs::exists(root)) return files;
    // The iterator does not enter linked folders by default, so files behind a link below `root`
    // are not listed; a test that cares about them has to look at the link's target itself.
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file()) files.insert(fs::relative(entry.path(), root).generic_string());
    return files;
}

// write_file, with the folders on the way made.
void put(const fs::path& path, const Bytes& bytes) {
    fs::create_directories(path.parent_path());
    write_file(path, bytes);
}

Bytes repeated(const Bytes& bytes, int times) {
    Bytes all;
    for (int i = 0; i < times; ++i) all.insert(all.end(), bytes.begin(), bytes.end());
    return all;
}

const Bytes NOT_AUDIO = {'n', 'o', 't', ' ', 'a', 'u', 'd', 'i', 'o', '\n'};

struct Batch : ScratchTest {
    Bytes mp3 = sample_mp3();

    // in/a/x.mp3, in/b/x.mp3 and in/a/deep/x.mp3 (the same name in three
    // folders), an extensionless download, a damaged stream, a text named
    // .mp3 (broken) and one named .txt (no input at all), and a link to
    // the tree's own root, which a walk that follows links loops in.
    void make_tree() {
        for (const char* path : {"in/a/x.mp3", "in/b/x.mp3", "in/a/deep/x.mp3", "in/b/episode"})
            put(dir / path, mp3);
        // The upper-case ending is deliberate: the selection cases use this file to show that
        // patterns respect case.
        put(dir / "in/b/damaged.MP3", damaged_sample());
        put(dir / "in/a/broken.mp3", NOT_AUDIO);
        put(dir / "in/a/notes.txt", NOT_AUDIO);
        fs::create_directory_symlink("..", dir / "in/a/deep/loop");
    }
};

TEST_F(Batch, MirrorsTheTreeAndReportsEveryInput) {
    make_tree();
    const RunResult result = run({"-r", "-j", "2", "-d", "out", "--report", "report.jsonl", "--checksum", "in"});
    // One failed input makes the exit code 1 although the other five were converted, and their
    // outputs are still expected in full.
    EXPECT_EQ(result.exit_code, 1) << "the broken input failed";
    const std::set<std::string> expected = {"in/a/x.wav", "in/b/x.wav", "in/a/deep/x.wav", "in/b/episode.wav",
                                            "in/b/damaged.wav"};
    EXPECT_EQ(files_below(dir / "out"), expected);
    const Bytes pcm = decoded_pcm(mp3);
    for (const char* path : {"in/a/x.wav", "in/b/x.wav", "in/a/deep/x.wav", "in/b/episode.wav"})
        expect_complete_wav(parse_wav(read_file(dir / "out" / path)), pcm, 2, 44100);

    const std::map<std::string, Json> report = read_report(dir / "report.jsonl");
    // Four good copies, the damaged stream and broken.mp3 make six; notes.txt and the link to the
    // root add no line.
    EXPECT_EQ(report.size(), 6u) << "every input has its line, and only inputs";
    const Json& converted = report.at("in/a/deep/x.mp3");
    EXPECT_EQ(converted["status"].text, "converted");
    EXPECT_EQ(converted["output"].text, "out/in/a/deep/x.wav");
    EXPECT_EQ(converted["reason"].kind, Json::null);
    EXPECT_EQ(converted["layer"].value, 3);
    EXPECT_EQ(converted["version"].text, "MPEG-1");
    EXPECT_EQ(converted["sampling_rate"].value, 44100);
    EXPECT_EQ(converted["channels"].value, 2);
    // Two channels of two bytes each make four bytes per sample position, so 176,400 bytes of PCM
    // would be 44,100 samples, or one second.
    EXPECT_EQ(converted["samples"].value, double(pcm.size() / 4));
    EXPECT_NEAR(converted["seconds"].value, double(pcm.size() / 4) / 44100, 1e-5);
    EXPECT_EQ(converted["diagnostics"].fields.size(), 0u);
    EXPECT_EQ(converted["sha256"].text.size(), 64u);
    EXPECT_EQ(report.at("in/b/x.mp3")["sha256"].text, converted["sha256"].text) << "the same PCM";

    const Json& damaged = report.at("in/b/damaged.MP3");
    EXPECT_EQ(damaged["status"].text, "converted");
    EXPECT_GE(damaged["diagnostics"]["1"].value, 1) << "the resync is counted under its code";
    // Different PCM must give a different checksum, which a constant value would not survive.
    EXPECT_NE(damaged["sha256"].text, converted["sha256"].text);

    const Json& broken = report.at("in/a/broken.mp3");
    EXPECT_EQ(broken["status"].text, "failed");
    EXPECT_NE(broken["reason"].text.find("no MPEG audio frames found"), std::string::npos);
    // These fields must be present and null: a left out field would fail inside operator[].
    EXPECT_EQ(broken["channels"].kind, Json::null);
    EXPECT_EQ(broken["sha256"].kind, Json::null);
}

// The signal comes while the program reads a FIFO named between two
// folders, so the first folder is certainly done and the second not begun.
TEST_F(Batch, ARunInterruptedThenResumedConvertsOnlyTheRestAndEqualsACleanRun) {
    const Bytes long_mp3 = repeated(mp3, 2);
    for (const char* path : {"first/x.mp3", "first/sub/x.mp3", "second/x.mp3", "second/y.mp3"})
        put(dir / path, long_mp3);
    ASSERT_EQ(mkfifo((dir / "feed.mp3").c_str(), 0644), 0);
    // One worker keeps the order of the arguments, on which the test rests: the first folder, then
    // the FIFO, then the second folder. The same arguments serve the resumed run.
    const std::vector<std::string> args = {"-r", "-j", "1", "-d", "out", "--skip-existing", "--report",
                                           "report.jsonl", "first", "feed.mp3", "second"};
    const pid_t pid = start_converter(dir, args);
    ASSERT_GT(pid, 0);
    const int feed = open_fifo_writer(dir / "feed.mp3");
    ASSERT_GE(feed, 0);
    // A part of the stream is written and the descriptor stays open until the program has ended.
    // The reader thus meets no end of file and is still busy with the FIFO when the signal comes.
    ASSERT_EQ(write(feed, long_mp3.data(), 32768), 32768);
    // Two lines mean that both files of the first folder are finished; a signal sent earlier could
    // catch one of them half done.
    ASSERT_TRUE(eventually([&] { return read_report(dir / "report.jsonl").size() == 2; }));
    kill(pid, SIGTERM);
    // The usual shell form for an end by signal: SIGTERM is 15, so 143 is expected.
    EXPECT_EQ(wait_converter(pid), 128 + SIGTERM);
    close(feed);
    const std::map<std::string, Json> interrupted = read_report(dir / "report.jsonl");
    EXPECT_EQ(status_of(interrupted, "first/x.mp3"), "converted");
    EXPECT_EQ(status_of(interrupted, "first/sub/x.mp3"), "converted");
    EXPECT_EQ(files_below(dir / "out"), (std::set<std::string>{"first/x.wav", "first/sub/x.wav"}))
        << "no partial output, nothing of the second folder";

    // A regular file takes the FIFO's name, so the resumed run can read the input to its end with
    // no writer and with unchanged arguments.
    fs::remove(dir / "feed.mp3");
    put(dir / "feed.mp3", long_mp3);
    const RunResult resumed = run_converter(dir, {args, {}, false});
    EXPECT_EQ(resumed.exit_code, 0) << resumed.err;
    const std::map<std::string, Json> report = read_report(dir / "report.jsonl");
    // The outputs of the first run are newer than their inputs and complete, so they are taken as
    // done; the other three inputs have no output yet and are converted.
    EXPECT_EQ(status_of(report, "first/x.mp3"), "skipped");
    EXPECT_EQ(status_of(report, "first/sub/x.mp3"), "skipped");
    for (const char* input : {"feed.mp3", "second/x.mp3", "second/y.mp3"})
        EXPECT_EQ(status_of(report, input), "converted") << input;

    // The reference run starts from the same inputs in a folder of its own, without an
    // interruption and without --skip-existing.
    const fs::path clean = root / "clean";
    fs::create_directories(clean);
    for (const char* path : {"first/x.mp3", "first/sub/x.mp3", "second/x.mp3", "second/y.mp3", "feed.mp3"})
        put(clean / path, long_mp3);
    ASSERT_EQ(run_converter(clean, {{"-r", "-d", "out", "first", "feed.mp3", "second"}, {}, false}).exit_code, 0);
    const std::set<std::string> outputs = files_below(clean / "out");
    // The names are compared as sets first, because the loop below walks the clean run's names and
    // would not notice an extra file in the resumed one.
    EXPECT_EQ(files_below(dir / "out"), outputs);
    for (const std::string& output : outputs)
        EXPECT_TRUE(read_file(dir / "out" / output) == read_file(clean / "out" / output)) << output;
}

// One way to change a finished output between two runs, and whether the second run should still
// accept it.
struct SkipCase : NamedCase {
    void (*spoil)(const fs::path& output);   // what becomes of the earlier output
    bool skipped;
};

// The header keeps the sizes of the full file, which now ends 1000 bytes early. Writing it again
// also makes it newer than the input, so age cannot be the reason for refusing it. The output must
// be longer than 1000 bytes, or the new size would wrap around.
void cut_short(const fs::path& output) {
    Bytes wav = read_file(output);
    wav.resize(wav.size() - 1000);
    write_file(output, wav);
}

// Sets access and modification time to 1000 seconds after the epoch, early in 1970. The content
// stays complete, so age alone decides this case.
void made_older(const fs::path& output) {
    const struct timespec times[2] = {{1000, 0}, {1000, 0}};
    utimensat(AT_FDCWD, output.c_str(), times, 0);
}

// In a WAV header of 44 bytes, the RIFF size is at bytes 4 to 7 and the data size at 40 to 43.
// Both become 0xFFFFFFFF while the samples stay whole, so the header is all that tells this file
// from a finished one.
void header_unpatched(const fs::path& output) {
    Bytes wav = read_file(output);
    for (size_t at : {size_t(4), size_t(40)})
        for (size_t i = 0; i < 4; ++i) wav[at + i] = 0xFF;
    write_file(output, wav);
}

const SkipCase SKIP_CASES[] = {
    {{"Complete"}, [](const fs::path&) {}, true},
    {{"CutShort"}, cut_short, false},
    {{"OlderThanTheInput"}, made_older, false},
    {{"SizesNeverPatched"}, header_unpatched, false},
};

struct SkipExisting : ScratchTest, ::testing::WithParamInterface<SkipCase> {};

// Only a complete output, not older than its input, stands for a
// conversion; any other is left alone without -f, as before, and replaced
// with it.
TEST_P(SkipExisting, TakesOnlyACompleteOutputNotOlderThanItsInputAsDone) {
    const SkipCase& c = GetParam();
    put(dir / "in/x.mp3", sample_mp3());
    ASSERT_EQ(run({"-r", "-d", "out", "in"}).exit_code, 0);
    const fs::path output = dir / "out/in/x.wav";
    c.spoil(output);
    // Read after the spoiling, so the comparison below shows that the second run left even an
    // unacceptable output byte for byte as it was.
    const Bytes before = read_file(output);
    const RunResult again = run({"-r", "-d", "out", "--skip-existing", "--report", "r.jsonl", "in"});
    EXPECT_EQ(again.exit_code, c.skipped ? 0 : 1) << again.err;
    EXPECT_EQ(status_of(read_report(dir / "r.jsonl"), "in/x.mp3"), c.skipped ? "skipped" : "failed");
    EXPECT_TRUE(read_file(output) == before);
    if (c.skipped) return;
    // With -f the unacceptable output is replaced, and --skip-existing must not keep it; the new
    // file has to match a fresh decode.
    EXPECT_EQ(run({"-r", "-f", "-d", "out", "--skip-existing", "in"}).exit_code, 0);
    expect_complete_wav(parse_wav(read_file(output)), decoded_pcm(sample_mp3()), 2, 44100);
}

INSTANTIATE_TEST_SUITE_P(Batch, SkipExisting, ::testing::ValuesIn(SKIP_CASES), CaseName());

struct SelectionCase : NamedCase {
    std::vector<std::string> options;
    std::set<std::string> outputs;
};

const SelectionCase SELECTION_CASES[] = {
    {{"Everything"}, {}, {"in/a/x.wav", "in/a/deep/x.wav", "in/b/x.wav", "in/b/episode.wav", "in/b/damaged.wav"}},
    {{"IncludeByName"}, {"--include", "*.mp3"}, {"in/a/x.wav", "in/a/deep/x.wav", "in/b/x.wav"}},
    {{"IncludeTwoPatterns"}, {"--include", "*.mp3", "--include", "epi*"},
     {"in/a/x.wav", "in/a/deep/x.wav", "in/b/x.wav", "in/b/episode.wav"}},
    {{"IncludeByPath"}, {"--include", "in/a/*"}, {"in/a/x.wav"}},
    {{"ExcludeAFolder"}, {"--exclude", "deep", "--exclude", "b"}, {"in/a/x.wav"}},
    {{"ExcludeByName"}, {"--exclude", "*.MP3", "--exclude", "broken*"},
     {"in/a/x.wav", "in/a/deep/x.wav", "in/b/x.wav", "in/b/episode.wav"}},
};

struct Selection : Batch, ::testing::WithParamInterface<SelectionCase> {};

TEST_P(Selection, ConvertsTheFilesThePatternsTake) {
    make_tree();
    std::vector<std::string> args = {"-r", "-d", "out"};
    args.insert(args.end(), GetParam().options.begin(), GetParam().options.end());
    args.push_back("in");
    // The exit code is not checked: broken.mp3 fails in the cases whose patterns let it through,
    // and it is the outputs that matter here.
    run(args);
    EXPECT_EQ(files_below(dir / "out"), GetParam().outputs);
}

INSTANTIATE_TEST_SUITE_P(Batch, Selection, ::testing::ValuesIn(SELECTION_CASES), CaseName());

// A link below DIR that leads elsewhere is not written through, and a link
// to a folder outside the tree named is not entered.
TEST_F(Batch, WritesNothingOutsideTheDestination) {
    put(dir / "in/a/x.mp3", mp3);
    put(dir / "elsewhere/y.mp3", mp3);
    // One link sits on the input side, leading out of the tree that is named. The other, made
    // below, stands where the mirrored folder in/a has to go, so writing through it would land in
    // `outside`.
    fs::create_directory_symlink(dir / "elsewhere", dir / "in/linked");
    fs::create_directories(dir / "out/in");
    fs::create_directories(dir / "outside");
    fs::create_directory_symlink(dir / "outside", dir / "out/in/a");
    const RunResult result = run({"-r", "-d", "out", "--report", "r.jsonl", "in"});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_NE(result.err.find("out/in/a: is a symbolic link"), std::string::npos) << result.err;
    EXPECT_TRUE(files_below(dir / "outside").empty());
    // files_below does not enter the link out/in/a, so this check covers the real folders of the
    // destination and the one before it covers the link's target.
    EXPECT_TRUE(files_below(dir / "out").empty());
    const std::map<std::string, Json> report = read_report(dir / "r.jsonl");
    EXPECT_EQ(report.size(), 1u) << "the linked folder's file is no input";
    EXPECT_EQ(status_of(report, "in/a/x.mp3"), "failed");
}

TEST(BatchPlaces, StayInsideTheDestination) {
    for (const char* place : {"a/x.mp3", "x.mp3", "a/b/c.mp3"}) EXPECT_TRUE(stays_inside(place)) << place;
    // A "." part is refused even where the path would stay inside, as in "./x.mp3"; an empty path
    // and an absolute one are refused too. "a/../../x.mp3" goes down one folder and up two, ending
    // above the start.
    for (const char* place : {"", "/x.mp3", "../x.mp3", "a/../../x.mp3", "./x.mp3", "a/./x.mp3"})
        EXPECT_FALSE(stays_inside(place)) << place;
}

// Names that are no valid UTF-8 keep their line valid JSON, with U+FFFD
// for each byte that is not.
// The report's layer and version: from the conversion's own reader, from
// standard input and a FIFO too (the report once opened a converted FIFO
// again, and waited for a writer for ever), and for a file that was not
// converted (skipped as done, or its output in the way) from its first
// frame.
struct ReportedKind : NamedCase {
    const char* fixture;                // null: the bundled sample; "": a text
    const char* prepared_output;        // out/in.wav before the run; null: none; "complete": converted before
    std::vector<std::string> args;      // behind -q --report report.jsonl; the input is in.mp3 or "-"
    bool fifo;                          // in.mp3 is a FIFO
    const char* status;
    int layer;                          // 0: null
    const char* version;
};

// The cases cover each way a line can come about: converted from a file, a FIFO or standard input,
// skipped, and failed before or after a first frame was found. Expecting layers 1 to 3 and three
// versions keeps a fixed answer from passing.
const ReportedKind REPORTED_KINDS[] = {
    {{"Converted"}, nullptr, nullptr, {"-d", "out", "in.mp3"}, false, "converted", 3, "MPEG-1"},
    {{"Layer2"}, "layer2_44100_stereo_96_crc.mp2", nullptr, {"-d", "out", "in.mp3"}, false, "converted", 2, "MPEG-1"},
    {{"Mpeg2Layer3"}, "mpeg2_24000_mono_8.mp3", nullptr, {"-d", "out", "in.mp3"}, false, "converted", 3, "MPEG-2"},
    {{"Mpeg25"}, "mpeg2.5_8000_stereo_8.mp3", nullptr, {"-d", "out", "in.mp3"}, false, "converted", 3, "MPEG-2.5"},
    {{"Layer1FromStandardInput"}, "layer1_44100_stereo_416.mp1", nullptr, {"-", "out/in.wav"}, false, "converted", 1,
     "MPEG-1"},
    {{"FromAFifo"}, nullptr, nullptr, {"-d", "out", "in.mp3"}, true, "converted", 3, "MPEG-1"},
    {{"SkippedAsDone"}, "layer2_44100_stereo_96_crc.mp2", "complete", {"--skip-existing", "-d", "out", "in.mp3"}, false,
     "skipped", 2, "MPEG-1"},
    {{"OutputInTheWay"}, "mpeg2_24000_mono_8.mp3", "in the way", {"-d", "out", "in.mp3"}, false, "failed", 3, "MPEG-2"},
    // Read once, a FIFO the conversion never opened tells nothing.
    {{"SkippedFifo"}, nullptr, "complete", {"--skip-existing", "-d", "out", "in.mp3"}, true, "skipped", 0, nullptr},
    {{"NoFrames"}, "", nullptr, {"-d", "out", "in.mp3"}, false, "failed", 0, nullptr},
};

struct ReportKinds : Batch, ::testing::WithParamInterface<ReportedKind> {};

TEST_P(ReportKinds, NameTheFirstFramesLayerAndVersion) {
    const ReportedKind& c = GetParam();
    // A null fixture must be tested before it is dereferenced; an empty name then chooses the text
    // without frames, and any other name is loaded as a fixture.
    const Bytes input = c.fixture == nullptr ? mp3 : *c.fixture == 0 ? NOT_AUDIO : fixture_mp3(c.fixture);
    const std::string status = c.status;
    write_file(dir / "in.mp3", input);
    fs::create_directory(dir / "out");
    // The complete output comes from a real conversion, made while in.mp3 is still a regular file;
    // the FIFO replaces it further down.
    if (c.prepared_output != nullptr && std::string(c.prepared_output) == "complete") {
        ASSERT_EQ(run({"-q", "-d", "out", "in.mp3"}).exit_code, 0);
        // In the FIFO case in.mp3 is made anew after this and gets a later time. Putting the
        // output five seconds ahead keeps it from being older than that, as long as the setup
        // takes less.
        fs::last_write_time(dir / "out/in.wav", fs::last_write_time(dir / "in.mp3") + std::chrono::seconds(5));
    } else if (c.prepared_output != nullptr) {
        write_file(dir / "out/in.wav", Bytes(c.prepared_output, c.prepared_output + std::strlen(c.prepared_output)));
    }
    // A FIFO skipped as done is never opened: nothing writes into it.
    std::thread writer;
    if (c.fifo) {
        fs::remove(dir / "in.mp3");
        ASSERT_EQ(mkfifo((dir / "in.mp3").c_str(), 0644), 0);
        // Opening a FIFO for writing blocks until someone opens it for reading, so it needs a
        // thread of its own. For a skipped input that moment would not come, and the join below
        // would hang.
        if (status != "skipped") writer = std::thread([this, &input] { write_file(dir / "in.mp3", input); });
    }
    std::vector<std::string> args = {"-q", "--report", "report.jsonl"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const bool from_standard_input = std::find(args.begin(), args.end(), "-") != args.end();
    const RunResult result = run_converter(dir, {args, from_standard_input ? dir / "in.mp3" : fs::path(), false});
    // Joined before any assertion can leave the function: destroying a thread that is still
    // joinable ends the whole process. The thread also uses `input`, a local of this test.
    if (writer.joinable()) writer.join();
    EXPECT_EQ(result.exit_code, status == "failed" ? 1 : 0) << result.err;
    const std::map<std::string, Json> report = read_report(dir / "report.jsonl");
    ASSERT_EQ(report.size(), 1u);
    const Json& line = report.begin()->second;
    EXPECT_EQ(line["status"].text, status);
    // Layer 0 in the table stands for null, and the version is then null in the table too, so it
    // must not be compared as text.
    if (c.layer == 0) {
        EXPECT_EQ(line["layer"].kind, Json::null);
        EXPECT_EQ(line["version"].kind, Json::null);
    } else {
        EXPECT_EQ(line["layer"].value, c.layer);
        EXPECT_EQ(line["version"].text, c.version);
    }
}

INSTANTIATE_TEST_SUITE_P(Inputs, ReportKinds, ::testing::ValuesIn(REPORTED_KINDS), CaseName());

TEST_F(Batch, ReportsANameInAnotherEncodingAsValidJson) {
    // E9 is a letter in Latin-1 but no valid UTF-8 when a newline follows it. The newline tests
    // the escaping as well, since a raw one would split the record into two lines.
    put(dir / "in/caf\xE9\n.mp3", mp3);
    ASSERT_EQ(run({"-r", "-d", "out", "--report", "r.jsonl", "in"}).exit_code, 0);
    const std::map<std::string, Json> report = read_report(dir / "r.jsonl");
    ASSERT_EQ(report.size(), 1u);
    EXPECT_EQ(report.begin()->first, "in/caf\xEF\xBF\xBD\n.mp3");
    // The replacement belongs to the report alone: the output on disk keeps the input's original
    // bytes.
    EXPECT_TRUE(fs::exists(dir / "out/in/caf\xE9\n.wav"));
}

TEST_F(Batch, InfoJsonHoldsTheFactsOfInfo) {
    put(dir / TAGGED_AUDIO, tagged_fixture_mp3());
    const RunResult result = run({"--info", "--json", "--gapless", TAGGED_AUDIO});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    ASSERT_FALSE(result.out.empty());
    // The final newline is cut off because the parser skips spaces and tabs but not line ends, and
    // would call it text left over. The check for empty output above keeps size() - 1 from
    // wrapping.
    const Json info = parse_json_object(result.out.substr(0, result.out.size() - 1));
    EXPECT_EQ(info["input"].text, TAGGED_AUDIO);
    EXPECT_EQ(info["layer"].value, 3);
    EXPECT_EQ(info["version"].text, "MPEG-1");
    EXPECT_EQ(info["sampling_rate"].value, 44100);
    EXPECT_EQ(info["channel_mode"].text, "joint_stereo");
    EXPECT_EQ(info["bitrate"].value, 128);
    EXPECT_TRUE(info["gapless"].flag);
    EXPECT_EQ(info["lame_tag"]["encoder_delay"].value, TAGGED_DELAY);
    EXPECT_EQ(info["lame_tag"]["encoder_padding"].value, TAGGED_PADDING);
    const RunResult text = run({"--info", "--gapless", TAGGED_AUDIO});
    // The JSON number was read as a double; without the cast to_string would add ".000000" and the
    // text of plain --info could not contain it.
    const std::string samples = std::to_string((long long)info["samples"].value) + " samples";
    EXPECT_NE(text.out.find(samples), std::string::npos) << text.out;
}

TEST_F(Batch, InfoJsonHoldsTheTags) {
    Bytes tagged = build_id3v2(Id3v2Layout{}, {text_frame("TIT2", {U"Caf\u00e9 \"live\""}, 1), text_frame("TPE2", {U"Band"}, 0),
                                               picture_frame(3, "image/png", 3, U"cover", Bytes(100, 0x5A)),
                                               comment_frame("COMM", U"iTunSMPB", itunes_smpb(1105, 300, 30000), 0)});
    append(tagged, mp3);
    put(dir / "tagged.mp3", tagged);
    put(dir / "bare.mp3", mp3);
    const RunResult result = run({"--info", "--json", "tagged.mp3", "bare.mp3"});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    std::istringstream lines(result.out);
    std::string tagged_line, bare_line;
    // One line per input is expected, in the order of the arguments.
    ASSERT_TRUE(std::getline(lines, tagged_line) && std::getline(lines, bare_line)) << result.out;
    const Json tags = parse_json_object(tagged_line)["tags"];
    ASSERT_EQ(tags.kind, Json::object) << tagged_line;
    EXPECT_EQ(tags["kinds"].text, "ID3v2");
    EXPECT_EQ(tags["title"].text, "Caf\xC3\xA9 \"live\"");
    EXPECT_EQ(tags["album_artist"].text, "Band");
    ASSERT_EQ(tags["pictures"].items.size(), 1u);
    EXPECT_EQ(tags["pictures"].items[0]["mime_type"].text, "image/png");
    // The report gives the picture's size, here the 100 bytes put into the frame, not its content.
    EXPECT_EQ(tags["pictures"].items[0]["bytes"].value, 100);
    EXPECT_EQ(tags["itunes_gapless"]["delay"].value, 1105);
    EXPECT_EQ(tags["itunes_gapless"]["length"].value, 30000);
    // A file without tags still has the field, holding null instead of an object with empty
    // entries.
    EXPECT_EQ(parse_json_object(bare_line)["tags"].kind, Json::null);
}

// The status line shown on the terminal that carries the result lines too,
// between `a.mp3`'s end and `b.mp3`'s start: the FIFO between them keeps
// the run going past the first second. With -q there is none.
struct StatusLine : Batch, ::testing::WithParamInterface<bool> {};

TEST_P(StatusLine, ShowsPercentAndTimeLeftAndIsErasedBeforeEveryOtherLine) {
    const bool quiet = GetParam();
    put(dir / "a.mp3", mp3);
    put(dir / "b.mp3", mp3);
    fs::create_directories(dir / "out");
    ASSERT_EQ(mkfifo((dir / "feed.mp3").c_str(), 0644), 0);
    PseudoTerminal terminal;
    if (terminal.terminal < 0) GTEST_SKIP() << "no pseudo-terminal can be opened here";
    std::vector<std::string> args = {"-j", "1", "-d", "out", "a.mp3", "feed.mp3", "b.mp3"};
    if (quiet) args.insert(args.begin(), "-q");
    RunRequest request{args, {}, false};
    // Output and errors share one terminal, so the received text shows in which order status and
    // result lines were written over each other.
    request.output_fd = terminal.terminal;
    request.error_fd = terminal.terminal;
    // The FIFO is fed from a second thread because run_converter returns when the program has
    // ended. Half the stream, a pause of 1.5 seconds and then the rest leave time for a status
    // line to appear in between. An ASSERT in here leaves the lambda, not the test.
    std::thread feeder([&] {
        const int feed = open_fifo_writer(dir / "feed.mp3");
        ASSERT_GE(feed, 0);
        const size_t half = mp3.size() / 2;
        EXPECT_EQ(write(feed, mp3.data(), half), ssize_t(half));
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        EXPECT_EQ(write(feed, mp3.data() + half, mp3.size() - half), ssize_t(mp3.size() - half));
        close(feed);
    });
    const RunResult result = run_converter(dir, request);
    feeder.join();
    EXPECT_EQ(result.exit_code, 0);
    const std::string shown = terminal.everything_received();
    const std::string erase = "\r\033[K";
    if (quiet) {
        EXPECT_EQ(shown.find(erase), std::string::npos) << shown;
        return;
    }
    // This status belongs to the pause: a.mp3 is finished, feed.mp3 is under way, hence one of
    // three files.
    EXPECT_NE(shown.find(erase + "50%, 1/3 files, "), std::string::npos) << shown;
    EXPECT_NE(shown.find(" left"), std::string::npos) << shown;
    // A status line is always erased, never ended by a newline, and no
    // line holds both a status and a result.
    for (size_t at = 0; at < shown.size();) {
        // Splits at each carriage return or newline. The erase sequence starts with a carriage
        // return, so a status that is erased properly ends exactly where that sequence begins, and
        // the next segment starts with the rest of it. "real time" marks a status, "->" a result.
        const size_t end = shown.find_first_of("\r\n", at);
        const std::string segment = shown.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (segment.find("real time") != std::string::npos) {
            EXPECT_EQ(segment.find("->"), std::string::npos) << segment;
            // A status ended by a newline fails here, because the text at `end` is then not the
            // erase sequence.
            EXPECT_EQ(shown.compare(end, erase.size(), erase), 0) << "not erased: " << segment;
        }
        at = end == std::string::npos ? shown.size() : end + 1;
    }
    for (const char* result : {"a.mp3 -> out/a.wav: ", "feed.mp3 -> out/feed.wav: ", "b.mp3 -> out/b.wav: "})
        EXPECT_NE(shown.find(result), std::string::npos) << result << " in " << shown;
}

INSTANTIATE_TEST_SUITE_P(Batch, StatusLine, ::testing::Bool());

TEST(BatchOptions, RefusesCombinationsThatMeanNothing) {
    // In order: -r without -d, --include without -r, --json without --info, --checksum without
    // --report, and --info together with --report. Exit code 2 sets a refused command line apart
    // from the 1 of a failed input.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"-r", "in"}, {"--include", "*.mp3", "-d", "out", "in"}, {"--json", "a.mp3"},
             {"--checksum", "a.mp3"}, {"--info", "--report", "r", "a.mp3"}}) {
        const fs::path scratch = fs::temp_directory_path();
        const RunResult result = run_converter(scratch, {args, {}, false});
        EXPECT_EQ(result.exit_code, 2) << args[0] << " " << args[1];
    }
}

}  // namespace
