"""What the Python package's tests share: the converter of the CMake build,
whose --raw output is the reference, the fixtures that build encodes, the
conformance streams where they are, and streams made from those."""
import functools
import os
import subprocess
from pathlib import Path

import numpy as np
import pytest

REPOSITORY = Path(__file__).resolve().parents[2]
BUILD = REPOSITORY / "build" / "release"
CONVERTER = Path(os.environ.get("MP3TOWAV", BUILD / "mp3towav"))
FIXTURES = Path(os.environ.get("MP3_FIXTURE_DIR", BUILD / "fixtures"))
# Where the C++ tests find them too: beside the repository, never copied into it.
CONFORMANCE = REPOSITORY.parent / "shared" / "conformance"
SAMPLE = REPOSITORY / "sounds" / "music.mp3"

# The converter's flags for each dtype's samples; float64 is float32 widened.
FORMAT_FLAGS = {"int16": [], "int32": ["-b", "32"], "float32": ["--float"], "float64": ["--float"]}
RAW_TYPES = {"int16": "<i2", "int32": "<i4", "float32": "<f4", "float64": "<f4"}


def fixture_names():
    manifest = FIXTURES / "manifest.tsv"
    if not manifest.is_file():
        return []
    lines = manifest.read_text().splitlines()[1:]
    return [line.split("\t")[0] for line in lines if line]


def fixture_channels():
    lines = (FIXTURES / "manifest.tsv").read_text().splitlines()[1:]
    return {fields[0]: int(fields[3]) for fields in (line.split("\t") for line in lines if line)}


def conformance_streams():
    return sorted(CONFORMANCE.glob("*.bit")) if CONFORMANCE.is_dir() else []


def every_stream():
    """Every fixture and conformance stream, as pytest parameters."""
    streams = [pytest.param(FIXTURES / name, id=name) for name in fixture_names()]
    streams += [pytest.param(path, id=path.name) for path in conformance_streams()]
    return streams


def skip_without_conformance():
    if not conformance_streams():
        pytest.skip(f"the conformance streams are not at {CONFORMANCE}: their comparison is skipped")


@functools.lru_cache(maxsize=None)
def converter_output(path, flags=()):
    """The converter's raw output of `path` (bytes), or None where it converts nothing and fails."""
    if not CONVERTER.is_file():
        pytest.fail(f"no converter at {CONVERTER}: build the project first (cmake --build build/release)")
    done = subprocess.run([str(CONVERTER), "-q", "-f", "--raw", *flags, str(path), "-"], capture_output=True)
    if done.returncode != 0:
        return None
    return done.stdout


def reference(path, dtype, channels, gapless=False, extra=()):
    """The converter's samples of `path` as the package's dtype would hold them, shape (frames, channels)."""
    flags = tuple(FORMAT_FLAGS[dtype]) + (("--gapless",) if gapless else ()) + tuple(extra)
    raw = converter_output(str(path), flags)
    if raw is None:
        return None
    return np.frombuffer(raw, RAW_TYPES[dtype]).astype(dtype).reshape(-1, channels)


def _lame_tag_crc(data):
    """CRC-16 with the polynomial 0x8005, bits reversed, as the LAME tag carries it."""
    crc = 0
    for byte in data:
        crc ^= byte
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return crc


def tagged_stream(delay=576, padding=1000):
    """mpeg1_44100_stereo_128.mp3 (39 frames) behind an Info frame whose LAME
    tag declares the encoder's delay and padding: what gapless decoding trims."""
    audio = (FIXTURES / "mpeg1_44100_stereo_128.mp3").read_bytes()
    frame = bytearray(417)                              # 128 kbit/s at 44.1 kHz, no padding slot
    frame[0:4] = bytes([audio[0], audio[1], audio[2] & ~0x02, audio[3]])
    tag = 4 + 32                                        # behind MPEG-1 two-channel side information
    fields = b"Info" + (15).to_bytes(4, "big") + (39).to_bytes(4, "big") + (len(audio) + 417).to_bytes(4, "big")
    fields += bytes(i * 256 // 100 for i in range(100)) + (57).to_bytes(4, "big")
    frame[tag:tag + len(fields)] = fields
    lame = tag + len(fields)
    frame[lame:lame + 9] = b"LAME3.100"
    frame[lame + 21:lame + 24] = (delay << 12 | padding).to_bytes(3, "big")
    frame[lame + 34:lame + 36] = _lame_tag_crc(frame[:lame + 34]).to_bytes(2, "big")
    return bytes(frame) + audio


def damaged_stream():
    """mpeg1_44100_stereo_128.mp3 with frames 10 to 12 overwritten by bytes that start no frame."""
    audio = bytearray((FIXTURES / "mpeg1_44100_stereo_128.mp3").read_bytes())
    audio[418 * 10:418 * 12] = bytes(418 * 2)
    return bytes(audio)


@pytest.fixture(scope="session")
def tagged_file(tmp_path_factory):
    path = tmp_path_factory.mktemp("streams") / "tagged.mp3"
    path.write_bytes(tagged_stream())
    return path


@pytest.fixture(scope="session")
def damaged_file(tmp_path_factory):
    path = tmp_path_factory.mktemp("streams") / "damaged.mp3"
    path.write_bytes(damaged_stream())
    return path
