#include "app/wildcard_match.hpp"

namespace {

// The code point of the UTF-8 character at `at`, and where the next one
// starts; a byte that starts no valid sequence stands for itself.
char32_t next_character(const std::string& text, size_t& at) {
    const unsigned char lead = static_cast<unsigned char>(text[at++]);
    const int following = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
    char32_t character = following == 0 ? lead : lead & (0x3F >> following);
    for (int i = 0; i < following && at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80; ++i)
        character = character << 6 | (static_cast<unsigned char>(text[at++]) & 0x3F);
    return character;
}

// Whether `character` is in the set that starts behind the '[' at `at`;
// `at` moves behind its ']'. False, with `at` unmoved, when the set has no
// closing ']': the '[' is then an ordinary character.
bool in_set(const std::string& pattern, size_t& at, char32_t character, bool slash_separates, bool& complete) {
    size_t place = at;
    const bool negated = place < pattern.size() && (pattern[place] == '!' || pattern[place] == '^');
    if (negated) ++place;
    bool found = false;
    for (bool first = true; place < pattern.size() && (first || pattern[place] != ']'); first = false) {
        const char32_t low = next_character(pattern, place);
        char32_t high = low;
        if (place + 1 < pattern.size() && pattern[place] == '-' && pattern[place + 1] != ']') {
            ++place;
            high = next_character(pattern, place);
        }
        found = found || (low <= character && character <= high);
    }
    complete = place < pattern.size();
    if (!complete) return false;
    at = place + 1;
    return (found != negated) && !(slash_separates && character == '/');
}

}  // namespace

// A failing match goes back to the last '*' and lets it take one character
// more; earlier stars need not be tried again.
bool match_shell_wildcards(const std::string& pattern, const std::string& text, bool slash_separates) {
    size_t p = 0;
    size_t t = 0;
    size_t star_p = std::string::npos;
    size_t star_t = 0;
    while (t < text.size()) {
        size_t next_t = t;
        const char32_t character = next_character(text, next_t);
        if (p < pattern.size() && pattern[p] == '*') {
            star_p = ++p;
            star_t = t;
            continue;
        }
        if (p < pattern.size()) {
            size_t next_p = p;
            bool matched = false;
            if (pattern[p] == '?') {
                ++next_p;
                matched = !(slash_separates && character == '/');
            } else if (pattern[p] == '[') {
                ++next_p;
                bool complete = false;
                matched = in_set(pattern, next_p, character, slash_separates, complete);
                if (!complete) matched = character == '[';
            } else {
                matched = next_character(pattern, next_p) == character;
            }
            if (matched) {
                p = next_p;
                t = next_t;
                continue;
            }
        }
        if (star_p == std::string::npos) return false;
        size_t skipped = star_t;
        if (slash_separates && next_character(text, skipped) == '/') return false;
        star_t = skipped;
        p = star_p;
        t = star_t;
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

