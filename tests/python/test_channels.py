"""channels= and dual=: a mono read of a dual-channel stream takes the chosen
programme of the two-channel read, or their mean as the converter's --mono
does; and a join of streams at two rates reads as the converter converts it."""
import numpy as np
import pytest

import mp3decoder
from conftest import FIXTURES, reference

DUAL = FIXTURES / "layer2_22050_dual_64.mp2"


def test_a_mono_read_takes_the_chosen_programme():
    both, _ = mp3decoder.read(DUAL, dtype="int16", channels=2)
    assert not np.array_equal(both[:, 0], both[:, 1]), "the fixture's programmes must differ"
    first, _ = mp3decoder.read(DUAL, dtype="int16", channels=1, dual="first", always_2d=False)
    second, _ = mp3decoder.read(DUAL, dtype="int16", channels=1, dual="second", always_2d=False)
    mix, _ = mp3decoder.read(DUAL, dtype="int16", channels=1, always_2d=False)
    assert np.array_equal(first, both[:, 0])
    assert np.array_equal(second, both[:, 1])
    assert mix.tobytes() == reference(DUAL, "int16", 1, extra=("--mono",)).tobytes()
    assert np.array_equal(mix, (both[:, 0].astype(np.int32) + both[:, 1]) >> 1)


@pytest.mark.parametrize("dual", ["first", "second", "mix"])
def test_open_and_info_take_the_choice_as_the_converter_does(dual):
    expected = reference(DUAL, "float32", 1, extra=("--mono", "--dual", dual))
    with mp3decoder.open(DUAL, channels=1, dual=dual) as reader:
        assert np.array_equal(reader.read(), expected)
    told = mp3decoder.info(DUAL, channels=1, dual=dual)
    assert told.channels == 1 and told.frames == len(expected)


@pytest.mark.parametrize("dual", ["left", "", None, 1])
def test_unknown_choices_are_refused(dual):
    with pytest.raises(mp3decoder.ArgumentError):
        mp3decoder.read(DUAL, channels=1, dual=dual)


@pytest.mark.parametrize("flags", [(), ("--mono",), ("--rate", "16000", "--mono")], ids=["as joined", "mono", "16k mono"])
def test_a_join_of_two_rates_reads_as_the_converter_converts_it(tmp_path, flags):
    joined = tmp_path / "joined.mp3"
    joined.write_bytes((FIXTURES / "mpeg1_44100_stereo_128.mp3").read_bytes() +
                       (FIXTURES / "mpeg1_48000_stereo_128.mp3").read_bytes())
    parts = sum(mp3decoder.info(FIXTURES / name).frames for name in ("mpeg1_44100_stereo_128.mp3",
                                                                     "mpeg1_48000_stereo_128.mp3"))
    if mp3decoder.info(joined).frames == parts:
        pytest.skip("this build has no resampler: a join is read as it is")
    channels = 1 if "--mono" in flags else None
    rate = int(flags[1]) if "--rate" in flags else None
    with pytest.warns(mp3decoder.StreamWarning, match="48000 Hz"):
        samples, got_rate = mp3decoder.read(joined, dtype="int16", channels=channels, sample_rate=rate)
    assert got_rate == (rate or 44100)
    assert samples.tobytes() == reference(joined, "int16", channels or 2, extra=flags).tobytes()
