// JSON text of the reports and SHA-256 of their checksums.
#include "app/json_text.hpp"

#include <gtest/gtest.h>

#include <string>

#include "app/sha256.hpp"

namespace {

// Checks the text that json_string and the JsonObject functions produce against exact strings, and
// SHA-256 against known digests. The hash is driven through sha256_of, which starts it, feeds the
// message piece by piece and finishes it, so that one message can be cut in several ways and must
// give the same digest.
struct EscapeCase {
    const char* name;
    // A std::string rather than a C string, since one case holds a zero byte, which would end a
    // literal early.
    std::string text;
    std::string json;
};

// Each byte of an invalid sequence becomes its own U+FFFD (EF BF BD): two for the overlong slash,
// three for the surrogate, four beyond U+10FFFF. Bytes after a bad one are kept, as ".mp3" is
// after the lone E9.
TEST(JsonText, EscapesWhatJsonForbidsAndReplacesInvalidUtf8) {
    const EscapeCase cases[] = {
        {"plain", "song.mp3", "\"song.mp3\""},
        {"quote and backslash", "a\"b\\c", "\"a\\\"b\\\\c\""},
        {"control characters", std::string("a\nb\tc\x01", 6) + std::string(1, '\0') + "\x7f",
         "\"a\\u000ab\\u0009c\\u0001\\u0000\\u007f\""},
        {"valid UTF-8 kept", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xB5", "\"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xB5\""},
        {"Latin-1 byte", "caf\xE9.mp3", "\"caf\xEF\xBF\xBD.mp3\""},
        {"overlong slash", "a\xC0\xAF", "\"a\xEF\xBF\xBD\xEF\xBF\xBD\""},
        {"surrogate", "\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
        {"cut short at the end", "ab\xE2\x82", "\"ab\xEF\xBF\xBD\xEF\xBF\xBD\""},
    };
    for (const EscapeCase& c : cases) {
        const std::string json = json_string(c.text);
        EXPECT_EQ(json, c.json) << c.name;
        EXPECT_TRUE(valid_utf8(json)) << c.name;
    }
}

TEST(JsonText, BuildsObjectsFieldByField) {
    JsonObject inner;
    add_field(inner, "1", 2LL);
    JsonObject object;
    add_field(object, "name", "x\"y");
    add_field(object, "count", 3LL);
    add_field(object, "seconds", 1.5);
    add_field(object, "done", true);
    add_null(object, "reason");
    // add_json takes text that is already JSON and puts it in as it is; passed as a string, the
    // inner object would come out quoted and escaped.
    add_json(object, "diagnostics", json_text(inner));
    EXPECT_EQ(json_text(object),
              "{\"name\":\"x\\\"y\",\"count\":3,\"seconds\":1.500000,\"done\":true,\"reason\":null,"
              "\"diagnostics\":{\"1\":2}}");
    EXPECT_EQ(json_text(JsonObject{}), "{}");
}

// piece must not be zero, or the loop would not advance. The last piece is what remains: 100 bytes
// in pieces of 63 are fed as 63 and 37. An empty text is finished without being fed.
std::string sha256_of(const std::string& text, size_t piece) {
    Sha256 hash;
    start_sha256(hash);
    for (size_t at = 0; at < text.size(); at += piece)
        feed_sha256(hash, reinterpret_cast<const unsigned char*>(text.data()) + at, std::min(piece, text.size() - at));
    return finish_sha256(hash);
}

// The examples of FIPS 180-4's companion document and the NIST test
// vectors: one block, two blocks, a length that leaves no room for the
// padding in its last block, and a million bytes fed in odd pieces.
TEST(Sha256, MatchesTheStandardsExamples) {
    const struct {
        std::string message;
        const char* digest;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& c : cases) {
        // SHA-256 works on blocks of 64 bytes: these pieces fill a block byte by byte, fall one
        // short of it, match it, or span 15 blocks with 40 bytes left over.
        for (const size_t piece : {size_t(1), size_t(63), size_t(64), size_t(1000)}) {
            if (c.message.size() > 100000 && piece < 63) continue;
            EXPECT_EQ(sha256_of(c.message, piece), c.digest) << c.message.size() << " bytes in pieces of " << piece;
        }
    }
}

}  // namespace
