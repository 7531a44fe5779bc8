// Shell wildcards as fnmatch(3) takes them, for systems without it: '*'
// matches any run of characters, '?' any one, "[set]" one of the set's
// (ranges "a-z", negated by a leading '!' or '^'; a ']' first in the set is
// one of its characters; a '[' without its ']' is an ordinary character).
// Characters are bytes, as for fnmatch in the C locale that the converter
// runs in, so that a pattern selects the same names on every system; there
// is no escape character (on Windows the backslash separates folders). With
// `slash_separates`, no wildcard matches a '/'.
#pragma once

#include <string>

bool match_shell_wildcards(const std::string& pattern, const std::string& text, bool slash_separates);
