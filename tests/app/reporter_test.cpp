// A host that takes the converter's lines (the Python package's batch)
// receives every one of them, each with the stream it was meant for, and
// result lines still in the order of the inputs.
#include "app/reporter.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace {

using TakenLine = std::pair<std::FILE*, std::string>;

TEST(Reporter, AHostTakesEveryLineWithItsStreamAndResultsInTheInputsOrder) {
    Reporter reporter;
    EXPECT_FALSE(records_wanted(reporter));
    std::vector<TakenLine> taken;
    reporter.take_line = [&taken](std::FILE* stream, const std::string& line) { taken.emplace_back(stream, line); };
    EXPECT_TRUE(records_wanted(reporter));

    report_result(reporter, 1, "b.mp3 -> b.wav");
    report_problem(reporter, "c.mp3", "no MPEG audio frames found");
    report_result(reporter, 0, "a.mp3 -> a.wav");
    report_record(reporter, "{\"input\":\"a.mp3\"}");
    report_line(reporter, stderr, "a.mp3: frame 3 (byte 1254): bitstream problem");

    const std::vector<TakenLine> expected = {
        {stderr, "mp3towav: c.mp3: no MPEG audio frames found"},
        {stdout, "a.mp3 -> a.wav"},
        {stdout, "b.mp3 -> b.wav"},
        {nullptr, "{\"input\":\"a.mp3\"}"},
        {stderr, "a.mp3: frame 3 (byte 1254): bitstream problem"},
    };
    EXPECT_EQ(taken, expected);
}

}  // namespace
