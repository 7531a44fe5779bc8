"""loudness() and gain=: a 1 kHz sine of peak 0.1 in both channels measures
-20.0 LUFS (BS.1770: 10 log10(2 x 0.1^2 / 2), the K-weighting's 0.691 dB at
1 kHz cancelling its constant), a gain moves it by itself, and read(gain=)
gives the converter's --gain samples."""
import io
import math

import numpy as np
import pytest

import mp3decoder
from conftest import FIXTURES, SAMPLE, reference

TONE = FIXTURES / "tone_1000hz_-20dbfs.mp2"


def measured(source, **options):
    try:
        return mp3decoder.loudness(source, **options)
    except mp3decoder.Error as error:
        if "cannot measure loudness" in str(error):
            pytest.skip("this build of the package has no loudness meter (libebur128)")
        raise


@pytest.mark.parametrize("source", [TONE, str(TONE), TONE.read_bytes(), io.BytesIO(TONE.read_bytes())],
                         ids=["path", "str", "bytes", "file object"])
def test_the_tone_measures_minus_twenty(source):
    figures = measured(source)
    assert isinstance(figures, mp3decoder.Loudness)
    assert figures.integrated == pytest.approx(-20.0, abs=0.1)
    assert figures.true_peak == pytest.approx(-20.0, abs=0.1)
    assert 0.0 <= figures.range < 0.5


def test_options_change_what_is_measured():
    plain = measured(TONE)
    assert measured(TONE, gain=-6.5).integrated == pytest.approx(plain.integrated - 6.5, abs=0.02)
    # One channel is weighed once: 3.01 dB below the two.
    assert measured(TONE, channels=1).integrated == pytest.approx(plain.integrated - 10 * math.log10(2), abs=0.02)


def test_read_with_a_gain_gives_the_converters_samples():
    samples, _ = mp3decoder.read(SAMPLE, dtype="int16", gain=-4.5, gapless=False)
    assert samples.tobytes() == reference(SAMPLE, "int16", 2, extra=("--gain", "-4.5")).tobytes()
    plain, _ = mp3decoder.read(SAMPLE, gapless=False)
    gained, _ = mp3decoder.read(SAMPLE, gain=12, gapless=False)
    assert np.array_equal(gained, plain * np.float32(10 ** (12 / 20)))   # the factor in single precision
    with mp3decoder.open(SAMPLE, gain=3) as reader:
        reader.seek(1000)
        assert np.array_equal(reader.read(500), mp3decoder.read(SAMPLE, gain=3, start=1000, frames=500)[0])


@pytest.mark.parametrize("gain", [60.5, -61, float("nan"), "6", True])
def test_gains_out_of_range_are_refused(gain):
    with pytest.raises(mp3decoder.ArgumentError):
        mp3decoder.read(TONE, gain=gain)
    with pytest.raises(mp3decoder.ArgumentError):
        mp3decoder.loudness(TONE, gain=gain)
