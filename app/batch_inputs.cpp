#include "app/batch_inputs.hpp"

#include <fnmatch.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "app/file_kind.hpp"

namespace {

namespace fs = std::filesystem;

bool any_matches(const std::vector<std::string>& patterns, const std::string& relative) {
    return std::any_of(patterns.begin(), patterns.end(),
                       [&relative](const std::string& pattern) { return matches_pattern(pattern, relative); });
}

// The name a named folder gives its subtree under the destination: its own
// last component, so that two folders' same-name files stay apart; none for
// the root folder.
fs::path folder_lead(const std::string& name) {
    std::error_code error;
    const fs::path absolute = fs::weakly_canonical(fs::absolute(name, error), error);
    return error ? fs::path(name).lexically_normal().filename() : absolute.filename();
}

bool is_candidate(const fs::path& path, const std::string& relative, const BatchSelection& selection) {
    if (any_matches(selection.exclude, relative)) return false;
    if (!selection.include.empty() && !any_matches(selection.include, relative)) return false;
    return has_mpeg_audio_extension(path.string()) || file_kind(path.string()) == FileKind::mpeg_audio;
}

void list_folder(const std::string& name, const BatchSelection& selection, BatchListing& listing) {
    const fs::path lead = folder_lead(name);
    std::vector<BatchInput> found;
    std::error_code error;
    fs::recursive_directory_iterator walk(name, fs::directory_options::none, error);
    for (; !error && walk != fs::recursive_directory_iterator(); walk.increment(error)) {
        const fs::directory_entry& entry = *walk;
        const fs::path below = entry.path().lexically_relative(name);
        const std::string relative = (lead / below).generic_string();
        std::error_code status_error;
        if (entry.is_symlink(status_error) && entry.is_directory(status_error)) continue;
        if (entry.is_directory(status_error)) {
            if (any_matches(selection.exclude, relative)) walk.disable_recursion_pending();
            continue;
        }
        if (!entry.is_regular_file(status_error) || !stays_inside(relative)) continue;
        if (is_candidate(entry.path(), relative, selection)) found.push_back({entry.path().string(), relative});
    }
    if (error) listing.problems.push_back(name + ": cannot read the folder: " + error.message());
    std::sort(found.begin(), found.end(),
              [](const BatchInput& a, const BatchInput& b) { return a.relative < b.relative; });
    listing.inputs.insert(listing.inputs.end(), found.begin(), found.end());
}

}  // namespace

bool matches_pattern(const std::string& pattern, const std::string& relative) {
    if (pattern.find('/') != std::string::npos) return fnmatch(pattern.c_str(), relative.c_str(), FNM_PATHNAME) == 0;
    const std::string name = fs::path(relative).filename().string();
    return fnmatch(pattern.c_str(), name.c_str(), 0) == 0;
}

bool stays_inside(const std::string& relative) {
    const fs::path path(relative);
    if (relative.empty() || path.is_absolute()) return false;
    return std::none_of(path.begin(), path.end(), [](const fs::path& part) { return part == "." || part == ".."; });
}

BatchListing list_batch(const std::vector<std::string>& names, const BatchSelection& selection) {
    BatchListing listing;
    for (const std::string& name : names) {
        if (file_kind(name) == FileKind::folder) {
            list_folder(name, selection, listing);
        } else {
            listing.inputs.push_back({name, fs::path(name).filename().string()});
        }
    }
    return listing;
}

bool expand_folders(CommandLine& command, Reporter& reporter) {
    const BatchListing listing = list_batch(command.inputs, {command.include, command.exclude});
    for (const std::string& problem : listing.problems) report_line(reporter, stderr, "mp3towav: " + problem);
    command.inputs.clear();
    for (const BatchInput& input : listing.inputs) {
        command.inputs.push_back(input.path);
        command.places.push_back(input.relative);
    }
    command.several = true;
    return listing.problems.empty();
}
