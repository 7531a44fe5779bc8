/*
 * Turns the 128 bytes of an ID3v1 tag into the common fields of a tag set. The reader cuts each
 * text field out at its fixed offset, has it converted and trimmed, and stores it in the field's
 * slot; the genre byte becomes a name through a table indexed by number. The ID3v2 reader uses the
 * same lookup for content types given as numbers. The functions over tag bytes take no length, so
 * the caller must hold all 128 bytes, and the reader does not test for the mark in front itself,
 * so is_id3v1_tag has to come first.
 */
#include "decoder/tags/id3v1_tag.hpp"

#include <cstring>
#include <iterator>

#include "decoder/tags/tag_text.hpp"

namespace {

// The genre numbers of ID3v1: 0 to 79 as the format defines them, 80 to
// 191 as later writers extended the list.
constexpr const char* GENRES[] = {
    "Blues", "Classic Rock", "Country", "Dance", "Disco", "Funk", "Grunge", "Hip-Hop", "Jazz", "Metal",
    "New Age", "Oldies", "Other", "Pop", "R&B", "Rap", "Reggae", "Rock", "Techno", "Industrial",
    "Alternative", "Ska", "Death Metal", "Pranks", "Soundtrack", "Euro-Techno", "Ambient", "Trip-Hop", "Vocal",
    "Jazz+Funk", "Fusion", "Trance", "Classical", "Instrumental", "Acid", "House", "Game", "Sound Clip", "Gospel",
    "Noise", "AlternRock", "Bass", "Soul", "Punk", "Space", "Meditative", "Instrumental Pop", "Instrumental Rock",
    "Ethnic", "Gothic", "Darkwave", "Techno-Industrial", "Electronic", "Pop-Folk", "Eurodance", "Dream",
    "Southern Rock", "Comedy", "Cult", "Gangsta", "Top 40", "Christian Rap", "Pop/Funk", "Jungle",
    "Native American", "Cabaret", "New Wave", "Psychadelic", "Rave", "Showtunes", "Trailer", "Lo-Fi", "Tribal",
    "Acid Punk", "Acid Jazz", "Polka", "Retro", "Musical", "Rock & Roll", "Hard Rock",
    // 80 on
    "Folk", "Folk-Rock", "National Folk", "Swing", "Fast Fusion", "Bebob", "Latin", "Revival", "Celtic",
    "Bluegrass", "Avantgarde", "Gothic Rock", "Progressive Rock", "Psychedelic Rock", "Symphonic Rock",
    "Slow Rock", "Big Band", "Chorus", "Easy Listening", "Acoustic", "Humour", "Speech", "Chanson", "Opera",
    "Chamber Music", "Sonata", "Symphony", "Booty Bass", "Primus", "Porn Groove", "Satire", "Slow Jam", "Club",
    "Tango", "Samba", "Folklore", "Ballad", "Power Ballad", "Rhythmic Soul", "Freestyle", "Duet", "Punk Rock",
    "Drum Solo", "A capella", "Euro-House", "Dance Hall", "Goa", "Drum & Bass", "Club-House", "Hardcore Techno",
    "Terror", "Indie", "BritPop", "Negerpunk", "Polsk Punk", "Beat", "Christian Gangsta Rap", "Heavy Metal",
    "Black Metal", "Crossover", "Contemporary Christian", "Christian Rock", "Merengue", "Salsa", "Thrash Metal",
    "Anime", "Jpop", "Synthpop", "Abstract", "Art Rock", "Baroque", "Bhangra", "Big Beat", "Breakbeat",
    "Chillout", "Downtempo", "Dub", "EBM", "Eclectic", "Electro", "Electroclash", "Emo", "Experimental",
    "Garage", "Global", "IDM", "Illbient", "Industro-Goth", "Jam Band", "Krautrock", "Leftfield", "Lounge",
    "Math Rock", "New Romantic", "Nu-Breakz", "Post-Punk", "Post-Rock", "Psytrance", "Shoegaze", "Space Rock",
    "Trop Rock", "World Music", "Neoclassical", "Audiobook", "Audio Theatre", "Neue Deutsche Welle", "Podcast",
    "Indie Rock", "G-Funk", "Dubstep", "Garage Rock", "Psybient",
};
// A name's position is its genre number, so a name lost or inserted above would shift the genres
// behind it; the count catches that at compile time, though not two names swapped.
static_assert(std::size(GENRES) == 192, "the ID3v1 genre list and its extensions hold 192 names");

// The fields: "TAG", title, artist, album (30 bytes each), year (4),
// comment (30; in ID3v1.1 28, a zero byte and the track number), genre.
constexpr int TITLE_AT = 3, ARTIST_AT = 33, ALBUM_AT = 63, YEAR_AT = 93, COMMENT_AT = 97, GENRE_AT = 127;
constexpr int TEXT_BYTES = 30, YEAR_BYTES = 4;

// Reads the text field of `size` bytes at `at`. A field filled to its last byte has no zero, so
// the scan also stops at `size` and does not run into the next field.
std::string field(const unsigned char* bytes, int at, int size) {
    // A field ends at its first zero byte; what follows it is padding.
    int length = 0;
    while (length < size && bytes[at + length] != 0) ++length;
    // Spaces count as padding too: a title stored as "Blue" and 26 spaces comes out as "Blue".
    return trim_padding(to_utf8(bytes + at, size_t(length), TextEncoding::latin1));
}

}  // namespace

bool is_id3v1_tag(const unsigned char* bytes) { return std::memcmp(bytes, "TAG", 3) == 0; }

// Assigns the fields it reads even where they are empty, so values already in `tags` are replaced;
// only the track is left as it was when the tag has none.
void read_id3v1_tag(const unsigned char* bytes, MP3Tags& tags) {
    tags.kinds |= MP3_TAGS_ID3V1;
    tags.fields[MP3_TAG_TITLE] = field(bytes, TITLE_AT, TEXT_BYTES);
    tags.fields[MP3_TAG_ARTIST] = field(bytes, ARTIST_AT, TEXT_BYTES);
    tags.fields[MP3_TAG_ALBUM] = field(bytes, ALBUM_AT, TEXT_BYTES);
    tags.fields[MP3_TAG_DATE] = field(bytes, YEAR_AT, YEAR_BYTES);
    // Bytes 125 and 126 of the tag decide: 0 and 7 mean track "7" and a comment of at most 28
    // bytes. Two zeros are the padding of a short comment, so track 0 cannot be told from no
    // track.
    const bool has_track = bytes[COMMENT_AT + 28] == 0 && bytes[COMMENT_AT + 29] != 0;
    tags.fields[MP3_TAG_COMMENT] = field(bytes, COMMENT_AT, has_track ? 28 : TEXT_BYTES);
    if (has_track) tags.fields[MP3_TAG_TRACK] = std::to_string(bytes[COMMENT_AT + 29]);
    tags.fields[MP3_TAG_GENRE] = genre_name(bytes[GENRE_AT]);
}

// The range check matters for numbers from ID3v2 text, which may have three digits: "17" gives
// "Rock", "999" an empty name.
std::string genre_name(int number) {
    return number >= 0 && number < int(std::size(GENRES)) ? GENRES[number] : "";
}
