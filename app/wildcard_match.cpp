#include "app/wildcard_match.hpp"

namespace {

// Where the set that starts with the '[' at `open` ends (behind its ']'),
// or 0 when the set is never closed: the '[' is then an ordinary byte.
size_t set_end(const std::string& pattern, size_t open) {
    size_t at = open + 1;
    if (at < pattern.size() && (pattern[at] == '!' || pattern[at] == '^')) ++at;
    if (at < pattern.size() && pattern[at] == ']') ++at;   // a ']' first is one of the set's
    for (; at < pattern.size(); ++at) {
        if (pattern[at] == ']') return at + 1;
    }
    return 0;
}

// Whether `byte` is in the set pattern[open, end).
bool in_set(const std::string& pattern, size_t open, size_t end, unsigned char byte) {
    size_t at = open + 1;
    const bool negated = pattern[at] == '!' || pattern[at] == '^';
    if (negated) ++at;
    bool found = false;
    for (const size_t last = end - 1; at < last; ++at) {
        const unsigned char low = static_cast<unsigned char>(pattern[at]);
        unsigned char high = low;
        if (at + 2 < last && pattern[at + 1] == '-') {
            high = static_cast<unsigned char>(pattern[at + 2]);
            at += 2;
        }
        found = found || (low <= byte && byte <= high);
    }
    return found != negated;
}

// Whether the pattern's element at `p` takes the byte; `next` is where the
// pattern goes on behind the element.
bool takes(const std::string& pattern, size_t p, unsigned char byte, bool slash_separates, size_t& next) {
    next = p + 1;
    if (slash_separates && byte == '/') return pattern[p] == '/';
    if (pattern[p] == '?') return true;
    if (pattern[p] == '[') {
        const size_t end = set_end(pattern, p);
        if (end != 0) {
            next = end;
            return in_set(pattern, p, end, byte);
        }
    }
    return static_cast<unsigned char>(pattern[p]) == byte;
}

}  // namespace

// A failing match goes back to the last '*' and lets it take one byte more;
// earlier stars need not be tried again, since the last one can take
// whatever they could.
bool match_shell_wildcards(const std::string& pattern, const std::string& text, bool slash_separates) {
    size_t p = 0;
    size_t t = 0;
    size_t star_p = std::string::npos;
    size_t star_t = 0;
    while (t < text.size()) {
        const unsigned char byte = static_cast<unsigned char>(text[t]);
        size_t next = 0;
        if (p < pattern.size() && pattern[p] == '*') {
            star_p = ++p;
            star_t = t;
        } else if (p < pattern.size() && takes(pattern, p, byte, slash_separates, next)) {
            p = next;
            ++t;
        } else if (star_p != std::string::npos && !(slash_separates && text[star_t] == '/')) {
            p = star_p;
            t = ++star_t;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}
