"""What a source is: a path, a buffer read in place, or a binary file object."""
import io
import os
from typing import Any, NamedTuple

from ._decoder import ArgumentError


class Source(NamedTuple):
    kind: str        # "path", "memory", "file" (seekable) or "stream" (read once)
    value: Any       # the path as bytes, the buffer, or the file object
    name: str        # how error messages and warnings name it
    base: int = 0    # a file object's position at the open: the stream's start
    size: int = -1   # its bytes from there on; -1 unknown


def _file_name(file: Any) -> str:
    name = getattr(file, "name", None)
    return name if isinstance(name, str) else f"<{type(file).__name__}>"


def _seekable(file: Any) -> bool:
    if not (hasattr(file, "seek") and hasattr(file, "tell")):
        return False
    try:
        return bool(file.seekable()) if hasattr(file, "seekable") else True
    except (OSError, ValueError):
        return False


def _file_source(file: Any) -> Source:
    name = _file_name(file)
    if not _seekable(file):
        return Source("stream", file, name)
    base = file.tell()
    file.seek(0, io.SEEK_END)
    size = file.tell() - base
    file.seek(base)
    return Source("file", file, name, base, max(size, -1))


def classify(source: Any) -> Source:
    """The source's kind. bytes are always a stream's bytes, never a path."""
    if isinstance(source, (str, os.PathLike)):
        path = os.fspath(source)
        encoded = os.fsencode(path)
        if b"\0" in encoded:
            raise ArgumentError(f"a path with a null byte: {os.fsdecode(path)!r}")
        return Source("path", encoded, os.fsdecode(path))
    try:
        view = memoryview(source)
    except TypeError:
        view = None
    if view is not None:
        with view:
            if not view.contiguous:
                raise ArgumentError("a buffer that is not contiguous: pass bytes(view) or a contiguous view")
            return Source("memory", source, f"<{type(source).__name__} of {view.nbytes} bytes>")
    if hasattr(source, "readinto") or hasattr(source, "read"):
        return _file_source(source)
    raise ArgumentError(f"a source of type {type(source).__name__}: expected a path, bytes, bytearray, memoryview "
                        "or a binary file object")
