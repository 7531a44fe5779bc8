"""Failures raise exceptions under mp3decoder.Error naming the source; the
stream's recoverable problems are diagnostics and one warning per call."""
import warnings

import numpy as np
import pytest

import mp3decoder
from conftest import FIXTURES, SAMPLE

STREAM = FIXTURES / "mpeg1_44100_stereo_128.mp3"


@pytest.mark.parametrize("source, error, named", [
    (FIXTURES / "no such file.mp3", mp3decoder.InputError, "no such file.mp3"),
    (FIXTURES, mp3decoder.InputError, str(FIXTURES)),
    (b"RIFF, not MPEG audio" * 100, mp3decoder.NotMPEGError, "<bytes of 2000 bytes>"),
    (b"", mp3decoder.NotMPEGError, "<bytes of 0 bytes>"),
    (42, mp3decoder.ArgumentError, "int"),
    (f"{STREAM}\0.txt", mp3decoder.ArgumentError, "null byte"),
], ids=["missing", "a folder", "not MPEG", "empty", "no source", "a null byte in the path"])
def test_a_source_that_fails_raises_naming_it(source, error, named):
    with pytest.raises(error) as raised:
        mp3decoder.read(source)
    assert isinstance(raised.value, mp3decoder.Error)
    assert named in str(raised.value)


def test_the_error_classes_are_also_the_builtin_ones():
    assert issubclass(mp3decoder.InputError, OSError)
    for name in ("NotMPEGError", "ArgumentError", "SavedIndexError", "ClosedError"):
        assert issubclass(getattr(mp3decoder, name), (mp3decoder.Error, ValueError))
        assert getattr(mp3decoder, name).__module__ == "mp3decoder"


@pytest.mark.parametrize("arguments", [
    {"dtype": "int8"}, {"dtype": ">i2"}, {"channels": 3}, {"channels": 0}, {"start": -1}, {"stop": -5},
    {"frames": 1.5}, {"stop": 10, "frames": 10}, {"offset": 1, "start": 5}, {"offset": -0.5},
    {"duration": float("nan")}, {"offset": "soon"},
], ids=str)
def test_a_bad_argument_is_an_argument_error(arguments):
    with pytest.raises(mp3decoder.ArgumentError):
        mp3decoder.read(STREAM, **arguments)


def test_a_reader_used_after_close_raises_closed_error():
    reader = mp3decoder.open(STREAM)
    reader.close()
    reader.close()
    assert reader.closed
    for call in (reader.read, reader.tell, reader.save_index, lambda: reader.seek(0), lambda: reader.info,
                 lambda: reader.channels, lambda: reader.load_index(b"x"), lambda: list(reader.blocks(10))):
        with pytest.raises(mp3decoder.ClosedError, match="closed"):
            call()


def test_a_context_closes_the_reader():
    with mp3decoder.open(STREAM) as reader:
        reader.read(10)
    assert reader.closed


def test_a_damaged_stream_reads_with_diagnostics_and_one_warning_per_call(damaged_file):
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        samples, _ = mp3decoder.read(damaged_file, dtype="int16")
    assert len(caught) == 1
    warning = caught[0]
    assert warning.category is mp3decoder.StreamWarning and warning.filename == __file__
    assert str(damaged_file) in str(warning.message)
    records = warning.message.diagnostics
    assert len(records) >= 2 and all(isinstance(record, mp3decoder.Diagnostic) for record in records)
    assert {record.frame for record in records} >= {10, 11}
    assert all(record.byte > 0 and not record.text.endswith("\n") for record in records)
    assert len(samples) == mp3decoder.info(damaged_file).frames


def test_a_readers_diagnostics_gather_what_each_call_met(damaged_file):
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        with mp3decoder.open(damaged_file) as reader:
            reader.read(1152 * 5)           # in front of the damage: no problem yet
            assert reader.diagnostics == [] and caught == []
            reader.read()
            assert len(caught) == 1 and reader.diagnostics == caught[0].message.diagnostics
            reader.seek(0)
            reader.read()                   # the problems once more, as a read from the start meets them
            assert len(caught) == 2 and len(reader.diagnostics) == 2 * len(caught[0].message.diagnostics)


def test_the_warning_can_be_silenced(damaged_file):
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        warnings.simplefilter("ignore", mp3decoder.StreamWarning)
        samples, _ = mp3decoder.read(damaged_file)
    assert len(samples) > 0


def test_an_intact_stream_warns_of_nothing():
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        samples, _ = mp3decoder.read(SAMPLE)
    assert samples.shape == (662400, 2)


def test_random_bytes_in_front_of_nothing_never_crash():
    noise = np.random.default_rng(5).integers(0, 256, 200000, dtype=np.uint8).tobytes()
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", mp3decoder.StreamWarning)
        try:
            samples, _ = mp3decoder.read(noise)
        except mp3decoder.NotMPEGError:
            return
    assert samples.ndim == 2
