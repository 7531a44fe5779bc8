// Text of the tags as UTF-8: ID3v2 holds it in ISO-8859-1, UTF-16 with a
// byte order mark, UTF-16BE or UTF-8, APE in UTF-8, ID3v1 in ISO-8859-1.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// The ID3v2 text encodings (the byte in front of a frame's text).
enum class TextEncoding { latin1 = 0, utf16 = 1, utf16be = 2, utf8 = 3 };

// True for the four encodings ID3v2 knows.
bool known_encoding(int byte);

// Where the string at `from` of `size` bytes ends (its terminator is not
// part of it) and where the next begins: one zero byte ends it in the
// single-byte encodings, two at an even distance in UTF-16. Without a
// terminator the string runs to `size`, and `next` is `size`.
struct StringEnd {
    size_t end;
    size_t next;
};
StringEnd string_end(const unsigned char* bytes, size_t from, size_t size, TextEncoding encoding);

// The bytes as UTF-8. Invalid sequences (a lone surrogate, a cut-off or
// overlong UTF-8 sequence) become U+FFFD, so that what hosts receive is
// always valid UTF-8; a UTF-16 string without a byte order mark is read
// big-endian.
std::string to_utf8(const unsigned char* bytes, size_t size, TextEncoding encoding);

// The values of a text that holds several, separated by terminators (ID3v2.4),
// each as UTF-8; trailing terminators give no empty value.
std::vector<std::string> text_values(const unsigned char* bytes, size_t size, TextEncoding encoding);

// `text` without the spaces and zero bytes that pad it at its end (ID3v1 fields).
std::string trim_padding(std::string text);
