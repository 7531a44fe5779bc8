#!/usr/bin/env python3
"""Writes seeds for the tags fuzz target, and tagged seeds for the decode target.

    fuzz/tag_seeds.py TARGET SEED_DIR STREAM...

Each seed is a stream's first kilobytes between tags: ID3v2.2, 2.3 and 2.4
(unsynchronised, with an extended header and a footer, a picture, an
iTunes gapless comment, text in every encoding), an APEv2 tag and ID3v1.1.
The tags target reads two bytes in front (the head and tail sizes, 255:
all); the decode target one piece-size prefix.
"""
import os
import struct
import sys


def synchsafe(n):
    return bytes([(n >> 21) & 0x7F, (n >> 14) & 0x7F, (n >> 7) & 0x7F, n & 0x7F])


def unsynchronise(data):
    out = bytearray()
    for i, b in enumerate(data):
        out.append(b)
        if b == 0xFF and (i + 1 == len(data) or data[i + 1] >= 0xE0 or data[i + 1] == 0):
            out.append(0)
    return bytes(out)


def text(value, encoding):
    if encoding == 0:
        return value.encode("latin-1")
    if encoding == 1:
        return b"\xff\xfe" + value.encode("utf-16-le")
    if encoding == 2:
        return value.encode("utf-16-be")
    return value.encode("utf-8")


def end(encoding):
    return b"\x00\x00" if encoding in (1, 2) else b"\x00"


def frames(version):
    t = lambda ident, value, enc: (ident, bytes([enc]) + text(value, enc))
    if version == 2:
        return [t("TT2", "Seed \u00e9", 0), t("TP1", "Seed \u65e5", 1),
                ("PIC", b"\x00JPG\x03cover\x00" + b"\xff\xd8\xff\xe0" * 8)]
    smpb = " 00000000 00000451 00000653 0000000000009EE0 00000000 00000000"
    return [t("TIT2", "Seed title", 3 if version == 4 else 0), t("TPE1", "Seed \U0001d11e", 2 if version == 4 else 1),
            t("TCON", "(17)", 0),
            ("COMM", b"\x00eng" + b"iTunSMPB\x00" + smpb.encode()),
            ("TXXX", b"\x01" + text("MOOD", 1) + end(1) + text("calm", 1)),
            ("APIC", b"\x00image/png\x00\x03" + b"front\x00" + b"\x89PNG\xff\xff\x00" * 6)]


def id3v2(version, unsynchronised=False, extended=False, footer=False):
    content = bytearray()
    if extended:
        content += b"\x00\x00\x00\x06\x00\x00\x00\x00\x00\x00" if version == 3 else b"\x00\x00\x00\x06\x01\x00"
    for ident, body in frames(version):
        if version == 4 and unsynchronised:
            body = unsynchronise(body)
        if version == 2:
            content += ident.encode() + struct.pack(">I", len(body))[1:] + body
        else:
            size = synchsafe(len(body)) if version == 4 else struct.pack(">I", len(body))
            content += ident.encode() + size + (b"\x00\x02" if version == 4 and unsynchronised else b"\x00\x00") + body
    content += bytes(16)
    if unsynchronised and version < 4:
        content = unsynchronise(bytes(content))
    flags = (0x80 if unsynchronised else 0) | (0x40 if extended else 0) | (0x10 if footer else 0)
    tag = b"ID3" + bytes([version, 0, flags]) + synchsafe(len(content)) + bytes(content)
    if footer:
        tag += b"3DI" + bytes([version, 0, flags]) + synchsafe(len(content))
    return tag


def apev2():
    items = b"".join(struct.pack("<II", len(v), 0) + k + b"\x00" + v
                     for k, v in [(b"Title", b"APE title"), (b"Artist", b"APE artist"), (b"Track", b"3/9")])
    size = len(items) + 32
    header = lambda flags: b"APETAGEX" + struct.pack("<IIII", 2000, size, 3, flags) + bytes(8)
    return header(0xA0000000) + items + header(0x80000000)


def id3v1():
    field = lambda value, width: value.encode("latin-1")[:width].ljust(width, b"\x00")
    return b"TAG" + field("v1 title", 30) + field("v1 artist", 30) + field("v1 album", 30) + b"1999" + \
        field("v1 comment", 28) + b"\x00\x05\x11"


TAGS = [id3v2(2), id3v2(2, unsynchronised=True), id3v2(3), id3v2(3, unsynchronised=True, extended=True),
        id3v2(4, extended=True, footer=True), id3v2(4, unsynchronised=True)]


def main():
    target, seed_dir, streams = sys.argv[1], sys.argv[2], sys.argv[3:]
    for s, path in enumerate(streams):
        with open(path, "rb") as stream:
            audio = stream.read(2048 if target == "tags" else 1024)
        for t, tag in enumerate(TAGS):
            body = tag + audio + (apev2() + id3v1() if t % 2 == 0 else id3v1())
            prefix = bytes([255, 255]) if target == "tags" else b"\x00\xff"
            with open(os.path.join(seed_dir, f"{os.path.basename(path)}-tags{t}"), "wb") as seed:
                seed.write(prefix + body)
        if target == "tags":
            with open(os.path.join(seed_dir, f"{os.path.basename(path)}-cut"), "wb") as seed:
                seed.write(bytes([40, 60]) + TAGS[s % len(TAGS)] + audio + apev2() + id3v1())


if __name__ == "__main__":
    main()
