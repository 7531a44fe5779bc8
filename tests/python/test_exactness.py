"""The package's samples are the converter's --raw output, byte for byte, in
every dtype, on every fixture and conformance stream; lengths agree."""
import numpy as np
import pytest

import mp3decoder
from conftest import (CONFORMANCE, FIXTURES, conformance_streams, every_stream, fixture_channels, fixture_names,
                      reference, skip_without_conformance)

# Some conformance streams are damaged on purpose; their problems are the C tests' concern.
pytestmark = pytest.mark.filterwarnings("ignore::mp3decoder.StreamWarning")

DTYPES = ["int16", "int32", "float32", "float64"]


def test_the_fixtures_are_there():
    names = fixture_names()
    assert len(names) >= 80, f"the manifest in {FIXTURES} lists {len(names)} fixtures"
    assert all((FIXTURES / name).is_file() for name in names)


def test_the_conformance_streams_are_compared_where_they_are():
    skip_without_conformance()
    assert len(conformance_streams()) >= 16, CONFORMANCE


@pytest.mark.parametrize("path", every_stream())
@pytest.mark.parametrize("gapless", [False, True], ids=["full", "gapless"])
def test_every_dtype_is_the_converters_output(path, gapless):
    for dtype in DTYPES:
        try:
            samples, rate = mp3decoder.read(path, dtype=dtype, gapless=gapless)
        except mp3decoder.NotMPEGError:
            # Only a stream the converter refuses too.
            assert reference(path, dtype, 1, gapless) is None
            continue
        expected = reference(path, dtype, samples.shape[1], gapless)
        assert expected is not None, f"the converter refused {path.name}"
        assert samples.dtype == np.dtype(dtype) and samples.flags.c_contiguous
        assert samples.shape == expected.shape, dtype
        assert samples.tobytes() == expected.tobytes(), dtype
        if path.parent == FIXTURES:
            assert samples.shape[1] == fixture_channels()[path.name]


@pytest.mark.parametrize("path", every_stream())
def test_info_frames_equal_what_is_read(path):
    for gapless in (False, True):
        try:
            told = mp3decoder.info(path, gapless=gapless)
        except mp3decoder.NotMPEGError:
            continue
        samples, rate = mp3decoder.read(path, dtype="int16", gapless=gapless)
        assert told.exact
        assert told.frames == len(samples)
        assert told.sample_rate == rate and told.channels == samples.shape[1]
        assert told.duration == pytest.approx(len(samples) / rate)


def test_gapless_reading_trims_what_the_lame_tag_declares(tagged_file):
    full, _ = mp3decoder.read(tagged_file, dtype="int16", gapless=False)
    trimmed, _ = mp3decoder.read(tagged_file, dtype="int16")
    assert len(full) == 40 * 1152
    assert len(trimmed) == 39 * 1152 - 576 - 1000
    assert trimmed.tobytes() == reference(tagged_file, "int16", 2, gapless=True).tobytes()
    # The Info frame decodes to silence, then the delay (and the decoder's own 529 samples) is dropped.
    assert np.array_equal(trimmed, full[1152 + 576 + 529:][:len(trimmed)])
    told = mp3decoder.info(tagged_file)
    assert (told.frames, told.encoder_delay, told.encoder_padding) == (len(trimmed), 576, 1000)


@pytest.mark.parametrize("dtype", DTYPES)
def test_one_channel_of_two_is_their_mean_and_two_of_one_a_copy(dtype):
    stereo = FIXTURES / "mpeg1_44100_stereo_128.mp3"
    mono = FIXTURES / "mpeg1_44100_mono_128.mp3"
    both, _ = mp3decoder.read(stereo, dtype=dtype)
    mean, _ = mp3decoder.read(stereo, dtype=dtype, channels=1)
    if dtype.startswith("int"):
        expected = (both[:, 0].astype(np.int64) + both[:, 1]) >> 1
    else:
        # In single precision, as the reader averages float samples.
        expected = (both[:, 0].astype(np.float32) + both[:, 1].astype(np.float32)) * np.float32(0.5)
    assert mean.shape == (len(both), 1)
    assert np.array_equal(mean[:, 0], expected.astype(dtype))
    single, _ = mp3decoder.read(mono, dtype=dtype)
    doubled, _ = mp3decoder.read(mono, dtype=dtype, channels=2)
    assert np.array_equal(doubled, np.repeat(single, 2, axis=1))


def test_always_2d_false_gives_one_dimension_for_one_channel():
    mono = FIXTURES / "mpeg1_44100_mono_128.mp3"
    flat, _ = mp3decoder.read(mono, always_2d=False)
    square, _ = mp3decoder.read(mono)
    assert flat.shape == (len(square),) and np.array_equal(flat, square[:, 0])
    stereo, _ = mp3decoder.read(FIXTURES / "mpeg1_44100_stereo_128.mp3", always_2d=False)
    assert stereo.ndim == 2


def test_the_float_samples_are_the_16_bit_scale_over_32768():
    path = FIXTURES / "mpeg1_44100_stereo_128.mp3"
    floats, _ = mp3decoder.read(path)
    shorts, _ = mp3decoder.read(path, dtype="int16")
    assert floats.dtype == np.float32
    assert np.max(np.abs(floats * 32768 - shorts)) <= 0.5 + 1e-3
