"""Readers decode side by side in threads; one reader refuses a second call
while a call of another thread runs."""
import io
import threading
from concurrent.futures import ThreadPoolExecutor

import numpy as np
import pytest

import mp3decoder
from conftest import FIXTURES, fixture_names


def test_readers_in_threads_give_what_one_thread_does():
    names = [name for name in fixture_names() if name.endswith(".mp3")][:16]
    alone = [mp3decoder.read(FIXTURES / name, dtype="int16")[0] for name in names]
    sources = [FIXTURES / name for name in names] + [io.BytesIO((FIXTURES / name).read_bytes()) for name in names]
    with ThreadPoolExecutor(8) as pool:
        together = list(pool.map(lambda source: mp3decoder.read(source, dtype="int16")[0], sources))
    for expected, got in zip(alone + alone, together):
        assert np.array_equal(expected, got)


class HeldFile(io.RawIOBase):
    """Holds its first read until `release` is set."""

    def __init__(self, data):
        self._data = io.BytesIO(data)
        self.reading = threading.Event()
        self.release = threading.Event()

    def readable(self):
        return True

    def readinto(self, buffer):
        if not self.release.is_set():
            self.reading.set()
            self.release.wait(30)
        return self._data.readinto(buffer)


def test_a_reader_refuses_a_call_while_another_threads_call_runs():
    data = (FIXTURES / "mpeg1_44100_stereo_128.mp3").read_bytes()
    held = HeldFile(data)
    held.release.set()   # the open reads the first frame
    reader = mp3decoder.open(held, dtype="int16")
    held.release.clear()
    result = {}
    worker = threading.Thread(target=lambda: result.setdefault("samples", reader.read()))
    worker.start()
    assert held.reading.wait(30)
    with pytest.raises(mp3decoder.Error, match="in use"):
        reader.read(10)
    with pytest.raises(mp3decoder.Error, match="in use"):
        reader.close()
    held.release.set()
    worker.join(30)
    expected, _ = mp3decoder.read(data, dtype="int16")
    assert np.array_equal(result["samples"], expected)
    reader.close()
