"""sample_rate= resamples in the reader: the converter's --rate samples, a
length by the rule round(n x rate / stream rate), crops that are slices of
the whole, rates out of range refused, and Reader.clipped counting the
samples clipped to int16."""
import numpy as np
import pytest

import mp3decoder
from conftest import CONFORMANCE, FIXTURES, reference, skip_without_conformance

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


@pytest.mark.filterwarnings("ignore::mp3decoder.StreamWarning")   # the stream's leading bytes
@pytest.mark.parametrize("rate", [None, 16000], ids=["own rate", "16 kHz"])
def test_clipped_samples_are_counted(rate):
    skip_without_conformance()
    loud = CONFORMANCE / "l3-sin1k0db.bit"     # a 0 dB sine: its peaks pass full scale
    with mp3decoder.open(loud, dtype="float32", sample_rate=rate, gapless=False) as reader:
        scaled = reader.read().astype(np.float64) * 32768.0
        assert reader.clipped == 0
    if rate is None:   # the decoder's rule: a sum above 32767 or below -32768
        expected = np.count_nonzero((scaled > 32767.0) | (scaled < -32768.0))
    else:              # the reader's: rounded half away from zero beyond the range
        rounded = np.sign(scaled) * np.floor(np.abs(scaled) + 0.5)
        expected = np.count_nonzero((rounded > 32767.0) | (rounded < -32768.0))
    assert expected > 0
    with mp3decoder.open(loud, dtype="int16", sample_rate=rate, gapless=False) as reader:
        reader.read()
        assert reader.clipped == expected
