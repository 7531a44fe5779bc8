/*
 * Builds JSON directly as text, without a tree behind it. Each added field ends in add_json, which
 * appends the key and then the finished value. json_text returns a copy with the closing brace, so
 * the object itself stays open. json_string and valid_utf8 share one sequence check and so agree
 * on which bytes are valid.
 */
#include "app/json_text.hpp"

#include <cstdio>

namespace {

const char* const REPLACEMENT_CHARACTER = "\xEF\xBF\xBD";

// The length of the valid UTF-8 sequence at `at` (RFC 3629), or 0.
size_t utf8_sequence_length(const std::string& text, size_t at) {
    const auto byte = [&text](size_t i) { return static_cast<unsigned char>(text[i]); };
    // `at` must be below the text's size; callers loop on that condition.
    const unsigned char lead = byte(at);
    if (lead < 0x80) return 1;
    size_t length = 0;
    unsigned long low = 0;     // the smallest code point of that length: shorter forms are overlong
    unsigned long point = 0;
    // The lead's high bits give the length, its low bits the top of the code point. A stray
    // continuation byte (0x80 to 0xBF) matches no pattern and yields 0.
    if ((lead & 0xE0) == 0xC0) { length = 2; low = 0x80; point = lead & 0x1F; }
    else if ((lead & 0xF0) == 0xE0) { length = 3; low = 0x800; point = lead & 0x0F; }
    else if ((lead & 0xF8) == 0xF0) { length = 4; low = 0x10000; point = lead & 0x07; }
    else return 0;
    // Must come before the loop, which would otherwise read past a sequence cut off by the text's
    // end.
    if (at + length > text.size()) return 0;
    for (size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return 0;
        // Six bits per byte: E2 82 AC gives 0x2, 0x82, then 0x20AC.
        point = point << 6 | (byte(at + i) & 0x3F);
    }
    const bool surrogate = point >= 0xD800 && point <= 0xDFFF;
    // C0 AF decodes to 0x2F, below the two-byte minimum of 0x80, and is rejected as overlong.
    return point < low || surrogate || point > 0x10FFFF ? 0 : length;
}

void add_key(JsonObject& object, const std::string& key) {
    // The text starts as "{", so a longer one already holds a field and needs a comma.
    if (object.text.size() > 1) object.text += ',';
    object.text += json_string(key);
    object.text += ':';
}

}  // namespace

std::string json_string(const std::string& text) {
    std::string json = "\"";
    for (size_t at = 0; at < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[at]);
        const size_t length = utf8_sequence_length(text, at);
        if (length == 0) {
            json += REPLACEMENT_CHARACTER;
            // Only one byte is skipped, so a quote right after a broken sequence is still seen and
            // escaped.
            ++at;
            continue;
        }
        if (c == '"' || c == '\\') {
            json += '\\';
            json += char(c);
        } else if (c < 0x20 || c == 0x7F) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            json += escape;
        } else {
            json.append(text, at, length);
        }
        at += length;
    }
    return json + "\"";
}

bool valid_utf8(const std::string& text) {
    for (size_t at = 0; at < text.size();) {
        const size_t length = utf8_sequence_length(text, at);
        if (length == 0) return false;
        at += length;
    }
    return true;
}

void add_field(JsonObject& object, const std::string& key, const std::string& value) {
    add_json(object, key, json_string(value));
}

// Without this overload a string literal would convert to bool rather than std::string, and be
// written as true.
void add_field(JsonObject& object, const std::string& key, const char* value) {
    add_field(object, key, std::string(value));
}

void add_field(JsonObject& object, const std::string& key, long long value) {
    add_json(object, key, std::to_string(value));
}

void add_field(JsonObject& object, const std::string& key, double value) {
    char number[32];
    std::snprintf(number, sizeof number, "%.6f", value);
    add_json(object, key, number);
}

void add_field(JsonObject& object, const std::string& key, bool value) {
    add_json(object, key, value ? "true" : "false");
}

void add_null(JsonObject& object, const std::string& key) { add_json(object, key, "null"); }

void add_json(JsonObject& object, const std::string& key, const std::string& json) {
    add_key(object, key);
    object.text += json;
}

std::string json_text(const JsonObject& object) { return object.text + "}"; }
