/*
 * Builds the two messages about a changed sampling frequency around one shared clause, so that
 * both word the change alike; printing is left to the caller.
 */
#include "app/rate_change.hpp"

#include <cstdio>

namespace {

std::string change_text(const RateChange& change) {
    // Ample for ordinary figures; snprintf would cut an enormous time short, not overrun.
    char text[160];
    std::snprintf(text, sizeof text, "the sampling frequency changes from %d Hz to %d Hz at %.2f s", change.from,
                  change.to, change.at_seconds);
    return text;
}

}  // namespace

std::string rate_change_warning(const std::string& name, const RateChange& change, int declared_rate) {
    std::string warning = "mp3towav: warning: " + name + ": " + change_text(change);
    if (declared_rate > 0) warning += "; the WAV declares " + std::to_string(declared_rate) + " Hz";
    return warning;
}

std::string rate_change_note(const std::string& name, const RateChange& change) {
    return "mp3towav: note: " + name + ": " + change_text(change) + "; that part is resampled to " +
           std::to_string(change.resampled_to) + " Hz";
}
