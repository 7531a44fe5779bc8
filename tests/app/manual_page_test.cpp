// The manual page keeps up with the program: every option that --help lists
// is described there, in its short and long form, and the sections a
// reader looks for are present.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "tests/app/converter_run.hpp"

namespace {

std::string manual_page() {
    std::ifstream in(fs::path(MP3_SOURCE_DIR) / "app" / "mp3towav.1");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The options of the help text's option list: "-o,--output" and "--gapless".
std::set<std::string> listed_options(const std::string& help) {
    std::set<std::string> options;
    const std::regex option_line(R"(^  (-[a-z],)?(--[a-z-]+))");
    std::istringstream lines(help);
    for (std::string line; std::getline(lines, line);) {
        std::smatch match;
        if (!std::regex_search(line, match, option_line)) continue;
        if (match[1].matched) options.insert(match[1].str().substr(0, 2));
        options.insert(match[2].str());
    }
    return options;
}

// How troff source writes an option: every '-' escaped, "\-\-output".
std::string in_troff(const std::string& option) {
    std::string escaped;
    for (char c : option) escaped += c == '-' ? std::string("\\-") : std::string(1, c);
    return escaped;
}

using ManualPage = ScratchTest;

TEST_F(ManualPage, DescribesEveryOptionOfTheHelpText) {
    const RunResult help = run({"--help"});
    ASSERT_EQ(help.exit_code, 0);
    const std::set<std::string> options = listed_options(help.out);
    ASSERT_GT(options.size(), 20u) << help.out;   // the list was read, short and long forms
    const std::string page = manual_page();
    for (const std::string& option : options) EXPECT_NE(page.find(in_troff(option)), std::string::npos) << option;
}

// A section heading, with its title quoted where it has spaces.
bool has_section(const std::string& page, const std::string& title) {
    const std::regex heading("^\\.SH \"?" + title + "\"?$", std::regex::multiline);
    return std::regex_search(page, heading);
}

TEST_F(ManualPage, HasTheSectionsReadersLookForAndPointsToTheInstalledDocumentation) {
    const std::string page = manual_page();
    for (const char* title : {"NAME", "SYNOPSIS", "OPTIONS", "EXIT STATUS", "EXAMPLES", "SEE ALSO"})
        EXPECT_TRUE(has_section(page, title)) << title;
    EXPECT_NE(page.find("share/doc/mp3towav"), std::string::npos);
}

}  // namespace
