"""sample_rate= resamples in the reader: the converter's --rate samples, a
length by the rule round(n x rate / stream rate), crops that are slices of
the whole, and rates out of range refused."""
import numpy as np
import pytest

import mp3decoder
from conftest import FIXTURES, reference

STREAM = FIXTURES / "mpeg1_44100_stereo_128.mp3"


def test_the_converters_samples_at_the_rate():
    samples, rate = mp3decoder.read(STREAM, dtype="int16", sample_rate=16000, gapless=False)
    assert rate == 16000
    assert samples.tobytes() == reference(STREAM, "int16", 2, extra=("--rate", "16000")).tobytes()


def test_length_follows_the_rule_and_crops_are_slices():
    own = mp3decoder.info(STREAM).frames
    told = mp3decoder.info(STREAM, sample_rate=48000)
    assert told.sample_rate == 48000
    assert told.frames == (own * 48000 * 2 + 44100) // (2 * 44100)
    whole, _ = mp3decoder.read(STREAM, sample_rate=48000)
    assert len(whole) == told.frames
    crop, _ = mp3decoder.read(STREAM, sample_rate=48000, start=20000, stop=30000)
    assert np.array_equal(crop, whole[20000:30000])


@pytest.mark.parametrize("rate", [7999, 192001, 44100.0, True])
def test_rates_out_of_range_are_refused(rate):
    with pytest.raises(mp3decoder.ArgumentError):
        mp3decoder.read(STREAM, sample_rate=rate)
