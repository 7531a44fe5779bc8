/*
 * Turns the names given to a recursive batch into a flat list of files, each paired with the place
 * its output takes below the destination. expand_folders drives the work: list_batch takes the
 * names in order, list_folder walks a folder and keeps what is_candidate accepts, and the result
 * replaces the command's inputs. command.inputs and command.places are filled in step, because
 * plan_tasks pairs them by index. A file named directly bypasses the include and exclude patterns,
 * which apply below folders.
 */
#include "app/batch_inputs.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "app/file_kind.hpp"
#include "app/platform.hpp"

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
    // Resolving the name first gives "." a real last component: in /data/music it leads with
    // "music". If that fails, the name as written serves.
    std::error_code error;
    const fs::path absolute = fs::weakly_canonical(fs::absolute(fs::u8path(name), error), error);
    return error ? fs::u8path(name).lexically_normal().filename() : absolute.filename();
}

bool is_candidate(const fs::path& path, const std::string& relative, const BatchSelection& selection) {
    // Exclusion wins over inclusion. file_kind comes last, for files that the patterns let through
    // and the extension does not settle.
    if (any_matches(selection.exclude, relative)) return false;
    if (!selection.include.empty() && !any_matches(selection.include, relative)) return false;
    return has_mpeg_audio_extension(path.u8string()) || file_kind(path.u8string()) == FileKind::mpeg_audio;
}

void list_folder(const std::string& name, const BatchSelection& selection, BatchListing& listing) {
    const fs::path lead = folder_lead(name);
    std::vector<BatchInput> found;
    std::error_code error;
    fs::recursive_directory_iterator walk(fs::u8path(name), fs::directory_options::none, error);
    for (; !error && walk != fs::recursive_directory_iterator(); walk.increment(error)) {
        const fs::directory_entry& entry = *walk;
        // For the folder a/b, the entry a/b/c/d.mp3 gives c/d.mp3 here and b/c/d.mp3 as its place.
        const fs::path below = entry.path().lexically_relative(fs::u8path(name));
        const std::string relative = (lead / below).generic_u8string();
        std::error_code status_error;
        if (entry.is_symlink(status_error) && entry.is_directory(status_error)) continue;
        if (entry.is_directory(status_error)) {
            // This cancels the descent before the next increment, so nothing below an excluded
            // folder is listed.
            if (any_matches(selection.exclude, relative)) walk.disable_recursion_pending();
            continue;
        }
        if (!entry.is_regular_file(status_error) || !stays_inside(relative)) continue;
        if (is_candidate(entry.path(), relative, selection)) found.push_back({entry.path().u8string(), relative});
    }
    // An error ends the walk, but the files found until then stay in the listing beside the
    // problem.
    if (error) listing.problems.push_back(name + ": cannot read the folder: " + error.message());
    // Directory order is unspecified, hence the sort. It covers this folder alone, so several
    // folders keep the order in which they were named.
    std::sort(found.begin(), found.end(),
              [](const BatchInput& a, const BatchInput& b) { return a.relative < b.relative; });
    listing.inputs.insert(listing.inputs.end(), found.begin(), found.end());
}

}  // namespace

bool matches_pattern(const std::string& pattern, const std::string& relative) {
    if (pattern.find('/') != std::string::npos) return matches_wildcards(pattern, relative, true);
    const std::string name = fs::u8path(relative).filename().u8string();
    return matches_wildcards(pattern, name, false);
}

bool stays_inside(const std::string& relative) {
    const fs::path path = fs::u8path(relative);
    if (relative.empty() || path.is_absolute()) return false;
    // Components are compared whole, so "..a" passes while "a/../b" does not.
    return std::none_of(path.begin(), path.end(), [](const fs::path& part) { return part == "." || part == ".."; });
}

BatchListing list_batch(const std::vector<std::string>& names, const BatchSelection& selection) {
    BatchListing listing;
    for (const std::string& name : names) {
        if (file_kind(name) == FileKind::folder) {
            list_folder(name, selection, listing);
        } else {
            listing.inputs.push_back({name, fs::u8path(name).filename().u8string()});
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
    // This holds even when one file or none was found, whatever classify_names counted among the
    // names.
    command.several = true;
    return listing.problems.empty();
}
