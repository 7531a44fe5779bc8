/*
 * Converts tag text of several encodings to UTF-8 and finds where strings end. A caller locates a
 * string's end, then converts the bytes in front of it; text_values repeats these two steps over a
 * list. The decoders turn bytes into code points and hand them to one writer. Malformed input
 * becomes U+FFFD instead of an error, so the result is valid UTF-8 whatever the bytes.
 */
#include "decoder/tags/tag_text.hpp"

namespace {

constexpr char32_t REPLACEMENT = 0xFFFD;

// Appends one code point in one to four bytes: 0xE9 becomes C3 A9. It checks nothing, so callers
// must replace surrogates and values above 0x10FFFF first.
void put_utf8(std::string& out, char32_t code) {
    if (code < 0x80) {
        out += char(code);
    } else if (code < 0x800) {
        out += char(0xC0 | code >> 6);
        out += char(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += char(0xE0 | code >> 12);
        out += char(0x80 | (code >> 6 & 0x3F));
        out += char(0x80 | (code & 0x3F));
    } else {
        out += char(0xF0 | code >> 18);
        out += char(0x80 | (code >> 12 & 0x3F));
        out += char(0x80 | (code >> 6 & 0x3F));
        out += char(0x80 | (code & 0x3F));
    }
}

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// One UTF-8 sequence at bytes[at]: its code point (REPLACEMENT when it is
// invalid) and its length, at least 1.
char32_t next_utf8(const unsigned char* bytes, size_t size, size_t& at) {
    const unsigned char lead = bytes[at++];
    if (lead < 0x80) return lead;
    int extra;
    char32_t code;
    // The smallest code that needs this length; a lower one is an overlong form, such as C0 80 for
    // 0, and is refused below.
    char32_t lowest;
    if ((lead & 0xE0) == 0xC0) {
        extra = 1, code = lead & 0x1F, lowest = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2, code = lead & 0x0F, lowest = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3, code = lead & 0x07, lowest = 0x10000;
    } else {
        return REPLACEMENT;
    }
    for (int i = 0; i < extra; ++i) {
        // The byte that breaks the sequence is not consumed, so it is read as the next lead: E2 41
        // gives U+FFFD and then "A".
        if (at >= size || !is_continuation(bytes[at])) return REPLACEMENT;
        code = code << 6 | (bytes[at++] & 0x3F);
    }
    const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
    return code < lowest || code > 0x10FFFF || surrogate ? REPLACEMENT : code;
}

std::string utf16_to_utf8(const unsigned char* bytes, size_t size, bool big_endian) {
    std::string out;
    auto unit = [&](size_t at) {
        return big_endian ? char32_t(bytes[at] << 8 | bytes[at + 1]) : char32_t(bytes[at + 1] << 8 | bytes[at]);
    };
    size_t at = 0;
    while (at + 1 < size) {
        const char32_t first = unit(at);
        at += 2;
        if (first >= 0xD800 && first <= 0xDBFF && at + 1 < size) {
            const char32_t second = unit(at);
            // A second unit that is no low surrogate stays unread here and is decoded by itself in
            // the next round.
            if (second >= 0xDC00 && second <= 0xDFFF) {
                at += 2;
                // Each surrogate carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
                // 0x1F600.
                put_utf8(out, 0x10000 + ((first - 0xD800) << 10) + (second - 0xDC00));
                continue;
            }
        }
        put_utf8(out, first >= 0xD800 && first <= 0xDFFF ? REPLACEMENT : first);
    }
    if (at < size) put_utf8(out, REPLACEMENT);   // an odd byte at the end
    return out;
}

}  // namespace

// Must pass before a frame's encoding byte is cast to TextEncoding, as the frame readers do that
// unchecked.
bool known_encoding(int byte) { return byte >= 0 && byte <= 3; }

// Gives the end of the text and the start of what follows its terminator, both counted from
// `bytes`, not from `from`. Without a terminator both are `size`.
StringEnd string_end(const unsigned char* bytes, size_t from, size_t size, TextEncoding encoding) {
    const bool wide = encoding == TextEncoding::utf16 || encoding == TextEncoding::utf16be;
    if (!wide) {
        for (size_t at = from; at < size; ++at) {
            if (bytes[at] == 0) return {at, at + 1};
        }
        return {size, size};
    }
    // Steps by whole units, so that zeros of two neighbours are not taken for an end: 01 00 00 02
    // is two characters.
    for (size_t at = from; at + 1 < size; at += 2) {
        if (bytes[at] == 0 && bytes[at + 1] == 0) return {at, at + 2};
    }
    return {size, size};
}

std::string to_utf8(const unsigned char* bytes, size_t size, TextEncoding encoding) {
    std::string out;
    switch (encoding) {
        case TextEncoding::latin1:
            for (size_t at = 0; at < size; ++at) put_utf8(out, bytes[at]);
            return out;
        case TextEncoding::utf8:
            for (size_t at = 0; at < size;) put_utf8(out, next_utf8(bytes, size, at));
            return out;
        case TextEncoding::utf16be: return utf16_to_utf8(bytes, size, true);
        case TextEncoding::utf16: break;
    }
    // The byte order mark chooses the order and is left out of the text; without one, big-endian
    // is assumed.
    if (size >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) return utf16_to_utf8(bytes + 2, size - 2, false);
    if (size >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) return utf16_to_utf8(bytes + 2, size - 2, true);
    return utf16_to_utf8(bytes, size, true);
}

// A terminator at the very end adds no empty value, but two in a row do: "A", 0, 0, "B" gives "A",
// "" and "B".
std::vector<std::string> text_values(const unsigned char* bytes, size_t size, TextEncoding encoding) {
    std::vector<std::string> values;
    size_t from = 0;
    while (from < size) {
        const StringEnd end = string_end(bytes, from, size, encoding);
        values.push_back(to_utf8(bytes + from, end.end - from, encoding));
        from = end.next;
    }
    return values;
}

std::string trim_padding(std::string text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
    return text;
}
