#include "app/rate_change.hpp"

#include <cstdio>

std::string rate_change_warning(const std::string& name, const RateChange& change, int declared_rate) {
    char text[160];
    std::snprintf(text, sizeof text, "the sampling frequency changes from %d Hz to %d Hz at %.2f s", change.from,
                  change.to, change.at_seconds);
    std::string warning = "mp3towav: warning: " + name + ": " + text;
    if (declared_rate > 0) warning += "; the WAV declares " + std::to_string(declared_rate) + " Hz";
    return warning;
}
