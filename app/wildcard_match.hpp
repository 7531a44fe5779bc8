// Shell wildcards as fnmatch(3) takes them, for systems without it: '*'
// matches any run of characters, '?' any one, "[set]" one of the set's
// (ranges "a-z", negated by a leading '!' or '^'; a ']' first in the set is
// one of its characters; a '[' without its ']' is an ordinary character).
// Characters are UTF-8's, compared by code point; there is no escape
// character (on Windows the backslash separates folders). With
// `slash_separates`, no wildcard matches a '/'.
#pragma once

#include <string>

bool match_shell_wildcards(const std::string& pattern, const std::string& text, bool slash_separates);
