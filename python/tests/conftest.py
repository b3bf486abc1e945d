"""Fixtures of the package's tests: WAVE files written here, and devices that
render to a WAVE file (ZARNDSND_OUTPUT=wav:PATH) whose samples the tests
read back once the device is closed."""

from __future__ import annotations

import math
import struct
import wave
from typing import Callable, Iterator, List, Tuple

import pytest

import zarndsnd

RATE = 22050


def tone(seconds: float, pitch: float = 440.0, amplitude: float = 0.5, rate: int = RATE) -> bytes:
    """A 16-bit mono WAVE image of a sine tone."""
    frames = int(rate * seconds)
    samples = b"".join(struct.pack("<h", round(amplitude * 32767 * math.sin(2 * math.pi * pitch * i / rate)))
                       for i in range(frames))
    data_size = len(samples)
    header = b"RIFF" + struct.pack("<I", 36 + data_size) + b"WAVEfmt " + struct.pack(
        "<IHHIIHH", 16, 1, 1, rate, rate * 2, 2, 16) + b"data" + struct.pack("<I", data_size)
    return header + samples


class Rendered:
    """What a device rendered: 16-bit stereo frames at the output's rate."""

    def __init__(self, path: str) -> None:
        with wave.open(path, "rb") as capture:
            assert (capture.getnchannels(), capture.getsampwidth()) == (2, 2)
            self.rate = capture.getframerate()
            data = capture.readframes(capture.getnframes())
        values = struct.unpack(f"<{len(data) // 2}h", data)
        self.left: List[int] = list(values[0::2])
        self.right: List[int] = list(values[1::2])

    def sounding(self, channel: List[int], floor: float = 0.02) -> Tuple[int, int]:
        """The first and last frame above `floor` of full scale, or (-1, -1)."""
        loud = [i for i, s in enumerate(channel) if abs(s) > floor * 32767]
        return (loud[0], loud[-1]) if loud else (-1, -1)

    def peak(self, channel: List[int], start: int = 0, end: int = -1) -> float:
        part = channel[start:end if end >= 0 else len(channel)]
        return max((abs(s) for s in part), default=0) / 32767


@pytest.fixture
def rendering(tmp_path, monkeypatch) -> Iterator[Callable[[], Tuple[zarndsnd.Device, Callable[[], Rendered]]]]:
    """Makes a device rendering to a file of the test's own; the second value
    closes the device and reads the file."""
    made: List[zarndsnd.Device] = []

    def make() -> Tuple[zarndsnd.Device, Callable[[], Rendered]]:
        path = str(tmp_path / f"rendered-{len(made)}.wav")
        monkeypatch.setenv("ZARNDSND_OUTPUT", "wav:" + path)
        device = zarndsnd.Device()
        monkeypatch.setenv("ZARNDSND_OUTPUT", "null")
        made.append(device)

        def heard() -> Rendered:
            device.close()
            return Rendered(path)

        return device, heard

    yield make
    for device in made:
        device.close()


@pytest.fixture
def device(monkeypatch) -> Iterator[zarndsnd.Device]:
    """A device on the null output."""
    monkeypatch.setenv("ZARNDSND_OUTPUT", "null")
    with zarndsnd.Device() as made:
        yield made


@pytest.fixture
def tone_file(tmp_path) -> str:
    path = tmp_path / "tone.wav"
    path.write_bytes(tone(0.3))
    return str(path)

