// What mp3towav may write: existing files, failing outputs, an output that
// is the input, and interrupted conversions.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <random>

#include "app/wav_header.hpp"
#include "tests/app/converter_run.hpp"

namespace {

// An earlier conversion's output: a WAV header and 956 bytes of PCM.
Bytes old_wav() {
    // The 956 given to the header and the 956 bytes inserted below have to stay equal; otherwise
    // the file would announce a different amount of data than it holds.
    const auto header = make_wav_header({{2, 44100}}, 956, RIFF_SIZE_MAX);
    Bytes wav(header.begin(), header.end());
    wav.insert(wav.end(), 956, 0x55);
    return wav;
}

// Tests write this before a run and compare it byte for byte afterwards, so a file still equal to
// it was neither replaced nor cut.
const Bytes OLD_CONTENT = old_wav();

// Neither audio nor a WAV file.
const std::string TEXT = "Show notes\n\nIn this episode we talk about audio formats.\n";

// The converter's temporary files have names that start with a dot, so after a run a true result
// means one was left behind. It relies on directory_entries leaving out "." and "..", which would
// otherwise match in every folder.
bool has_hidden_entry(const fs::path& folder) {
    for (const std::string& name : directory_entries(folder)) {
        if (name[0] == '.') return true;
    }
    return false;
}

struct OutputRules : ScratchTest {
    Bytes mp3 = sample_mp3();
    // This override hides the base fixture's SetUp, which therefore has to be called by name, and
    // before anything is written below dir.
    void SetUp() override {
        ScratchTest::SetUp();
        fs::create_directory(dir / "out");
        write_file(dir / "a.mp3", mp3);
        write_file(dir / "b.mp3", mp3);
    }
    // The expected samples come from the member mp3, so this fits only outputs made from a.mp3,
    // b.mp3 or another copy of the sample: 2 channels at 44100 Hz. The trace adds the file name to
    // failures, which would otherwise all point at the same line here.
    void expect_converted(const fs::path& output) const {
        SCOPED_TRACE(output.string());
        expect_complete_wav(parse_wav(read_file(output)), decoded_pcm(mp3), 2, 44100);
    }
};

// All names are relative to the scratch folder, which is also where the converter runs. A file in
// neither kept nor converted is not checked.
struct OverwriteCase : NamedCase {
    std::vector<std::string> args;
    std::vector<std::string> existing;    // files holding OLD_CONTENT before the run
    int exit_code;
    std::vector<std::string> kept;        // still OLD_CONTENT afterwards
    std::vector<std::string> converted;   // the conversion of the sample afterwards
};

// An existing file stops a conversion only if its name was derived from the input and no force
// option was given; a name the user typed is replaced. One refused output makes the exit code 1,
// yet the remaining inputs are still converted, as with b.mp3 in OthersStillConverted.
const OverwriteCase OVERWRITE_CASES[] = {
    {"DerivedNameIsKept", {"a.mp3"}, {"a.wav"}, 1, {"a.wav"}, {}},
    {"DerivedNameWithForce", {"-f", "a.mp3"}, {"a.wav"}, 0, {}, {"a.wav"}},
    {"NamedOutputIsReplaced", {"a.mp3", "a.wav"}, {"a.wav"}, 0, {}, {"a.wav"}},
    {"OthersStillConverted", {"a.mp3", "b.mp3"}, {"a.wav"}, 1, {"a.wav"}, {"b.wav"}},
    {"InDirectory", {"-d", "out", "a.mp3", "b.mp3"}, {"out/b.wav"}, 1, {"out/b.wav"}, {"out/a.wav"}},
    {"InDirectoryWithForce", {"--force", "-d", "out", "a.mp3", "b.mp3"}, {"out/b.wav"}, 0, {}, {"out/a.wav", "out/b.wav"}},
};

struct Overwriting : OutputRules, ::testing::WithParamInterface<OverwriteCase> {};

// Places the old files, runs once, then checks both sides: what had to survive is unchanged and
// named in an "exists" message, and what had to be written is a full conversion.
TEST_P(Overwriting, FollowsTheNamingOfTheOutput) {
    const OverwriteCase& c = GetParam();
    for (const std::string& name : c.existing) write_file(dir / name, OLD_CONTENT);
    const RunResult r = run(c.args);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    for (const std::string& name : c.kept) {
        EXPECT_TRUE(read_file(dir / name) == OLD_CONTENT) << name;
        EXPECT_NE(r.err.find(name + ": exists"), std::string::npos) << r.err;
    }
    for (const std::string& name : c.converted) expect_converted(dir / name);
    EXPECT_FALSE(has_hidden_entry(dir));
    // With -d the temporary files would lie beside the outputs in "out", which the look at the
    // scratch folder itself doesn't cover.
    EXPECT_FALSE(has_hidden_entry(dir / "out"));
}

INSTANTIATE_TEST_SUITE_P(Converter, Overwriting, ::testing::ValuesIn(OVERWRITE_CASES), CaseName());

// What an existing second name may hold.
Bytes rf64_start() {
    // Only the first eight bytes change, the "RIFF" mark and the 32-bit size behind it. The count
    // of 8 also keeps the literal's terminating zero out of the file.
    Bytes wav = old_wav();
    std::copy_n("RF64\xFF\xFF\xFF\xFF", 8, wav.begin());
    return wav;
}

// `mp3` behind an ID3v2.4 tag of 10 zero bytes.
Bytes with_id3v2_tag(const Bytes& mp3) {
    // Ten bytes of tag header followed by ten of content. The last four header bytes are the size,
    // which leaves out the header itself: 0, 0, 0, 10 means the audio starts at byte 20. ID3v2.4
    // stores seven bits per size byte, which makes no difference below 128.
    const unsigned char tag[] = {'I', 'D', '3', 4, 0, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    Bytes tagged(sizeof tag + mp3.size());
    std::copy(std::begin(tag), std::end(tag), tagged.begin());
    std::copy(mp3.begin(), mp3.end(), tagged.begin() + long(sizeof tag));
    return tagged;
}

// The stream as a WAV file of MPEG audio: a fmt chunk of format tag 0x0055
// (Layer III) and the frames in its data chunk.
Bytes in_mpeg_wave(const Bytes& mp3) {
    // The four zeros behind "RIFF" hold the place of a size that is filled in at the end. The fmt
    // chunk is 16 bytes long and, low byte first, gives tag 0x0055, one channel and 0xAC44 = 44100
    // Hz, in keeping with the mono 44.1 kHz fixture it is used for.
    Bytes wave = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0, 0x55, 0, 1, 0,
                  0x44, 0xAC, 0, 0, 0, 0x10, 0, 0, 1, 0, 0, 0, 'd', 'a', 't', 'a'};
    const uint32_t size = uint32_t(mp3.size());
    // RIFF sizes are stored low byte first whatever the machine's own order: a size of 4096,
    // 0x1000, becomes 00 10 00 00.
    for (int i = 0; i < 4; ++i) wave.push_back(static_cast<unsigned char>(size >> (8 * i)));
    wave.insert(wave.end(), mp3.begin(), mp3.end());
    // The RIFF size covers everything behind its own field, so it can be taken only once the
    // frames are in place. The headers take 44 bytes: 1000 bytes of frames give a file of 1044 and
    // a size of 1036.
    const uint32_t riff = uint32_t(wave.size() - 8);
    for (int i = 0; i < 4; ++i) wave[size_t(4 + i)] = static_cast<unsigned char>(riff >> (8 * i));
    return wave;
}

enum class SecondRole {
    replaced,   // the output: it holds the first name's conversion afterwards
    input,      // converted like the first, into its own derived name, and kept
    refused,    // a usage error; nothing is written
};

struct SecondNameCase : NamedCase {
    std::vector<std::string> args;   // naming "first", an MPEG audio download without extension, and "second"
    Bytes second;                    // what "second" holds before the run
    SecondRole role;
};

// The table fixes what decides the role of an existing second name. A WAV or RF64 start makes it
// the output and MPEG audio makes it an input, even with -f or --raw; other content is refused
// unless -f or --raw is given. Only -o lets MPEG audio be replaced.
std::vector<SecondNameCase> second_name_cases() {
    // Not the fixture's member of the same name: this is a mono stream, while "first" receives the
    // sample. Their conversions differ, so a mix-up of the two files would show.
    const Bytes mp3 = fixture_mp3("mpeg1_44100_mono_32.mp3");
    const Bytes text(TEXT.begin(), TEXT.end());
    return {
        {"ExistingWavIsTheOutput", {"first", "second"}, old_wav(), SecondRole::replaced},
        {"ExistingRf64IsTheOutput", {"first", "second"}, rf64_start(), SecondRole::replaced},
        {"FrameHeaderMakesItAnInput", {"first", "second"}, mp3, SecondRole::input},
        {"Id3v2TagMakesItAnInput", {"first", "second"}, with_id3v2_tag(mp3), SecondRole::input},
        {"MpegAudioInWaveIsAnInput", {"first", "second"}, in_mpeg_wave(mp3), SecondRole::input},
        {"MpegAudioStaysAnInputWithForce", {"-f", "first", "second"}, mp3, SecondRole::input},
        {"MpegAudioStaysAnInputWithRaw", {"--raw", "first", "second"}, mp3, SecondRole::input},
        {"OtherContentIsRefused", {"first", "second"}, text, SecondRole::refused},
        {"EmptyFileIsRefused", {"first", "second"}, {}, SecondRole::refused},
        {"OtherContentWithForceIsTheOutput", {"-f", "first", "second"}, text, SecondRole::replaced},
        {"RawOutputWithRawIsTheOutput", {"--raw", "first", "second"}, decoded_pcm(mp3), SecondRole::replaced},
        {"OutputOptionReplacesMpegAudio", {"-o", "second", "first"}, mp3, SecondRole::replaced},
    };
}

struct SecondName : OutputRules, ::testing::WithParamInterface<SecondNameCase> {};

TEST_P(SecondName, IsTheOutputOnlyWhenNothingIsLost) {
    const SecondNameCase& c = GetParam();
    const bool raw = std::find(c.args.begin(), c.args.end(), "--raw") != c.args.end();
    const std::string extension = raw ? ".raw" : ".wav";
    write_file(dir / "first", mp3);
    write_file(dir / "second", c.second);
    // Taken after both files are written, so that the refused case can demand exactly the same
    // listing after the run.
    const std::vector<std::string> files_before = directory_entries(dir);
    const RunResult r = run(c.args);
    // Takes the input as a parameter because in the input role both files are converted, each into
    // an output of its own.
    auto expect_conversion_of = [&](const Bytes& input, const fs::path& output) {
        SCOPED_TRACE(output.string());
        const Bytes pcm = decoded_pcm(input);
        if (raw) {
            EXPECT_TRUE(read_file(output) == pcm);
        } else {
            const auto wav = parse_wav(read_file(output));
            // Leaves only the lambda, not the test, but that is enough to keep the next line from
            // reading an empty optional.
            ASSERT_TRUE(wav.has_value());
            EXPECT_TRUE(wav->data == pcm);
        }
    };
    switch (c.role) {
        case SecondRole::replaced:
            ASSERT_EQ(r.exit_code, 0) << r.err;
            expect_conversion_of(mp3, dir / "second");
            // The conversion must go to "second" instead of the derived name, not to both.
            EXPECT_FALSE(fs::exists(dir / ("first" + extension)));
            break;
        case SecondRole::input:
            ASSERT_EQ(r.exit_code, 0) << r.err;
            EXPECT_TRUE(read_file(dir / "second") == c.second) << "an MPEG audio input was overwritten";
            expect_conversion_of(mp3, dir / ("first" + extension));
            expect_conversion_of(c.second, dir / ("second" + extension));
            break;
        case SecondRole::refused:
            // Exit code 2 marks a usage error, found before any conversion starts; a conversion
            // that fails gives 1.
            EXPECT_EQ(r.exit_code, 2);
            EXPECT_EQ(r.out, "");
            EXPECT_NE(r.err.find("mp3towav: second exists and is neither a WAV file nor MPEG audio; to replace it, "
                                 "use -o second"),
                      std::string::npos)
                << r.err;
            EXPECT_TRUE(read_file(dir / "second") == c.second);
            EXPECT_EQ(directory_entries(dir), files_before);
            break;
    }
}

INSTANTIATE_TEST_SUITE_P(Converter, SecondName, ::testing::ValuesIn(second_name_cases()), CaseName());

// A second name that does not exist is the output, unless its extension is
// one that MPEG audio files carry: then it is an input, which cannot be
// opened, and no file of that name is made.
struct ExtensionCase : NamedCase {
    const char* second;
    bool input;
};

// The extension is compared without regard to case, and ".mp4" is here because it looks close to
// the others without being one of them.
const ExtensionCase EXTENSION_CASES[] = {
    {"LayerOne", "second.mp1", true},
    {"LayerTwoInCapitals", "second.MP2", true},
    {"MpegAudio", "second.Mpa", true},
    {"LayerThree", "second.mp3", true},
    {"OtherExtension", "second.mp4", false},
    {"NoExtension", "second", false},
};

struct SecondNameExtension : OutputRules, ::testing::WithParamInterface<ExtensionCase> {};

// As an input, the missing name fails alone: a.mp3 is still converted to its derived name and the
// exit code is 1. As an output, it takes the place of a.wav, which must then not appear.
TEST_P(SecondNameExtension, OfMpegAudioMakesAMissingNameAnInput) {
    const ExtensionCase& c = GetParam();
    const RunResult r = run({"a.mp3", c.second});
    if (c.input) {
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_NE(r.err.find(std::string(c.second) + ": cannot open: " + std::strerror(ENOENT)), std::string::npos)
            << r.err;
        EXPECT_FALSE(fs::exists(dir / c.second));
        expect_converted(dir / "a.wav");
    } else {
        ASSERT_EQ(r.exit_code, 0) << r.err;
        expect_converted(dir / c.second);
        EXPECT_FALSE(fs::exists(dir / "a.wav"));
    }
}

INSTANTIATE_TEST_SUITE_P(Converter, SecondNameExtension, ::testing::ValuesIn(EXTENSION_CASES), CaseName());

TEST_F(OutputRules, DirectoryInTheWayFailsThatInputOnly) {
    fs::create_directory(dir / "a.wav");
    const RunResult r = run({"-f", "a.mp3", "b.mp3"});
    EXPECT_EQ(r.exit_code, 1);
    // Even -f must not remove the folder or put anything into it.
    EXPECT_TRUE(fs::is_empty(dir / "a.wav"));
    EXPECT_NE(r.out.find("a.mp3: not converted\n"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("mp3towav: a.wav: cannot create: " + std::string(std::strerror(EISDIR)) + "\n"),
              std::string::npos)
        << r.err;
    expect_converted(dir / "b.wav");
    EXPECT_FALSE(has_hidden_entry(dir));
}

TEST_F(OutputRules, FullDeviceFailsThatInputOnly) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "/dev/full is not available";
    // The link lets a derived name lead to a device on which every write fails for lack of space.
    // The message still has to name a.wav, not the link's target.
    fs::create_symlink("/dev/full", dir / "a.wav");
    const RunResult r = run({"-f", "a.mp3", "b.mp3"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("mp3towav: a.wav: write failed"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("a.mp3: not converted\n"), std::string::npos) << r.out;
    // A converter that renamed a temporary file over the link would leave a regular file here.
    EXPECT_TRUE(fs::is_symlink(dir / "a.wav"));
    expect_converted(dir / "b.wav");
    EXPECT_FALSE(has_hidden_entry(dir));
}

TEST_F(OutputRules, FullDeviceAsNamedOutput) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "/dev/full is not available";
    const RunResult r = run({"a.mp3", "/dev/full"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("mp3towav: /dev/full: write failed"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("Total byte decoded"), std::string::npos) << r.out;
    EXPECT_TRUE(fs::is_character_file("/dev/full")) << "the device is written to, never replaced";
    // A hidden name starting with ".full." would be a temporary file made beside the device.
    // Searching backwards from position 0 matches only at the start of the name, so 0 means such a
    // file exists.
    for (const std::string& name : directory_entries("/dev")) EXPECT_NE(name.rfind(".full.", 0), 0u) << name;
}

// The output folder is missing, not the inputs: standard error names the
// outputs, and standard output blames no input for it.
TEST_F(OutputRules, MissingDirectoryFailsEveryInput) {
    const RunResult r = run({"-d", "missing", "a.mp3", "b.mp3"});
    EXPECT_EQ(r.exit_code, 1);
    // The elapsed time differs from run to run, so the comparison stops just before it.
    EXPECT_EQ(r.out.substr(0, r.out.find(", time ")),
              "a.mp3: not converted\nb.mp3: not converted\nTotal: 0 of 2 files converted, 0 bytes, 0.00 sec");
    const std::string reason = std::strerror(ENOENT);
    for (const char* output : {"missing/a.wav", "missing/b.wav"}) {
        EXPECT_NE(r.err.find("mp3towav: " + std::string(output) + ": cannot create: " + reason + "\n"),
                  std::string::npos)
            << r.err;
    }
    EXPECT_FALSE(fs::exists(dir / "missing"));
}

struct FailureCase : NamedCase {
    std::vector<std::string> args;
    std::string file;     // the file the message names
    int error_number;     // the reason it gives
    const char* problem;  // what failed
};

// The folder "out" comes from SetUp. A message about a failing output names the output, not the
// input it was meant for.
const FailureCase FAILURE_CASES[] = {
    {"MissingInput", {"missing.mp3"}, "missing.mp3", ENOENT, "cannot open"},
    {"FolderAsInput", {"out"}, "out", EISDIR, "cannot open"},
    {"MissingInputWithOutput", {"missing.mp3", "x.wav"}, "missing.mp3", ENOENT, "cannot open"},
    {"OutputInAMissingFolder", {"a.mp3", "missing/x.wav"}, "missing/x.wav", ENOENT, "cannot create"},
};

struct FailureMessages : OutputRules, ::testing::WithParamInterface<FailureCase> {};

// A single conversion given by arguments fails with one line on standard
// error that names the file and the system's reason, and nothing on
// standard output.
TEST_P(FailureMessages, NameTheFileAndTheReasonOnStandardError) {
    const FailureCase& c = GetParam();
    const RunResult r = run(c.args);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "mp3towav: " + c.file + ": " + c.problem + ": " + std::strerror(c.error_number) + "\n");
    EXPECT_FALSE(has_hidden_entry(dir));
}

INSTANTIATE_TEST_SUITE_P(Converter, FailureMessages, ::testing::ValuesIn(FAILURE_CASES), CaseName());

// Both inputs derive out/a.wav. The second one holds a different stream, so the final check tells
// which of them was written; without it, a later conversion overwriting the first would go
// unnoticed.
TEST_F(OutputRules, SameOutputForTwoInputsConvertsTheFirst) {
    fs::create_directory(dir / "sub");
    write_file(dir / "sub" / "a.mp3", fixture_mp3("mpeg1_44100_mono_32.mp3"));
    const RunResult r = run({"-d", "out", "a.mp3", "sub/a.mp3"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("out/a.wav: is also the output of a.mp3"), std::string::npos) << r.err;
    expect_converted(dir / "out" / "a.wav");
}

// Inputs in which the decoder finds no frame.
const Bytes PNG_START = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R', 0, 0, 1, 0, 0, 0,
                         1,    0,   8,   6,   0,    0,    0,    0x5C, 0x72, 0xA8, 0x66, 0, 0, 0, 0, 'I', 'E', 'N', 'D',
                         0xAE, 0x42, 0x60, 0x82};

// The seed is fixed and the standard prescribes the generator's sequence, so every run and
// platform tests the same bytes. Truly random ones could now and then contain something that
// passes for a frame.
Bytes random_bytes(size_t count) {
    std::mt19937 random(11);
    Bytes bytes(count);
    for (unsigned char& byte : bytes) byte = static_cast<unsigned char>(random());
    return bytes;
}

struct FramelessCase : NamedCase {
    Bytes content;                    // of the file "in"
    std::vector<std::string> args;
    const char* named;                // the input as the message names it
    bool input_on_stdin;              // "in" is standard input, and standard output a pipe
};

// These entries copy TEXT and PNG_START while the program's globals are being initialized, which
// happens in order of definition, so both constants have to stay above this table.
const FramelessCase FRAMELESS_CASES[] = {
    {"Empty", {}, {"in"}, "in", false},
    {"Text", Bytes(TEXT.begin(), TEXT.end()), {"in", "out.wav"}, "in", false},
    {"Png", PNG_START, {"in"}, "in", false},
    {"RandomBytes", random_bytes(65536), {"--raw", "in"}, "in", false},
    {"DevNull", {}, {"/dev/null", "out.wav"}, "/dev/null", false},
    {"StandardInputToAPipe", Bytes(TEXT.begin(), TEXT.end()), {"-", "-"}, "standard input", true},
};

struct FramelessInput : OutputRules, ::testing::WithParamInterface<FramelessCase> {};

// Without a frame there is nothing to convert: the input fails, and no
// output appears, not even a header on a pipe.
TEST_P(FramelessInput, FailsAndLeavesNoOutput) {
    const FramelessCase& c = GetParam();
    write_file(dir / "in", c.content);
    // Taken once "in" exists, so any other name in the later listing is a file the converter left.
    const std::vector<std::string> files_before = directory_entries(dir);
    const RunResult r = run_converter(dir, {c.args, c.input_on_stdin ? dir / "in" : fs::path(), c.input_on_stdin});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "mp3towav: " + std::string(c.named) + ": no MPEG audio frames found\n");
    EXPECT_EQ(directory_entries(dir), files_before);
}

INSTANTIATE_TEST_SUITE_P(Converter, FramelessInput, ::testing::ValuesIn(FRAMELESS_CASES), CaseName());

// With several inputs, standard output has a line for each and a total, while the reason for the
// failure goes to standard error alone.
TEST_F(OutputRules, FramelessInputAmongSeveralIsNotConverted) {
    write_file(dir / "empty.mp3", {});
    const RunResult r = run({"a.mp3", "empty.mp3"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out.find("a.mp3 -> a.wav: "), 0u) << r.out;
    EXPECT_NE(r.out.find("\nempty.mp3: not converted\nTotal: 1 of 2 files converted"), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "mp3towav: empty.mp3: no MPEG audio frames found\n");
    expect_converted(dir / "a.wav");
    EXPECT_FALSE(fs::exists(dir / "empty.wav"));
}

struct SameFileCase : NamedCase {
    std::vector<std::string> args;
    const char* link;       // made before the run: "symlink" or "hardlink" to in.dat as link.wav; "" for none
    bool input_on_stdin;
};

// The same file can be reached under another name or through standard input, so comparing names
// would not be enough. In DerivedName, in.wav derives its own name; -f is given because an
// existing derived name is otherwise turned down merely for existing.
const SameFileCase SAME_FILE_CASES[] = {
    {"SameName", {"in.dat", "in.dat"}, "", false},
    {"SymbolicLink", {"in.dat", "link.wav"}, "symlink", false},
    {"HardLink", {"in.dat", "link.wav"}, "hardlink", false},
    {"StandardInput", {"-", "in.dat"}, "", true},
    {"DerivedName", {"-f", "in.wav"}, "", false},
};

struct OutputIsInput : OutputRules, ::testing::WithParamInterface<SameFileCase> {};

TEST_P(OutputIsInput, IsRefusedAndTheInputKept) {
    const SameFileCase& c = GetParam();
    write_file(dir / "in.dat", mp3);
    write_file(dir / "in.wav", mp3);
    // A symbolic link stores its target as written and resolves it from the link's own folder, so
    // the bare name is right here. The hard link below needs the full path, since it is looked up
    // from the test's working directory.
    if (std::string(c.link) == "symlink") fs::create_symlink("in.dat", dir / "link.wav");
    if (std::string(c.link) == "hardlink") fs::create_hard_link(dir / "in.dat", dir / "link.wav");
    const RunResult r = run_converter(dir, {c.args, c.input_on_stdin ? dir / "in.dat" : fs::path(), false});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("is the input"), std::string::npos) << r.err;
    EXPECT_TRUE(read_file(dir / "in.dat") == mp3);
    EXPECT_TRUE(read_file(dir / "in.wav") == mp3);
    EXPECT_FALSE(has_hidden_entry(dir));
}

INSTANTIATE_TEST_SUITE_P(Converter, OutputIsInput, ::testing::ValuesIn(SAME_FILE_CASES), CaseName());

struct ModeCase {
    mode_t umask;
    mode_t mode;   // of the converted file
};

// The converted file has the mode any new file gets under the umask, not
// the owner-only mode of a temporary file, whether it is new or replaces one.
TEST_F(OutputRules, TheOutputHasTheModeOfANewFile) {
    // A new file gets 0666 without the bits of the umask: 027 takes write from the group and
    // everything from others, which leaves 0640.
    const ModeCase cases[] = {{022, 0644}, {027, 0640}, {077, 0600}, {002, 0664}};
    for (const ModeCase& c : cases) {
        // The umask belongs to the whole test process and is inherited by the converter, so both
        // runs must lie between setting and restoring it. It is restored before the assertions,
        // which may leave the test early.
        const mode_t saved = umask(c.umask);
        const RunResult fresh = run({"a.mp3"});
        // b.wav stays from round to round, so from the second round on this run replaces a file
        // that still has the previous round's mode.
        const RunResult replacing = run({"a.mp3", "b.wav"});
        umask(saved);
        ASSERT_EQ(fresh.exit_code, 0) << fresh.err;
        ASSERT_EQ(replacing.exit_code, 0) << replacing.err;
        for (const char* name : {"a.wav", "b.wav"}) {
            struct stat status;
            ASSERT_EQ(stat((dir / name).c_str(), &status), 0);
            EXPECT_EQ(status.st_mode & 0777, c.mode) << name << " under umask " << std::oct << c.umask;
        }
        // Without -f, the next round's run would refuse the derived name if a.wav still existed.
        fs::remove(dir / "a.wav");
    }
}

struct InterruptCase : NamedCase {
    std::vector<std::string> args;
    std::vector<const char*> fifos;   // the inputs, fed by the test and never closed
    const char* output;               // holds OLD_CONTENT before the run
    int signal_number;
};

// Without arguments the converter reads sounds/music.mp3 and writes sounds/music.wav. The last
// case needs -f because out/two.wav already exists, and -j 2 because neither FIFO ever ends: with
// a single worker the second would never be opened.
const InterruptCase INTERRUPT_CASES[] = {
    {"NoArgumentsInterrupted", {}, {"sounds/music.mp3"}, "sounds/music.wav", SIGINT},
    {"NamedOutputTerminated", {"feed.mp3", "out/x.wav"}, {"feed.mp3"}, "out/x.wav", SIGTERM},
    // Two conversions at once: the signal interrupts either thread.
    {"TwoAtOnceInterrupted", {"-j", "2", "-f", "-d", "out", "one.mp3", "two.mp3"}, {"one.mp3", "two.mp3"}, "out/two.wav",
     SIGINT},
};

size_t hidden_entries(const fs::path& folder) {
    const std::vector<std::string> names = directory_entries(folder);
    return size_t(std::count_if(names.begin(), names.end(), [](const std::string& name) { return name[0] == '.'; }));
}

struct Interruption : OutputRules, ::testing::WithParamInterface<InterruptCase> {};

// The program reads FIFOs the test keeps open, so it is certainly in the
// middle of its conversions, with their temporary files made, when the
// signal comes.
TEST_P(Interruption, RemovesTheTemporaryFilesAndKeepsTheOldOutput) {
    const InterruptCase& c = GetParam();
    fs::create_directories(dir / "sounds");
    // The FIFOs must exist before the converter starts, or it would fail to open its inputs.
    for (const char* fifo : c.fifos) ASSERT_EQ(mkfifo((dir / fifo).c_str(), 0644), 0);
    write_file(dir / c.output, OLD_CONTENT);
    const fs::path folder = (dir / c.output).parent_path();
    const pid_t pid = start_converter(dir, c.args);
    ASSERT_GT(pid, 0);
    std::vector<int> feeds;
    for (const char* fifo : c.fifos) {
        feeds.push_back(open_fifo_writer(dir / fifo));
        ASSERT_GE(feeds.back(), 0) << "the program did not open " << fifo;
        // The sample must hold at least 32768 bytes. That amount fits into a Linux pipe's default
        // 64 KiB, so the write returns even if the converter has not read yet.
        ASSERT_EQ(write(feeds.back(), mp3.data(), 32768), 32768);
    }
    // Creating the files may lag behind the writes, hence the polling, with one temporary file
    // expected for each input. A failure here doesn't end the test, so the converter is still
    // signalled and waited for.
    EXPECT_TRUE(eventually([&] { return hidden_entries(folder) == c.fifos.size(); }))
        << "not every temporary file appeared";
    kill(pid, c.signal_number);
    // The usual shell convention for an end by signal: 130 for SIGINT (2) and 143 for SIGTERM
    // (15).
    EXPECT_EQ(wait_converter(pid), 128 + c.signal_number);
    // Closed only after the converter has ended; an earlier close would look like the end of the
    // input and let the conversions finish normally.
    for (const int feed : feeds) close(feed);
    EXPECT_FALSE(has_hidden_entry(folder));
    EXPECT_TRUE(read_file(dir / c.output) == OLD_CONTENT);
}

INSTANTIATE_TEST_SUITE_P(Converter, Interruption, ::testing::ValuesIn(INTERRUPT_CASES), CaseName());

}  // namespace
