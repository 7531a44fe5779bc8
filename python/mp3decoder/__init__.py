"""MPEG audio (Layers I, II and III of MPEG-1, MPEG-2 and MPEG-2.5) to numpy
arrays, with the mp3towav project's decoder: exact (the converter's bytes),
gapless, with exact lengths and sample-accurate seeking, decoding without
the GIL.

    samples, rate = mp3decoder.read("song.mp3")              # float32, (frames, channels)
    samples, rate = mp3decoder.read("song.mp3", offset=90, duration=5, dtype="int16")
    with mp3decoder.open("song.mp3") as reader:
        reader.seek(44100)
        block = reader.read(4096)

See docs/python.md of the project.
"""
from ._decoder import (ArgumentError, ClosedError, Error, InputError, NotMPEGError, NotSeekableError,
                       SavedIndexError, library_version)
from ._reader import Diagnostic, Info, Loudness, Picture, Reader, StreamWarning, info, loudness, open, read

__version__ = library_version

__all__ = ["read", "info", "open", "loudness", "Reader", "Info", "Loudness", "Picture", "Diagnostic", "StreamWarning",
           "Error", "NotMPEGError", "InputError", "NotSeekableError", "ArgumentError", "SavedIndexError", "ClosedError"]
