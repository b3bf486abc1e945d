"""Sounds decoded by libsndfile, through the `soundfile` module where it is
importable, for what the library does not read itself: FLAC, Ogg, AIFF, MP3
and the other files libsndfile reads, and WAVE files in an encoding the
library does not decode. A decoded sound becomes a RIFF WAVE image in memory
for DSoundOpenMem: 16-bit PCM where the source had 16 bits or fewer, 32-bit
float otherwise, which holds every 24-bit sample exactly."""

from __future__ import annotations

import struct
from typing import Any, Optional

try:
    import soundfile as _soundfile
except (ImportError, OSError):  # OSError: the module without its libsndfile
    _soundfile = None

# What fits 16-bit PCM without loss.
_SIXTEEN_BITS = {"PCM_S8", "PCM_U8", "PCM_16", "ULAW", "ALAW", "IMA_ADPCM", "MS_ADPCM", "GSM610",
                 "VOX_ADPCM", "G721_32", "G723_24", "G723_40", "DWVW_12", "DWVW_16", "DPCM_8",
                 "DPCM_16", "NMS_ADPCM_16", "NMS_ADPCM_24", "NMS_ADPCM_32", "ALAC_16"}
_TAG_PCM = 1
_TAG_FLOAT = 3
# The image's size is handed to the library as an int.
_LARGEST_IMAGE = 2**31 - 1


def available() -> bool:
    return _soundfile is not None


def is_riff_wave(path: bytes) -> bool:
    """Whether the file starts as a RIFF WAVE file does (an unreadable one
    counts as one: the library then says why it cannot be read)."""
    try:
        with open(path, "rb") as file:
            start = file.read(12)
    except OSError:
        return True
    return start[:4] == b"RIFF" and start[8:12] == b"WAVE"


def wave_header(tag: int, channels: int, rate: int, bits: int, data_bytes: int) -> bytes:
    """A RIFF WAVE header for `data_bytes` of samples following it."""
    block = channels * bits // 8
    fmt = struct.pack("<HHIIHH", tag, channels, rate, rate * block, block, bits)
    if tag != _TAG_PCM:
        fmt += struct.pack("<H", 0)
    body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", data_bytes)
    return b"RIFF" + struct.pack("<I", len(body) + data_bytes + (data_bytes & 1)) + body


def wave_image(path: bytes) -> Optional[bytes]:
    """The whole file decoded into a WAVE image, or None where libsndfile
    does not read it (or it holds no samples)."""
    if _soundfile is None:
        return None
    try:
        info: Any = _soundfile.info(path)
        shorts = info.subtype in _SIXTEEN_BITS
        samples = _soundfile.read(path, dtype="int16" if shorts else "float32", always_2d=True)[0]
    except Exception:  # soundfile raises its own errors and RuntimeError for what it cannot read
        return None
    if samples.size == 0:
        return None
    data = samples.astype("<i2" if shorts else "<f4", copy=False).tobytes()
    header = wave_header(_TAG_PCM if shorts else _TAG_FLOAT, samples.shape[1], int(info.samplerate),
                         16 if shorts else 32, len(data))
    if len(header) + len(data) > _LARGEST_IMAGE:
        return None
    return header + data + (b"\0" if len(data) & 1 else b"")
