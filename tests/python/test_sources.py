"""Every kind of source gives the same samples: paths, buffers read in place,
file objects that seek and file objects that are read once."""
import io
import mmap
import pathlib

import numpy as np
import pytest

import mp3decoder
from conftest import FIXTURES, SAMPLE

STREAM = FIXTURES / "layer2_44100_stereo_256_crc.mp2"


class ReadOnce:
    """A file object with read alone, as a pipe or a socket gives."""

    def __init__(self, data, chunk=None):
        self._data = io.BytesIO(data)
        self._chunk = chunk
        self.calls = 0

    def read(self, size=-1):
        self.calls += 1
        return self._data.read(size if self._chunk is None else min(size, self._chunk))


class ReadIntoOnce:
    """One with readinto and no seek, as a raw socket file gives."""

    def __init__(self, data):
        self._data = io.BytesIO(data)

    def readinto(self, buffer):
        return self._data.readinto(buffer)

    def seekable(self):
        return False


def whole():
    samples, rate = mp3decoder.read(STREAM, dtype="int16")
    return samples


SOURCES = {
    "str": lambda data, tmp: str(STREAM),
    "Path": lambda data, tmp: pathlib.Path(STREAM),
    "bytes": lambda data, tmp: data,
    "bytearray": lambda data, tmp: bytearray(data),
    "memoryview": lambda data, tmp: memoryview(data),
    "memoryview slice": lambda data, tmp: memoryview(b"junk" + data + b"tail")[4:-4],
    "numpy uint8": lambda data, tmp: np.frombuffer(data, np.uint8),
    "file": lambda data, tmp: open(STREAM, "rb"),
    "unbuffered file": lambda data, tmp: open(STREAM, "rb", buffering=0),
    "BytesIO": lambda data, tmp: io.BytesIO(data),
    "read once": lambda data, tmp: ReadOnce(data),
    "read once, short reads": lambda data, tmp: ReadOnce(data, chunk=1000),
    "readinto once": lambda data, tmp: ReadIntoOnce(data),
}


@pytest.mark.parametrize("kind", SOURCES)
def test_every_source_gives_the_same_samples(kind, tmp_path):
    source = SOURCES[kind](STREAM.read_bytes(), tmp_path)
    samples, rate = mp3decoder.read(source, dtype="int16")
    assert rate == 44100
    assert np.array_equal(samples, whole())


def test_a_mapped_file_is_read_in_place():
    with open(STREAM, "rb") as file, mmap.mmap(file.fileno(), 0, access=mmap.ACCESS_READ) as mapped:
        samples, _ = mp3decoder.read(mapped, dtype="int16")
    assert np.array_equal(samples, whole())


def test_a_file_object_is_read_from_where_it_stands():
    file = io.BytesIO(b"not audio, in front of the stream" + STREAM.read_bytes())
    file.seek(33)
    with mp3decoder.open(file, dtype="int16") as reader:
        assert reader.info.stream_bytes == STREAM.stat().st_size
        reader.seek(5000)
        middle = reader.read(3000)
        reader.seek(0)
        start = reader.read(100)
    assert np.array_equal(middle, whole()[5000:8000])
    assert np.array_equal(start, whole()[:100])


def test_a_buffer_is_held_in_place_until_the_close():
    data = bytearray(STREAM.read_bytes())
    reader = mp3decoder.open(data)
    with pytest.raises(BufferError):
        data.extend(b"more")   # a buffer read in place cannot move while the reader holds it
    reader.close()
    data.extend(b"more")


@pytest.mark.parametrize("source", [ReadOnce, ReadIntoOnce], ids=["read", "readinto"])
def test_a_file_read_once_cannot_seek_but_reads_through(source):
    reader = mp3decoder.open(source(STREAM.read_bytes()), dtype="int16")
    assert not reader.info.seekable
    assert not reader.info.exact           # an estimate until the end is read
    with pytest.raises(mp3decoder.NotSeekableError) as raised:
        reader.seek(10)
    assert isinstance(raised.value, mp3decoder.Error) and isinstance(raised.value, io.UnsupportedOperation)
    with pytest.raises(mp3decoder.NotSeekableError):
        reader.save_index()
    first = reader.read(1000)
    rest = reader.read()
    assert np.array_equal(np.concatenate((first, rest)), whole())
    assert reader.info.exact and reader.frames == len(whole())
    reader.close()


def test_a_file_read_once_without_an_estimate_grows_its_array_to_the_length():
    # The sample carries no tag, and a file read once has no size: the array grows as the stream goes.
    source = ReadOnce(SAMPLE.read_bytes())
    with mp3decoder.open(source, dtype="int16") as reader:
        assert reader.frames is None and not reader.info.exact
        samples = reader.read()
        assert samples.flags.owndata and samples.flags.c_contiguous
        assert reader.frames == len(samples) == 662400
    assert np.array_equal(samples, mp3decoder.read(SAMPLE, dtype="int16")[0])


def test_a_file_read_once_skips_to_a_start():
    samples, _ = mp3decoder.read(ReadOnce(STREAM.read_bytes()), start=7000, stop=9000, dtype="int16")
    assert np.array_equal(samples, whole()[7000:9000])


class FailingFile(io.RawIOBase):
    """Fails its read after `good` bytes, with OSError."""

    def __init__(self, data, good):
        self._data = data
        self._at = 0
        self._good = good

    def readable(self):
        return True

    def readinto(self, buffer):
        if self._at >= self._good:
            raise OSError("the disk went away")
        count = min(len(buffer), len(self._data) - self._at)
        buffer[:count] = self._data[self._at:self._at + count]
        self._at += count
        return count


def test_a_file_objects_exception_is_the_cause_of_the_input_error():
    with pytest.raises(mp3decoder.InputError) as raised:
        mp3decoder.read(FailingFile(SAMPLE.read_bytes(), good=100000))
    assert isinstance(raised.value, OSError) and isinstance(raised.value, mp3decoder.Error)
    assert "<FailingFile>" in str(raised.value)
    assert isinstance(raised.value.__cause__, OSError) and "the disk went away" in str(raised.value.__cause__)


class Interrupted(ReadOnce):
    def read(self, size=-1):
        raise KeyboardInterrupt


def test_an_interruption_in_a_file_object_passes_as_it_is():
    with pytest.raises(KeyboardInterrupt):
        mp3decoder.read(Interrupted(b""))


class Overlong(ReadOnce):
    def read(self, size=-1):
        return bytes(size + 1)


class NoneReader(ReadIntoOnce):
    def readinto(self, buffer):
        return None


@pytest.mark.parametrize("source", [Overlong(b""), NoneReader(b"")], ids=["more than asked", "None"])
def test_a_file_object_that_breaks_its_promise_is_an_input_error(source):
    with pytest.raises(mp3decoder.InputError):
        mp3decoder.read(source)
