"""What the package takes through the soundfile module (libsndfile), where
it is importable: files the library does not read, decoded into a WAVE image
in memory."""

from __future__ import annotations

import struct

import pytest

import zarndsnd
from zarndsnd import _decoded

soundfile = pytest.importorskip("soundfile")
numpy = pytest.importorskip("numpy")

RATE = 22050


def sine(seconds: float, channels: int = 1, amplitude: float = 0.5):
    t = numpy.arange(int(RATE * seconds)) / RATE
    wave = amplitude * numpy.sin(2 * numpy.pi * 440 * t)
    return numpy.repeat(wave[:, None], channels, axis=1)


@pytest.mark.parametrize("name, format, subtype, tag, bits", [
    ("tone.flac", "FLAC", "PCM_16", 1, 16),
    ("tone24.flac", "FLAC", "PCM_24", 3, 32),
    ("tone.ogg", "OGG", "VORBIS", 3, 32),
    ("tone.aiff", "AIFF", "PCM_S8", 1, 16),
    # A WAVE the library refuses for its encoding: 64-bit float (scipy's
    # default for float data).
    ("double.wav", "WAV", "DOUBLE", 3, 32),
])
def test_a_file_libsndfile_reads_is_played_as_it_decodes(rendering, tmp_path, name, format, subtype, tag, bits):
    path = tmp_path / name
    soundfile.write(str(path), sine(0.3, channels=2), RATE, format=format, subtype=subtype)
    image = _decoded.wave_image(str(path).encode())
    assert image is not None
    assert struct.unpack_from("<HHI", image, 20) == (tag, 2, RATE)
    assert struct.unpack_from("<H", image, 34)[0] == bits

    device, heard = rendering()
    sound = device.load(path)
    assert sound.frequency == RATE
    sound.play()
    assert sound.wait(timeout=30)
    rendered = heard()
    first, last = rendered.sounding(rendered.left)
    assert first >= 0, "the capture is silent"
    assert abs((last - first + 1) / rendered.rate - 0.3) < 0.02
    assert rendered.peak(rendered.right) == pytest.approx(0.5, rel=0.1)


def test_a_wave_the_library_reads_goes_to_it_by_path(device, tmp_path, monkeypatch):
    path = tmp_path / "plain.wav"
    soundfile.write(str(path), sine(0.1), RATE, subtype="PCM_16")
    monkeypatch.setattr(_decoded, "wave_image", lambda _: pytest.fail("decoded though the library reads it"))
    assert device.load(path).frequency == RATE


def test_24_bit_samples_are_kept_exactly(tmp_path):
    path = tmp_path / "exact.flac"
    samples = numpy.array([[-8388608], [-1], [0], [1], [8388607], [1234567]], dtype=numpy.int32)
    soundfile.write(str(path), samples << 8, RATE, format="FLAC", subtype="PCM_24")
    image = _decoded.wave_image(str(path).encode())
    floats = numpy.frombuffer(image[-samples.size * 4:], dtype="<f4")
    assert (numpy.round(floats.astype(numpy.float64) * 8388608).astype(numpy.int32) == samples[:, 0]).all()


def test_what_neither_reads_raises_with_the_librarys_reason(device, tmp_path):
    path = tmp_path / "noise.bin"
    path.write_bytes(b"\x01\x02 not a sound file at all " * 8)
    with pytest.raises(zarndsnd.ZarndsndError) as raised:
        device.load(path)
    assert raised.value.function == "DSoundOpen"
    assert raised.value.reason is not None and "RIFF" in raised.value.reason
    assert not isinstance(raised.value, FileNotFoundError)
