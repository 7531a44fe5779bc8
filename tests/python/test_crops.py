"""Crops, seeks, blocks and saved indexes give exactly the slices of the whole."""
import mmap
import random
import sys
from fractions import Fraction

import numpy as np
import pytest

import mp3decoder
from conftest import FIXTURES, SAMPLE, reference

STREAMS = ["mpeg1_44100_stereo_128.mp3", "mpeg2_22050_mono_80.mp3", "layer1_44100_stereo_416.mp1",
           "layer2_48000_stereo_free192_crc.mp2"]


def whole(path, dtype="int16"):
    samples, _ = mp3decoder.read(path, dtype=dtype)
    return samples


@pytest.mark.parametrize("name", STREAMS)
@pytest.mark.parametrize("dtype", ["int16", "float32"])
def test_crops_equal_slices_of_the_whole(name, dtype):
    path = FIXTURES / name
    full = whole(path, dtype)
    pick = random.Random(name)
    spans = [(0, 1), (0, len(full)), (len(full) - 1, len(full)), (len(full), len(full) + 10), (1151, 1153)]
    spans += sorted((pick.randrange(len(full)), pick.randrange(len(full))) for _ in range(3))
    for start, stop in spans:
        crop, _ = mp3decoder.read(path, start=start, stop=stop, dtype=dtype)
        assert np.array_equal(crop, full[start:stop]), (start, stop)
        counted, _ = mp3decoder.read(path, start=start, frames=max(0, stop - start), dtype=dtype)
        assert np.array_equal(counted, full[start:stop]), (start, stop)


@pytest.mark.parametrize("offset, duration", [(0.25, 0.5), (0.1, 0.01), (Fraction("0.7"), None), (1, 2)])
def test_seconds_select_the_converters_samples(offset, duration):
    path = FIXTURES / "mpeg1_44100_stereo_128.mp3"
    extra = ("--start", str(float(offset))) + (("--length", str(duration)) if duration is not None else ())
    crop, rate = mp3decoder.read(path, offset=offset, duration=duration, dtype="int16", gapless=False)
    assert crop.tobytes() == reference(path, "int16", 2, extra=extra).tobytes()


def test_seeks_forward_and_back_read_the_slices():
    full = whole(SAMPLE)
    pick = random.Random(7)
    with mp3decoder.open(SAMPLE, dtype="int16") as reader:
        for _ in range(12):
            at = pick.randrange(len(full))
            assert reader.seek(at) == at
            count = pick.randrange(1, 5000)
            assert np.array_equal(reader.read(count), full[at:at + count])
            assert reader.tell() == min(at + count, len(full))
        assert reader.seek(len(full) + 99) == len(full)
        assert reader.read().shape == (0, 2)


@pytest.mark.parametrize("overlap", [0, 100])
def test_blocks_cover_the_stream_with_their_overlap(overlap):
    full = whole(FIXTURES / "mpeg1_44100_stereo_128.mp3")
    with mp3decoder.open(FIXTURES / "mpeg1_44100_stereo_128.mp3", dtype="int16") as reader:
        reader.seek(10)
        blocks = list(reader.blocks(4096, overlap=overlap))
    assert all(len(block) == 4096 for block in blocks[:-1]) and 0 < len(blocks[-1]) <= 4096
    step = 4096 - overlap
    for i, block in enumerate(blocks):
        assert np.array_equal(block, full[10 + i * step:10 + i * step + 4096])
    assert 10 + (len(blocks) - 1) * step + len(blocks[-1]) == len(full)


def test_reading_into_an_array_fills_it_and_returns_the_part_filled():
    full = whole(FIXTURES / "mpeg1_44100_stereo_128.mp3")
    out = np.full((len(full) + 50, 2), 7, np.int16)
    with mp3decoder.open(FIXTURES / "mpeg1_44100_stereo_128.mp3", dtype="int16") as reader:
        first = reader.read(1000, out=out)
        assert first.base is out or first.base is out.base
        assert np.array_equal(first, full[:1000]) and np.all(out[1000:] == 7)
        rest = reader.read(out=out)
    assert np.array_equal(rest, full[1000:]) and len(rest) == len(full) - 1000
    for wrong in (np.zeros((10, 2), np.float32), np.zeros((10, 1), np.int16), np.zeros((2, 10), np.int16)[:, :2]):
        with mp3decoder.open(FIXTURES / "mpeg1_44100_stereo_128.mp3", dtype="int16") as reader:
            with pytest.raises(mp3decoder.ArgumentError):
                reader.read(out=wrong)


def test_a_saved_index_seeks_as_the_walk_does():
    full = whole(SAMPLE)
    with mp3decoder.open(SAMPLE) as reader:
        index = reader.save_index()
    assert isinstance(index, bytes) and len(index) > 232
    pick = random.Random(3)
    for _ in range(5):
        at = pick.randrange(len(full) - 44100)
        crop, _ = mp3decoder.read(SAMPLE, start=at, frames=44100, dtype="int16", index=index)
        assert np.array_equal(crop, full[at:at + 44100])
    with mp3decoder.open(SAMPLE, dtype="int16") as reader:
        reader.load_index(index)
        assert reader.frames == len(full)


@pytest.mark.parametrize("change", ["another stream", "other options", "damaged"])
def test_an_index_that_does_not_fit_is_refused(change):
    with mp3decoder.open(SAMPLE) as reader:
        index = bytearray(reader.save_index())
    source, gapless = SAMPLE, True
    if change == "another stream":
        source = FIXTURES / "mpeg1_44100_stereo_128.mp3"
    elif change == "other options":
        gapless = False
    else:
        index[len(index) // 2] ^= 0x40
    with mp3decoder.open(source, gapless=gapless) as reader:
        with pytest.raises(mp3decoder.SavedIndexError):
            reader.load_index(bytes(index))
        assert len(reader.read(10)) == 10   # the reader goes on as before


@pytest.mark.parametrize("dtype", ["int16", "float32", "float64"])
@pytest.mark.parametrize("channels", [1, 2])
def test_reads_into_small_page_memory_give_the_same_arrays(monkeypatch, dtype, channels):
    # Every read of known length takes the mapping that large arrays get.
    expected, _ = mp3decoder.read(SAMPLE, dtype=dtype, channels=channels)
    monkeypatch.setattr(mp3decoder._reader, "_SMALL_PAGES_FROM", 0)
    mapped, _ = mp3decoder.read(SAMPLE, dtype=dtype, channels=channels)
    owner = mapped
    while isinstance(owner, (np.ndarray, memoryview)):
        owner = owner.base if isinstance(owner, np.ndarray) else owner.obj
    assert isinstance(owner, mmap.mmap)
    assert mapped.flags.c_contiguous and mapped.flags.writeable
    assert mapped.shape == expected.shape and mapped.dtype == expected.dtype
    assert np.array_equal(mapped, expected)
    crop, _ = mp3decoder.read(SAMPLE, start=1000, stop=5000, dtype=dtype, channels=channels)
    assert np.array_equal(crop, expected[1000:5000])
    mapped[0] = 0   # the caller owns a writable array
    if sys.platform == "linux":
        assert mapping_flags(mapped.ctypes.data).endswith("p")   # private: shared memory faults dearer


def mapping_flags(address):
    """The permissions of the mapping that holds `address`, as /proc/self/maps gives them ("rw-p")."""
    with open("/proc/self/maps") as maps:
        for line in maps:
            span, flags = line.split()[:2]
            low, high = (int(end, 16) for end in span.split("-"))
            if low <= address < high:
                return flags
    raise AssertionError(f"no mapping holds {address:#x}")
