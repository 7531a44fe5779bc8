// JSON text for the converter's machine-readable output (--report,
// --info --json): strings escaped, objects built field by field.
#pragma once

#include <cstdint>
#include <string>

// `text` as a JSON string, quotes included. Valid UTF-8 passes through;
// quotes, backslashes and control characters are escaped; every byte that
// is not part of a valid UTF-8 sequence (a file name in another encoding)
// becomes U+FFFD, so that the line stays valid JSON for every parser.
std::string json_string(const std::string& text);

// Whether `text` is valid UTF-8 (no overlong forms, surrogates or code
// points beyond U+10FFFF).
bool valid_utf8(const std::string& text);

// An object written as its fields are added: {"a":1,"b":"x"}.
struct JsonObject {
    std::string text = "{";
};

void add_field(JsonObject& object, const std::string& key, const std::string& value);
void add_field(JsonObject& object, const std::string& key, const char* value);
void add_field(JsonObject& object, const std::string& key, long long value);
void add_field(JsonObject& object, const std::string& key, double value);
void add_field(JsonObject& object, const std::string& key, bool value);
void add_null(JsonObject& object, const std::string& key);
// `json` must be a JSON value already (an object, an array).
void add_json(JsonObject& object, const std::string& key, const std::string& json);

// The finished object's text.
std::string json_text(const JsonObject& object);
