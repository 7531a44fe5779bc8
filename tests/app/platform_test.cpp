// The converter's platform layer, on the system the tests run on, and its
// own wildcard matcher (the Windows side's) against the C library's fnmatch.
#include "app/platform.hpp"

#include <fcntl.h>
#include <fnmatch.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/wildcard_match.hpp"

namespace {

namespace fs = std::filesystem;

// Runs the platform layer's calls on real files, links and pipes, and checks the wildcard matcher.
// Each fixture test works in a folder of its own, empty at the start and removed at the end;
// path() names entries in it, and contents() reads them back through the layer's own calls, so
// reading is exercised by the write tests too. The wildcard tests touch no files: a table goes
// through both matchers, then random patterns from a fixed seed are put to the converter's matcher
// and fnmatch.
class PlatformTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test's name keep tests that run at the same time in different
        // processes apart; clearing the folder first removes what an aborted run with the same id
        // left.
        folder = fs::temp_directory_path() / ("platform_test_" + std::to_string(getpid()) + "_" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder); }

    std::string path(const std::string& name) const { return (folder / name).string(); }

    // A file that cannot be opened gives an empty string, as an empty file does, so a comparison
    // with "" alone does not show that the file exists.
    static std::string contents(const std::string& name) {
        const int fd = open_for_reading(name);
        std::string bytes;
        char block[256];
        for (long long length; fd >= 0 && (length = read_file(fd, block, sizeof block)) > 0;) bytes.append(block, size_t(length));
        if (fd >= 0) close_file(fd);
        return bytes;
    }

    fs::path folder;
};

TEST_F(PlatformTest, PositionedTransfersLeaveThePositionAlone) {
    const int fd = create_new_file(path("out"));
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write_file(fd, "abc", 3), 3);
    // Two bytes at offset 10 stretch the file from 3 bytes to 12, with zeros in the gap; the next
    // sequential write must still land at offset 3.
    ASSERT_EQ(write_file_at(fd, "XY", 2, 10), 2);
    EXPECT_EQ(rewritable_position(fd), 3);
    ASSERT_EQ(write_file(fd, "def", 3), 3);
    char got[4] = {};
    ASSERT_EQ(read_file_at(fd, got, 3, 0), 3);
    EXPECT_EQ(std::string(got, 3), "abc");
    EXPECT_EQ(rewritable_position(fd), 6);
    EXPECT_EQ(read_file_at(fd, got, 3, 100), 0) << "past the end reads nothing";
    // Cutting at 8 drops XY and keeps two zeros of the gap behind abcdef; the expected string
    // below needs its explicit length, because a literal would otherwise end at its first zero.
    ASSERT_TRUE(truncate_file(fd, 8));
    EXPECT_EQ(rewritable_position(fd), 6) << "truncating does not move the position";
    ASSERT_EQ(close_file(fd), 0);
    EXPECT_EQ(contents(path("out")), std::string("abcdef\0\0", 8));
}

// Ranges of one output are written side by side from several threads while
// their descriptor's position must stay where the sequential writes left it.
TEST_F(PlatformTest, PositionedWritesFromThreadsLandAtTheirOffsets) {
    const int fd = create_new_file(path("ranges"));
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write_file(fd, "head", 4), 4);
    constexpr int RANGES = 8;
    constexpr int RANGE_BYTES = 4096;
    std::vector<std::thread> writers;
    for (int range = 0; range < RANGES; ++range) {
        // The range number is captured by value, since the loop goes on changing it while the
        // thread runs.
        writers.emplace_back([fd, range] {
            const std::string bytes(RANGE_BYTES, char('a' + range));
            // Eight blocks a range: range 2 at 512 writes at 4 + 8192 + 512 = 8708. A block at a
            // wrong offset shows in the comparison of the whole file.
            for (int at = 0; at < RANGE_BYTES; at += 512)
                write_file_at(fd, bytes.data() + at, 512, 4 + (long long)range * RANGE_BYTES + at);
        });
    }
    // All writers must be done before the position is read and the descriptor they share is
    // closed.
    for (std::thread& writer : writers) writer.join();
    EXPECT_EQ(rewritable_position(fd), 4);
    ASSERT_EQ(close_file(fd), 0);
    std::string expected = "head";
    for (int range = 0; range < RANGES; ++range) expected += std::string(RANGE_BYTES, char('a' + range));
    EXPECT_EQ(contents(path("ranges")), expected);
}

TEST_F(PlatformTest, StatusesTellTypeSizeAndIdentity) {
    const int fd = create_new_file(path("file"));
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write_file(fd, "12345", 5), 5);
    FileStatus by_descriptor;
    ASSERT_TRUE(descriptor_status(fd, by_descriptor));
    close_file(fd);
    // A hard link is a second name of the same file, so its identity is equal; path_status follows
    // the symbolic link to the file, while link_status describes the link itself.
    fs::create_hard_link(path("file"), path("hard"));
    fs::create_symlink(path("file"), path("soft"));
    close_file(create_new_file(path("other")));

    FileStatus file, hard, soft, soft_itself, other, folder_status;
    ASSERT_TRUE(path_status(path("file"), file));
    ASSERT_TRUE(path_status(path("hard"), hard));
    ASSERT_TRUE(path_status(path("soft"), soft));
    ASSERT_TRUE(link_status(path("soft"), soft_itself));
    ASSERT_TRUE(path_status(path("other"), other));
    ASSERT_TRUE(path_status(folder.string(), folder_status));
    EXPECT_EQ(file.type, FileType::regular);
    EXPECT_EQ(file.size, 5u);
    EXPECT_EQ(by_descriptor.size, 5u);
    EXPECT_TRUE(same_identity(file.identity, by_descriptor.identity));
    EXPECT_TRUE(same_identity(file.identity, hard.identity));
    EXPECT_TRUE(same_identity(file.identity, soft.identity));
    EXPECT_FALSE(same_identity(file.identity, other.identity));
    EXPECT_EQ(soft.type, FileType::regular);
    EXPECT_EQ(soft_itself.type, FileType::link);
    EXPECT_EQ(folder_status.type, FileType::folder);
    EXPECT_GT(file.modified_seconds, 1600000000) << "seconds since 1970";

    FileStatus missing;
    errno = 0;
    EXPECT_FALSE(path_status(path("missing"), missing));
    EXPECT_EQ(errno, ENOENT);
}

TEST_F(PlatformTest, FilesAreCreatedReplacedAndRemoved) {
    const int first = create_new_file(path("a"));
    ASSERT_GE(first, 0);
    ASSERT_EQ(write_file(first, "old", 3), 3);
    close_file(first);
    errno = 0;
    EXPECT_LT(create_new_file(path("a")), 0) << "a new file never takes an existing name";
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(contents(path("a")), "old");

    const int emptied = create_emptied_file(path("a"));
    ASSERT_GE(emptied, 0);
    close_file(emptied);
    EXPECT_EQ(contents(path("a")), "");

    const int second = create_new_file(path("b"));
    ASSERT_EQ(write_file(second, "new", 3), 3);
    close_file(second);
    ASSERT_TRUE(replace_file(path("b"), path("a")));
    EXPECT_EQ(contents(path("a")), "new");
    EXPECT_FALSE(fs::exists(path("b")));

    EXPECT_TRUE(remove_file(path("a")));
    EXPECT_FALSE(fs::exists(path("a")));
    EXPECT_FALSE(remove_file(path("a")));

    EXPECT_TRUE(make_folder(path("f")));
    errno = 0;
    EXPECT_FALSE(make_folder(path("f")));
    EXPECT_EQ(errno, EEXIST);
}

TEST_F(PlatformTest, OnlyFilesThatSeekAndDoNotAppendAreRewritable) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    // A pipe cannot seek, so it has no position to come back to.
    EXPECT_EQ(rewritable_position(ends[1]), -1);
    EXPECT_FALSE(is_terminal(ends[0]));
    close(ends[0]);
    close(ends[1]);
    // Under O_APPEND a write goes to the end wherever the position stands, so earlier bytes cannot
    // be rewritten although the file seeks. The same file opened without the flag is rewritable
    // from 0.
    const int appending = open(path("log").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0666);
    ASSERT_GE(appending, 0);
    EXPECT_EQ(rewritable_position(appending), -1);
    close(appending);
    const int writing = open_for_writing(path("log"));
    ASSERT_GE(writing, 0);
    EXPECT_EQ(rewritable_position(writing), 0);
    close_file(writing);
}

TEST_F(PlatformTest, LinksResolveToTheirTargets) {
    close_file(create_new_file(path("target")));
    fs::create_symlink(path("target"), path("link"));
    // The expected side is canonical too, because the temporary folder may itself lie behind a
    // link.
    EXPECT_EQ(resolved_path(path("link")), fs::canonical(path("target")).string());
    EXPECT_EQ(resolved_path(path("absent")), path("absent")) << "a path that leads nowhere stays as it is";
}

TEST(Platform, ArgumentsAndProcessorsComeFromTheSystem) {
    char program[] = "mp3towav";
    char name[] = "caf\xC3\xA9 \xE2\x99\xAA.mp3";
    char* argv[] = {program, name, nullptr};
    EXPECT_EQ(program_arguments(2, argv), (std::vector<std::string>{program, name}));
    const unsigned processors = usable_processors();
    EXPECT_GE(processors, 1u);
    // hardware_concurrency may return 0 when the count is unknown, hence the floor of 1.
    EXPECT_LE(processors, std::max(1u, std::thread::hardware_concurrency()));
    uint64_t first = 0, second = 0;
    ASSERT_TRUE(random_bits(first));
    ASSERT_TRUE(random_bits(second));
    EXPECT_NE(first, second);
}

struct WildcardCase {
    const char* pattern;
    const char* text;
    bool slash_separates;
    bool matches;
};

const WildcardCase WILDCARD_CASES[] = {
    {"*.mp3", "song.mp3", false, true},
    {"*.mp3", "song.mp2", false, false},
    {"*.mp3", "a/b.mp3", false, true},
    {"*.mp3", "a/b.mp3", true, false},
    {"*/*.mp3", "a/b.mp3", true, true},
    {"?", "\xC3\xA9", false, false},          // a byte, not a character, as in the C locale
    {"??", "\xC3\xA9", false, true},
    {"caf*", "caf\xC3\xA9", false, true},
    {"[\xC3]?", "\xC3\xA9", false, true},
    {"[!a]b", "ab", false, false},
    {"[!a]b", "cb", false, true},
    {"[^a]b", "cb", false, true},
    {"[]]", "]", false, true},
    {"[a-c]x", "bx", false, true},
    {"[a-c]x", "dx", false, false},
    {"[", "[", false, true},
    {"[ab", "[ab", false, true},
    {"a?c", "a/c", true, false},
    {"a[/]c", "a/c", true, false},
    {"a*b*c", "axxbyybzzc", false, true},
    {"a*b*c", "axxbyybzz", false, false},
    {"*", "", false, true},
    {"", "", false, true},
    {"", "a", false, false},
    {"live/*", "live/set/one.mp3", true, false},
    {"live/*/*", "live/set/one.mp3", true, true},
};

TEST(Wildcards, MatchAsTheShellDoes) {
    for (const WildcardCase& c : WILDCARD_CASES) {
        EXPECT_EQ(match_shell_wildcards(c.pattern, c.text, c.slash_separates), c.matches)
            << c.pattern << " on " << c.text << (c.slash_separates ? " (slash separates)" : "");
        EXPECT_EQ(matches_wildcards(c.pattern, c.text, c.slash_separates), c.matches)
            << "the system's side: " << c.pattern << " on " << c.text;
    }
}

// A pattern of literal bytes, stars, question marks and closed sets, whose
// meaning the C library and the converter's matcher agree on (how an
// unclosed '[' reads is left to each fnmatch).
std::string random_pattern(std::mt19937& random) {
    // The minus, exclamation mark and closing bracket are plain bytes outside a set. Inside one,
    // the last two are added only at the front, where they have a fixed meaning; elsewhere a
    // closing bracket would end the set early.
    const std::string literals = "ab/-!]";
    const std::string in_sets = "ab/-";
    std::string pattern;
    for (int element = int(random() % 5); element > 0; --element) {
        switch (random() % 4) {
            case 0: pattern += '*'; break;
            case 1: pattern += '?'; break;
            case 2: pattern += literals[random() % literals.size()]; break;
            default:
                pattern += '[';
                if (random() % 3 == 0) pattern += '!';
                if (random() % 4 == 0) pattern += ']';
                // At least one member, since in [] or [!] the closing bracket would count as a
                // member and leave the set open. With more, a range such as a-b can arise; [!]a]
                // matches every byte but ] and a.
                for (int i = 1 + int(random() % 3); i > 0; --i) pattern += in_sets[random() % in_sets.size()];
                pattern += ']';
        }
    }
    return pattern;
}

// Random patterns and names over a few bytes, the wildcards among them: the
// converter's matcher answers as fnmatch does.
TEST(Wildcards, AgreeWithTheCLibraryOnRandomPatterns) {
    const std::string text_bytes = "ab/-!]";
    // A fixed seed gives the same sequence on each run, so that a failing pair comes up again.
    std::mt19937 random(33);
    for (int round = 0; round < 100000; ++round) {
        const std::string pattern = random_pattern(random);
        std::string text;
        for (int i = int(random() % 6); i > 0; --i) text += text_bytes[random() % text_bytes.size()];
        for (const bool slash : {false, true}) {
            const bool expected = fnmatch(pattern.c_str(), text.c_str(), slash ? FNM_PATHNAME : 0) == 0;
            ASSERT_EQ(match_shell_wildcards(pattern, text, slash), expected)
                << "'" << pattern << "' on '" << text << "'" << (slash ? " (slash separates)" : "");
        }
    }
}

}  // namespace
