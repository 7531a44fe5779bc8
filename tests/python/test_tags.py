"""Info.tags and Info.pictures: tags built by the tests around a fixture
stream, in every ID3v2 text encoding, with pictures, and several tags at
once merged ID3v2 over APE over ID3v1."""
import io
import struct
import warnings

import numpy as np
import pytest

import mp3decoder
import tag_builder as tb
from conftest import FIXTURES
from test_sources import ReadOnce

AUDIO = (FIXTURES / "mpeg1_44100_stereo_128.mp3").read_bytes()
# Bytes that unsynchronisation changes: a false frame sync and a 0xFF in front of a 0x00.
PICTURE = b"\x89PNG\r\n\x1a\n" + bytes(range(256)) + b"\xff\xe0\xff\x00\xff"


def tagged(front=b"", back=b""):
    return front + AUDIO + back


@pytest.mark.parametrize("version, encoding", [(3, tb.ISO_8859_1), (3, tb.UTF_16), (4, tb.ISO_8859_1),
                                               (4, tb.UTF_16), (4, tb.UTF_16BE), (4, tb.UTF_8)])
def test_text_of_every_encoding_arrives_as_str(version, encoding):
    title = "Déjà vu" if encoding == tb.ISO_8859_1 else "Déjà vu – 東京 \U0001F3B5"
    tag = tb.id3v2(version, [tb.text_frame("TIT2", [title], encoding),
                             tb.user_frame("TXXX", "mood", "ruhig ☕" if encoding else "ruhig", encoding)])
    tags = mp3decoder.info(tagged(tag)).tags
    assert tags["title"] == title
    assert tags["frames"] == {"TIT2": [title], "TXXX:mood": ["ruhig ☕" if encoding else "ruhig"]}


def test_common_fields_by_their_python_keys():
    frames = [("TIT2", "Title"), ("TPE1", "Artist"), ("TALB", "Album"), ("TPE2", "Band"), ("TRCK", "3/12"),
              ("TPOS", "1/2"), ("TDRC", "2024-05-01"), ("TCON", "(13)"), ("TCOM", "Composer")]
    tag = tb.id3v2(4, [tb.text_frame(identifier, [value], tb.UTF_8) for identifier, value in frames]
                   + [tb.user_frame("COMM", "iTunNORM", " 0000", tb.UTF_8),
                      tb.user_frame("COMM", "", "Notes", tb.UTF_8)])
    tags = mp3decoder.info(tagged(tag)).tags
    assert tags == {"title": "Title", "artist": "Artist", "album": "Album", "album_artist": "Band", "track": "3/12",
                    "disc": "1/2", "date": "2024-05-01", "genre": "Pop", "comment": "Notes", "composer": "Composer",
                    "frames": {**{identifier: [value] for identifier, value in frames},
                               "COMM:iTunNORM": [" 0000"], "COMM": ["Notes"]}}


def test_a_frame_of_several_values_gives_each():
    tag = tb.id3v2(4, [tb.text_frame("TPE1", ["One", "Two", "Three"], tb.UTF_16BE)])
    assert mp3decoder.info(tagged(tag)).tags["frames"] == {"TPE1": ["One", "Two", "Three"]}


def test_no_tags_give_an_empty_dict():
    told = mp3decoder.info(AUDIO)
    assert told.tags == {} and told.pictures == ()


def test_merge_takes_id3v2_over_ape_over_id3v1():
    front = tb.id3v2(3, [tb.text_frame("TIT2", ["v2 title"], tb.UTF_16)])
    back = tb.ape([("Title", "ape title"), ("Artist", "ape artist")])
    back += tb.id3v1("v1 title", "v1 artist", "v1 album", "1999", "v1 comment", track=7, genre=17)
    tags = mp3decoder.info(tagged(front, back)).tags
    assert {key: tags[key] for key in ("title", "artist", "album", "date", "comment", "track", "genre")} == {
        "title": "v2 title", "artist": "ape artist", "album": "v1 album", "date": "1999", "comment": "v1 comment",
        "track": "7", "genre": "Rock"}
    assert tags["frames"] == {"TIT2": ["v2 title"], "Title": ["ape title"], "Artist": ["ape artist"]}


def test_id3v1_alone_gives_the_common_fields_and_no_frames():
    tags = mp3decoder.info(tagged(back=tb.id3v1("Song", "Band", "Record", "1987", genre=0))).tags
    assert tags == {"title": "Song", "artist": "Band", "album": "Record", "date": "1987", "genre": "Blues",
                    "frames": {}}


def test_tags_cost_no_audio():
    front = tb.id3v2(4, [tb.text_frame("TIT2", ["Title"], tb.UTF_8), tb.picture_frame(3, "image/png", "", PICTURE)])
    back = tb.ape([("Artist", "A")]) + tb.id3v1("Song")
    samples, _ = mp3decoder.read(tagged(front, back), dtype="int16")
    bare, _ = mp3decoder.read(AUDIO, dtype="int16")
    assert np.array_equal(samples, bare)


def picture_tag(version=4, unsynchronise=False):
    return tb.id3v2(version, [tb.text_frame("TIT2", ["With cover"], tb.ISO_8859_1),
                              tb.picture_frame(3, "image/png", "Front ☀", PICTURE, tb.UTF_8),
                              tb.picture_frame(4, "image/jpeg", "", b"\xff\xd8\xff\xe0JFIF")], unsynchronise)


def test_pictures_are_described_without_their_bytes_by_default():
    with mp3decoder.open(tagged(picture_tag())) as reader:
        from_reader = reader.info.pictures
    assert mp3decoder.info(tagged(picture_tag())).pictures == from_reader == (
        mp3decoder.Picture(3, "image/png", "Front ☀", len(PICTURE)), mp3decoder.Picture(4, "image/jpeg", "", 8))
    assert all(picture.data is None for picture in from_reader)


def positioned(data):
    """A file object standing behind other bytes: the stream begins where it stands."""
    file = io.BytesIO(b"other bytes in front" + data)
    file.seek(20)
    return file


SOURCES = {
    "path": lambda data, tmp: (tmp / "tagged.mp3").write_bytes(data) and tmp / "tagged.mp3",
    "bytes": lambda data, tmp: data,
    "memoryview slice": lambda data, tmp: memoryview(b"junk" + data + b"tail")[4:-4],
    "numpy uint16": lambda data, tmp: np.frombuffer(data + bytes(len(data) % 2), np.uint16),
    "BytesIO": lambda data, tmp: io.BytesIO(data),
    "file at an offset": lambda data, tmp: positioned(data),
}


@pytest.mark.parametrize("version, unsynchronise", [(4, False), (3, False), (3, True)])
@pytest.mark.parametrize("source", SOURCES.values(), ids=SOURCES.keys())
def test_pictures_bytes_on_request_from_every_source(source, version, unsynchronise, tmp_path):
    tag = picture_tag(version, unsynchronise)
    told = mp3decoder.info(source(tagged(tag), tmp_path), pictures=True)
    assert [picture.data for picture in told.pictures] == [PICTURE, b"\xff\xd8\xff\xe0JFIF"]
    assert told.tags["title"] == "With cover"
    if unsynchronise:
        assert told.pictures[0].size > len(PICTURE)


def test_a_file_object_stands_where_it_stood_after_the_pictures_are_read():
    file = positioned(tagged(picture_tag()))
    mp3decoder.info(file, pictures=True)
    assert file.tell() == 20


def test_an_input_read_once_gives_no_tags():
    told = mp3decoder.info(ReadOnce(tagged(picture_tag(), tb.id3v1("Song"))), pictures=True)
    assert told.tags == {} and told.pictures == ()


def test_info_with_tags_stays_hashable_and_comparable():
    first, second = (mp3decoder.info(tagged(picture_tag())) for _ in range(2))
    assert first == second and hash(first) == hash(second)


def riff_chunk(identifier, body):
    return identifier + struct.pack("<I", len(body)) + body + bytes(len(body) % 2)


@pytest.mark.parametrize("id3_first", [False, True], ids=["id3 chunk behind the data", "id3 chunk in front"])
def test_mpeg_audio_in_riff_gives_its_id3_chunk_tags_and_pictures(id3_first):
    fmt = riff_chunk(b"fmt ", struct.pack("<HHIIHHH", 0x55, 2, 44100, 16000, 1, 0, 0))
    chunks = [riff_chunk(b"id3 ", picture_tag()), riff_chunk(b"data", AUDIO)]
    body = b"WAVE" + fmt + b"".join(chunks if id3_first else chunks[::-1])
    told = mp3decoder.info(b"RIFF" + struct.pack("<I", len(body)) + body, pictures=True)
    assert told.tags["title"] == "With cover"
    assert [picture.data for picture in told.pictures] == [PICTURE, b"\xff\xd8\xff\xe0JFIF"]


def test_a_tag_cut_short_by_the_file_keeps_its_sound_frames_and_the_audio():
    cover = PICTURE * 1000
    tag = tb.id3v2(4, [tb.text_frame("TIT2", ["Cut"], tb.UTF_8), tb.picture_frame(3, "image/png", "", cover)])
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", mp3decoder.StreamWarning)
        told = mp3decoder.info(tag[:200] + AUDIO, pictures=True)
        samples, _ = mp3decoder.read(tag[:200] + AUDIO, dtype="int16")
    assert told.tags == {"title": "Cut", "frames": {"TIT2": ["Cut"]}} and told.pictures == ()
    assert told.frames == len(samples) == mp3decoder.info(AUDIO).frames
