"""The Reader over the C reader, and read(), info() and open() built on it."""
import builtins
import math
import mmap
import operator
import warnings
from dataclasses import dataclass, field
from fractions import Fraction
from typing import Any, Dict, Iterator, List, NamedTuple, Optional, Tuple

import numpy as np

from . import _decoder
from ._decoder import ArgumentError, NotSeekableError
from ._sources import Source, classify

_DTYPES = {np.dtype(np.int16): "int16", np.dtype(np.int32): "int32", np.dtype(np.float32): "float32",
           np.dtype(np.float64): "float64"}

# A stream whose length is not known ahead (read once, without a tag) is
# read into an array of this many frames, doubled as it needs more.
_FIRST_CAPACITY = 1 << 16


class Diagnostic(NamedTuple):
    """A problem of the stream: a stable code (the library's MP3_DIAG_ codes),
    the 1-based frame and the byte offset it concerns, and a line of text."""
    code: int
    frame: int
    byte: int
    text: str


class StreamWarning(UserWarning):
    """Issued once per call that met problems in the stream; `diagnostics`
    holds that call's Diagnostic records. Silence it with
    warnings.simplefilter("ignore", mp3decoder.StreamWarning)."""
    diagnostics: List[Diagnostic]


class Picture(NamedTuple):
    """An attached picture of the ID3v2 tag. `size` counts its bytes as they
    lie in the file (more than len(data) where they are unsynchronised);
    `data` holds them, decoded, only from info(source, pictures=True)."""
    type: int                   # the ID3v2 picture type: 3 front cover, 4 back cover, 0 other, ...
    mime: str                   # "image/jpeg", "image/png", ...
    description: str
    size: int
    data: Optional[bytes] = None


class Loudness(NamedTuple):
    """The loudness of a stream after EBU R 128 (ITU-R BS.1770), as
    libebur128 measures it: integrated loudness in LUFS (-inf where nothing
    lies above the -70 LUFS gate), loudness range in LU, and the largest
    true peak of any channel in dBTP (-inf for digital silence)."""
    integrated: float
    range: float
    true_peak: float


@dataclass(frozen=True)
class Info:
    """A stream as the reader outputs it. `frames` counts samples per channel
    from the start to the end; exact from the frame headers of a seekable
    input, an estimate (exact False, None when nothing tells) for one read
    once until its end is read."""
    sample_rate: int
    channels: int
    frames: Optional[int]
    duration: Optional[float]   # seconds: frames / sample_rate
    exact: bool
    layer: int                  # 1, 2 or 3, of the first frame
    version: str                # MPEG version of the first frame: "1", "2" or "2.5"
    mode: str                   # "stereo", "joint stereo", "dual channel" or "mono", of the first frame
    bitrate: int                # kbit/s: the first frame's, or the average where it varies
    vbr: bool                   # frames of different bitrates were found
    encoder_delay: int          # from a LAME tag; 0 without one
    encoder_padding: int
    seekable: bool
    stream_bytes: Optional[int]
    # The file's tags merged (ID3v2 over APE over ID3v1): the common fields a
    # tag gives ("title", "artist", "album", "album_artist", "track", "disc",
    # "date", "genre", "comment", "composer") and "frames": every text frame
    # or APE item, {id: [values]}; {} without tags.
    tags: Dict[str, Any] = field(default_factory=dict, hash=False)
    pictures: Tuple[Picture, ...] = ()


def _frame_key(identifier: str, description: str) -> str:
    """TXXX and COMM frames are told apart by their description: "TXXX:description"."""
    return f"{identifier}:{description}" if description else identifier


def _tags_of(told: dict) -> Dict[str, Any]:
    if not told["fields"] and not told["texts"]:
        return {}
    frames: Dict[str, List[str]] = {}
    for identifier, description, value in told["texts"]:
        frames.setdefault(_frame_key(identifier, description), []).append(value)
    return {**told["fields"], "frames": frames}


def _info_of(told: dict, tags: dict, pictures: Tuple[Picture, ...] = ()) -> Info:
    frames = told["frames"] if told["frames"] >= 0 else None
    duration = frames / told["sample_rate"] if frames is not None else None
    stream_bytes = told["stream_bytes"] if told["stream_bytes"] >= 0 else None
    return Info(told["sample_rate"], told["channels"], frames, duration, told["exact"], told["layer"], told["version"],
                told["mode"], told["bitrate"], told["vbr"], told["encoder_delay"], told["encoder_padding"],
                told["seekable"], stream_bytes, _tags_of(tags), pictures)


def _described_pictures(tags: dict) -> Tuple[Picture, ...]:
    return tuple(Picture(kind, mime, description, size) for kind, mime, description, _, size, _ in tags["pictures"])


def _file_bytes(source: Source, offset: int, size: int) -> bytes:
    """`size` bytes of the source from `offset` (from its start), fewer where it ends first."""
    if source.kind == "memory":
        with memoryview(source.value) as view:
            return bytes(view.cast("B")[offset:offset + size])
    if source.kind == "path":
        with builtins.open(source.value, "rb") as file:
            file.seek(offset)
            return file.read(size)
    source.value.seek(source.base + offset)
    return source.value.read(size)


def _loaded_pictures(source: Source, tags: dict) -> Tuple[Picture, ...]:
    """The pictures with their bytes; an input read once has no tags, so none."""
    pictures = []
    for kind, mime, description, offset, size, unsynchronised in tags["pictures"]:
        data = _file_bytes(source, offset, size)
        pictures.append(Picture(kind, mime, description, size,
                                data.replace(b"\xff\x00", b"\xff") if unsynchronised else data))
    if source.kind == "file":
        source.value.seek(source.base)
    return tuple(pictures)


def _count(value: Any, what: str) -> int:
    try:
        count = operator.index(value)
    except TypeError:
        raise ArgumentError(f"{what} must be an integer, not {type(value).__name__}") from None
    if count < 0:
        raise ArgumentError(f"{what} must not be negative: {count}")
    return count


# From this size on, the array of a read of known length lies in memory
# of its own (see _output_array).
_SMALL_PAGES_FROM = 64 << 20
# madvise's MADV_POPULATE_WRITE (Linux 5.14), which the mmap module does not name.
_POPULATE_WRITE = 23


def _output_array(shape: Tuple[int, ...], dtype: np.dtype) -> np.ndarray:
    """An empty array for a read of known length. numpy asks for huge pages
    for a large array, and a kernel that compacts memory to find them takes
    longer to fault the pages in than the decoding takes to fill them; a
    large array therefore lies in a private anonymous mapping of small pages,
    faulted in by one call before the decoding fills it (a fault per page
    costs a third more), where the kernel can."""
    dtype = np.dtype(dtype)
    count = math.prod(shape)
    size = count * dtype.itemsize
    if size < _SMALL_PAGES_FROM or not hasattr(mmap, "MADV_NOHUGEPAGE"):
        return np.empty(shape, dtype)
    memory = mmap.mmap(-1, size, flags=mmap.MAP_PRIVATE)
    memory.madvise(mmap.MADV_NOHUGEPAGE)
    try:
        memory.madvise(_POPULATE_WRITE)
    except OSError:
        pass
    return np.frombuffer(memory, dtype, count).reshape(shape)


def _nearest_sample(seconds: Any, sample_rate: int, what: str) -> int:
    """The sample nearest to `seconds`, halves up, as the converter's --start and --length."""
    try:
        exact = Fraction(repr(seconds)) if isinstance(seconds, float) else Fraction(seconds)
    except (TypeError, ValueError):
        raise ArgumentError(f"{what} must be a number of seconds, not {seconds!r}") from None
    if exact < 0:
        raise ArgumentError(f"{what} must not be negative: {seconds}")
    return math.floor(exact * sample_rate + Fraction(1, 2))


def _dtype_name(dtype: Any) -> str:
    try:
        name = _DTYPES.get(np.dtype(dtype))
    except TypeError:
        name = None
    if name is None:
        raise ArgumentError(f"dtype {dtype!r}: expected float32, int16, int32 or float64")
    return name


def _rate_option(sample_rate: Optional[int]) -> int:
    if sample_rate is None:
        return 0
    if isinstance(sample_rate, bool) or not isinstance(sample_rate, int) or not 8000 <= sample_rate <= 192000:
        raise ArgumentError(f"sample_rate must be None or 8000 to 192000 Hz, not {sample_rate!r}")
    return sample_rate


def _gain_option(gain: Any) -> float:
    if isinstance(gain, bool) or not isinstance(gain, (int, float)) or not -60.0 <= gain <= 60.0:
        raise ArgumentError(f"gain must be -60 to 60 dB, not {gain!r}")
    return float(gain)


def _channel_option(channels: Optional[int]) -> int:
    if channels is None:
        return 0
    if channels not in (1, 2):
        raise ArgumentError(f"channels must be None, 1 or 2, not {channels!r}")
    return int(channels)


# What a one-channel output takes of dual-channel frames (two programmes).
_DUAL_CHOICES = {"mix": 0, "first": 1, "second": 2}


def _dual_option(dual: str) -> int:
    choice = _DUAL_CHOICES.get(dual) if isinstance(dual, str) else None
    if choice is None:
        raise ArgumentError(f"dual must be 'mix', 'first' or 'second', not {dual!r}")
    return choice


class Reader:
    """One MPEG audio stream, read in one layout: shape (frames, channels)
    arrays (with always_2d=False, (frames,) for one channel) of the dtype
    chosen at the open. Made by mp3decoder.open(). Not for use by two
    threads at once without a lock; many readers run in parallel, each
    decoding without the GIL."""

    def __init__(self, source: Any, *, dtype: Any = "float32", channels: Optional[int] = None, gapless: bool = True,
                 ignore_crc: bool = False, always_2d: bool = True, index: Optional[bytes] = None,
                 sample_rate: Optional[int] = None, dual: str = "mix", gain: float = 0.0):
        self._dtype = np.dtype(_dtype_name(dtype))
        self._always_2d = bool(always_2d)
        self._diagnostics: List[Diagnostic] = []
        self._total = 0
        found = classify(source)
        self._source = found
        self.name = found.name
        self._native = _decoder.open_reader(found.kind, found.value, found.name, _DTYPES[self._dtype],
                                            _channel_option(channels), bool(gapless), bool(ignore_crc), found.base,
                                            found.size, _rate_option(sample_rate), _dual_option(dual), _gain_option(gain))
        self._gather()
        if index is not None:
            self._native.load_index(index)

    # What each public call met is gathered when it returns, and warned of once.
    def _gather(self) -> None:
        records, total = self._native.take_diagnostics()
        self._diagnostics += [Diagnostic(*record) for record in records]
        if total >= 0:
            self._total = total

    def _mark(self) -> Tuple[int, int]:
        return self._total, len(self._diagnostics)

    def _report(self, mark: Tuple[int, int], stacklevel: int = 3) -> None:
        self._gather()
        count = self._total - mark[0]
        if count <= 0:
            return
        records = self._diagnostics[mark[1]:]
        first = f"; the first: frame {records[0].frame} (byte {records[0].byte}): {records[0].text}" if records else ""
        warning = StreamWarning(f"{self.name}: {count} problem{'s' if count > 1 else ''} in the stream{first}")
        warning.diagnostics = records
        warnings.warn(warning, stacklevel=stacklevel)

    def _shape(self, frames: int) -> Tuple[int, ...]:
        channels = self._native.channels
        return (frames,) if channels == 1 and not self._always_2d else (frames, channels)

    def _remaining(self) -> Optional[int]:
        told = self._native.info()
        return max(0, told["frames"] - self._native.tell()) if told["exact"] else None

    def _read(self, frames: int) -> np.ndarray:
        remaining = self._remaining()
        if remaining is None:
            return self._read_growing(frames)
        wanted = remaining if frames < 0 else min(frames, remaining)
        samples = _output_array(self._shape(wanted), self._dtype)
        got = self._native.read_into(samples, wanted)
        return samples if got == wanted else samples[:got].copy()

    def _read_growing(self, limit: int) -> np.ndarray:
        estimate = self._native.info()["frames"]
        capacity = estimate if estimate > 0 else _FIRST_CAPACITY
        if limit >= 0:
            capacity = min(capacity, limit)
        samples = np.empty(self._shape(capacity), self._dtype)
        used = 0
        while True:
            used += self._native.read_into(samples[used:], capacity - used)
            if used < capacity or used == limit:
                break
            capacity = 2 * capacity if limit < 0 else min(2 * capacity, limit)
            samples.resize(self._shape(capacity), refcheck=False)
        if used < capacity:
            samples.resize(self._shape(used), refcheck=False)
        return samples

    def _read_into(self, frames: int, out: np.ndarray) -> np.ndarray:
        channels = self._native.channels
        if not isinstance(out, np.ndarray) or out.dtype != self._dtype:
            raise ArgumentError(f"out must be a numpy array of {self._dtype}")
        if not (out.ndim == 2 and out.shape[1] == channels) and not (out.ndim == 1 and channels == 1):
            raise ArgumentError(f"out of shape {out.shape} for {channels} channels: expected (frames, {channels})")
        if not out.flags.c_contiguous or not out.flags.writeable:
            raise ArgumentError("out must be C-contiguous and writeable")
        wanted = len(out) if frames < 0 else min(frames, len(out))
        return out[:self._native.read_into(out, wanted)]

    def _skip(self, frames: int) -> None:
        scratch = np.empty((min(frames, _FIRST_CAPACITY), self._native.channels), self._dtype)
        while frames > 0:
            got = self._native.read_into(scratch, min(frames, len(scratch)))
            if got == 0:
                return
            frames -= got

    def _move_to(self, frame: int) -> None:
        if self._native.info()["seekable"]:
            self._native.seek(frame)
        elif frame < self._native.tell():
            raise NotSeekableError(f"{self.name}: the input is read once; it cannot go back to {frame}")
        else:
            self._skip(frame - self._native.tell())

    def read(self, frames: int = -1, out: Optional[np.ndarray] = None) -> np.ndarray:
        """Up to `frames` sample frames (-1: to the end) from the position on;
        fewer only at the end, an empty array there. With `out` (an array of
        the reader's dtype and layout) they are read into it, at most
        len(out), and the part filled is returned."""
        frames = -1 if frames is None or frames == -1 else _count(frames, "frames")
        mark = self._mark()
        try:
            return self._read(frames) if out is None else self._read_into(frames, out)
        finally:
            self._report(mark)

    def seek(self, frame: int) -> int:
        """Positions the reader at sample `frame` per channel, exactly, forward
        and back; at or beyond the end: the end. Returns the new position.
        NotSeekableError on an input that is read once."""
        frame = _count(frame, "frame")
        mark = self._mark()
        try:
            self._native.seek(frame)
            return self._native.tell()
        finally:
            self._report(mark)

    def tell(self) -> int:
        """The position of the next sample frame read."""
        return self._native.tell()

    def blocks(self, blocksize: int, overlap: int = 0) -> Iterator[np.ndarray]:
        """Arrays of `blocksize` frames from the position to the end, each
        beginning with the last `overlap` frames of the one before; the last
        may be shorter."""
        blocksize = _count(blocksize, "blocksize")
        overlap = _count(overlap, "overlap")
        if blocksize == 0 or overlap >= blocksize:
            raise ArgumentError(f"blocksize {blocksize} and overlap {overlap}: need 0 <= overlap < blocksize")
        tail = None
        while True:
            fresh = self.read(blocksize if tail is None else blocksize - overlap)
            if len(fresh) == 0:
                return
            block = fresh if tail is None else np.concatenate((tail, fresh))
            yield block
            if len(block) < blocksize:
                return
            tail = block[blocksize - overlap:].copy()

    @property
    def info(self) -> Info:
        """The stream's description (a seekable input is walked once for it)."""
        mark = self._mark()
        try:
            tags = self._native.tags()
            return _info_of(self._native.info(), tags, _described_pictures(tags))
        finally:
            self._report(mark)

    @property
    def frames(self) -> Optional[int]:
        """Sample frames from the start to the end (Info.frames)."""
        return self.info.frames

    @property
    def samplerate(self) -> int:
        return self._native.sample_rate

    @property
    def channels(self) -> int:
        return self._native.channels

    @property
    def clipped(self) -> int:
        """Samples of an integer dtype clipped to its range in what was
        decoded since the open or the last seek: beyond full scale in the
        stream, or after resampling or mixing channels. 0 for floats."""
        return self._native.clipped()

    @property
    def dtype(self) -> np.dtype:
        return self._dtype

    @property
    def diagnostics(self) -> List[Diagnostic]:
        """The stream's problems met since the open (the first 10000)."""
        return list(self._diagnostics)

    @property
    def closed(self) -> bool:
        return self._native.closed

    def save_index(self) -> bytes:
        """The seek index as bytes, to pass to a later open(index=...) or
        load_index() of the same stream instead of walking it again."""
        mark = self._mark()
        try:
            return self._native.save_index()
        finally:
            self._report(mark)

    def load_index(self, data: bytes) -> None:
        """Takes a saved index instead of walking the stream; SavedIndexError
        for one of another stream, of other options, or damaged."""
        self._native.load_index(data)

    def close(self) -> None:
        """Closes the input; further calls raise ClosedError. Closing twice is harmless."""
        self._gather()
        self._native.close()

    def __enter__(self) -> "Reader":
        return self

    def __exit__(self, *exception: Any) -> None:
        self.close()

    def __repr__(self) -> str:
        state = "closed" if self.closed else f"at {self.tell()}"
        return f"<mp3decoder.Reader {self.name!r} {self._dtype} {state}>"


def open(source: Any, *, dtype: Any = "float32", channels: Optional[int] = None, gapless: bool = True,
         ignore_crc: bool = False, always_2d: bool = True, index: Optional[bytes] = None,
         sample_rate: Optional[int] = None, dual: str = "mix", gain: float = 0.0) -> Reader:
    """A Reader of `source`: a path, bytes, bytearray or memoryview (read in
    place, not copied), or a binary file object (seekable, or read once);
    `sample_rate` resamples to that rate (None: the first frame's);
    channels=1 gives (L + R) / 2, or of dual-channel frames the programme
    `dual` names ("first", "second" or "mix"); `gain` in dB (-60 to 60)
    scales every sample before integers are rounded."""
    reader = Reader(source, dtype=dtype, channels=channels, gapless=gapless, ignore_crc=ignore_crc,
                    always_2d=always_2d, index=index, sample_rate=sample_rate, dual=dual, gain=gain)
    reader._report((0, 0))
    return reader


def info(source: Any, *, channels: Optional[int] = None, gapless: bool = True, ignore_crc: bool = False,
         pictures: bool = False, sample_rate: Optional[int] = None, dual: str = "mix") -> Info:
    """The stream's description; its length is exact where the input seeks.
    With pictures=True, Info.pictures carry their bytes."""
    with Reader(source, channels=channels, gapless=gapless, ignore_crc=ignore_crc,
                sample_rate=sample_rate, dual=dual) as reader:
        told, tags = reader._native.info(), reader._native.tags()
        reader._report((0, 0))
    return _info_of(told, tags, _loaded_pictures(reader._source, tags) if pictures else _described_pictures(tags))


def loudness(source: Any, *, channels: Optional[int] = None, gapless: bool = True, ignore_crc: bool = False,
             sample_rate: Optional[int] = None, dual: str = "mix", gain: float = 0.0) -> Loudness:
    """The loudness of the whole stream as read() gives it with these
    options, measured on float samples."""
    with Reader(source, channels=channels, gapless=gapless, ignore_crc=ignore_crc, sample_rate=sample_rate,
                dual=dual, gain=gain) as reader:
        try:
            return Loudness(*reader._native.loudness())
        finally:
            reader._report((0, 0))


def _span(reader: Reader, start: Any, stop: Any, frames: Any, offset: Any, duration: Any) -> Tuple[int, int]:
    """The first sample frame and the count (-1: to the end) the arguments select."""
    if (offset is not None or duration is not None) and (start != 0 or stop is not None or frames is not None):
        raise ArgumentError("give start/stop/frames in samples or offset/duration in seconds, not both")
    if stop is not None and frames is not None:
        raise ArgumentError("give stop or frames, not both")
    if offset is not None or duration is not None:
        rate = reader.samplerate
        first = _nearest_sample(offset, rate, "offset") if offset is not None else 0
        return first, _nearest_sample(duration, rate, "duration") if duration is not None else -1
    first = _count(start, "start")
    if stop is not None:
        return first, max(0, _count(stop, "stop") - first)
    return first, _count(frames, "frames") if frames is not None else -1


def read(source: Any, *, start: int = 0, stop: Optional[int] = None, frames: Optional[int] = None,
         offset: Optional[float] = None, duration: Optional[float] = None, dtype: Any = "float32",
         channels: Optional[int] = None, gapless: bool = True, ignore_crc: bool = False, always_2d: bool = True,
         index: Optional[bytes] = None, sample_rate: Optional[int] = None,
         dual: str = "mix", gain: float = 0.0) -> Tuple[np.ndarray, int]:
    """The samples of `source` from `start` up to `stop` (or `frames` of
    them), in samples per channel, or from `offset` for `duration` seconds
    (each the nearest sample), and the sampling frequency; `gain` in dB."""
    with Reader(source, dtype=dtype, channels=channels, gapless=gapless, ignore_crc=ignore_crc,
                always_2d=always_2d, index=index, sample_rate=sample_rate, dual=dual, gain=gain) as reader:
        try:
            first, count = _span(reader, start, stop, frames, offset, duration)
            if first > 0:
                reader._move_to(first)
            samples = reader._read(count)
        finally:
            reader._report((0, 0))
        return samples, reader.samplerate
