"""Tags built byte by byte for the tests: ID3v2 (versions 2.3 and 2.4) with
text frames and pictures, APEv2 and ID3v1."""
import runpy
import struct
from pathlib import Path
from typing import Iterable, Sequence

ISO_8859_1, UTF_16, UTF_16BE, UTF_8 = 0, 1, 2, 3


def _seed_writer():
    """The fuzz seeds' tag writer, whose encodings and unsynchronisation these tags share."""
    path = Path(__file__).resolve().parents[2] / "fuzz" / "tag_seeds.py"
    return runpy.run_path(str(path))


_SEEDS = _seed_writer()
syncsafe = _SEEDS["synchsafe"]
unsynchronised = _SEEDS["unsynchronise"]


def encoded(text: str, encoding: int, terminated: bool = False) -> bytes:
    """The text in an ID3v2 encoding; UTF-16 with a little-endian byte order mark, as most writers put it."""
    return _SEEDS["text"](text, encoding) + _SEEDS["end"](encoding) * terminated


def text_frame(identifier: str, values: Sequence[str], encoding: int) -> tuple:
    separated = (encoded(value, encoding, i + 1 < len(values)) for i, value in enumerate(values))
    return identifier, bytes([encoding]) + b"".join(separated)


def user_frame(identifier: str, description: str, value: str, encoding: int) -> tuple:
    """A TXXX frame; a COMM frame (which puts a language in front of the description) by identifier "COMM"."""
    language = b"eng" if identifier == "COMM" else b""
    return identifier, bytes([encoding]) + language + encoded(description, encoding, True) + encoded(value, encoding)


def picture_frame(kind: int, mime: str, description: str, data: bytes, encoding: int = ISO_8859_1) -> tuple:
    header = bytes([encoding]) + mime.encode() + b"\0" + bytes([kind])
    return "APIC", header + encoded(description, encoding, True) + data


def id3v2(version: int, frames: Iterable[tuple], unsynchronise: bool = False) -> bytes:
    """An ID3v2.3 or 2.4 tag of (identifier, body) frames; with `unsynchronise` the whole tag is (version 2.3)."""
    def size(value: int) -> bytes:
        return syncsafe(value) if version == 4 else struct.pack(">I", value)
    body = b"".join(identifier.encode() + size(len(data)) + b"\0\0" + data for identifier, data in frames)
    if unsynchronise:
        body = unsynchronised(body)
    return b"ID3" + bytes([version, 0, 0x80 if unsynchronise else 0]) + syncsafe(len(body)) + body


def ape(items: Sequence[tuple]) -> bytes:
    """An APEv2 tag of (key, text) items with its footer alone."""
    body = b"".join(struct.pack("<II", len(value.encode()), 0) + key.encode() + b"\0" + value.encode()
                    for key, value in items)
    return body + b"APETAGEX" + struct.pack("<IIII", 2000, len(body) + 32, len(items), 0) + bytes(8)


def id3v1(title: str = "", artist: str = "", album: str = "", year: str = "", comment: str = "", track: int = 0,
          genre: int = 255) -> bytes:
    """An ID3v1 tag; with a track number, version 1.1 (the comment's last two bytes 0 and the track)."""
    def field(text: str, width: int) -> bytes:
        return text.encode("latin-1")[:width].ljust(width, b"\0")
    notes = field(comment, 28) + b"\0" + bytes([track]) if track else field(comment, 30)
    return b"TAG" + field(title, 30) + field(artist, 30) + field(album, 30) + field(year, 4) + notes + bytes([genre])
