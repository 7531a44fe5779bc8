// The inputs of a recursive batch (-r): the MPEG audio files under the named
// folders, each with the place its output takes in the mirrored tree.
#pragma once

#include <string>
#include <vector>

#include "app/command_line.hpp"
#include "app/reporter.hpp"

struct BatchInput {
    std::string path;       // as found: the named folder joined with the entries below it
    std::string relative;   // the output's place under the destination: the named folder's own name and below
};

struct BatchSelection {
    std::vector<std::string> include;   // glob patterns (fnmatch); empty: every MPEG audio file
    std::vector<std::string> exclude;   // glob patterns; a matching folder is not entered
};

struct BatchListing {
    std::vector<BatchInput> inputs;
    std::vector<std::string> problems;  // "NAME: PROBLEM" for folders that could not be read
};

// Whether `pattern` matches the entry at `relative`: a pattern with a '/'
// matches the whole relative path, any other the entry's name.
bool matches_pattern(const std::string& pattern, const std::string& relative);

// Whether `relative` is a place that stays inside the destination: not
// empty, not absolute, and without "." or ".." components.
bool stays_inside(const std::string& relative);

// Lists the names given: a file stands for itself; a folder for the regular
// files below it that are MPEG audio by their content or extension and that
// the selection takes, in name order. Symbolic links to files are taken;
// links to folders are not entered, so a link cannot lead the walk in a
// loop or out of the tree named.
BatchListing list_batch(const std::vector<std::string>& names, const BatchSelection& selection);

// -r: the folders among the command's inputs become the files below them,
// each with its place in the mirrored tree; the folders that cannot be read
// are reported. Whether every folder could be read.
bool expand_folders(CommandLine& command, Reporter& reporter);
