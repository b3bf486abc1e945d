"""The Python package over the library: what a device renders for each
control, and the exceptions with the library's reasons."""

from __future__ import annotations

import pathlib
import struct

import pytest

import zarndsnd
from conftest import tone


def test_plays_a_file_at_its_pitch_and_the_volume_asked(rendering, tone_file):
    device, heard = rendering()
    sound = device.load(pathlib.Path(tone_file))
    sound.volume = -6.0
    sound.play()
    assert sound.playing
    assert sound.wait(timeout=30)
    rendered = heard()
    first, last = rendered.sounding(rendered.left)
    assert first >= 0, "the capture is silent"
    assert abs((last - first + 1) / rendered.rate - 0.3) < 0.01
    body = rendered.left[first:last + 1]
    crossings = sum(1 for a, b in zip(body, body[1:]) if (a < 0) != (b < 0))
    assert abs(crossings / 2 / 0.3 - 440) < 0.03 * 440
    assert rendered.peak(rendered.left) == pytest.approx(0.5 * 10 ** (-6 / 20), rel=0.15)


def test_a_gain_and_a_pan_are_heard(rendering):
    device, heard = rendering()
    sound = device.load(tone(0.2))
    sound.gain = 0.25
    sound.pan = 1.0
    sound.play()
    sound.wait(timeout=30)
    rendered = heard()
    assert rendered.peak(rendered.right) == pytest.approx(0.5 * 0.25, rel=0.15)
    assert rendered.peak(rendered.left) < 0.01, "panned fully right"


def test_a_looped_sound_fades_out_over_the_time_asked(rendering):
    device, heard = rendering()
    sound = device.load(tone(0.1))
    sound.play(loop=True)
    # Loops until asked: still playing after several lengths of the sound.
    assert not sound.wait(timeout=0.5)
    sound.stop(fade=0.3)
    assert sound.wait(timeout=30)
    rendered = heard()
    first, last = rendered.sounding(rendered.left, floor=0.005)
    # The fade's first tenth is about as loud as the loop; its last is quieter.
    fade_start = last - int(0.3 * rendered.rate)
    assert fade_start > first
    early = rendered.peak(rendered.left, fade_start, fade_start + int(0.05 * rendered.rate))
    late = rendered.peak(rendered.left, last - int(0.05 * rendered.rate), last + 1)
    assert early > 0.3
    assert late < early / 3


def test_frequency_is_the_files_rate_and_can_change(device):
    sound = device.load(tone(0.1, rate=11025))
    assert sound.frequency == 11025
    sound.frequency = 22050
    assert sound.frequency == 22050


def test_controls_read_back_in_their_own_units(device, tone_file):
    sound = device.load(tone_file)
    assert (sound.volume, sound.gain, sound.pan) == (0.0, 1.0, 0.0)
    sound.volume = -20
    assert sound.volume == -20.0
    assert sound.gain == pytest.approx(0.1)
    sound.gain = 0
    assert sound.volume == -100.0 and sound.gain == 0.0
    sound.pan = -0.5
    assert sound.pan == -0.5


def test_a_missing_file_raises_with_the_librarys_reason(device, tmp_path):
    missing = tmp_path / "nosuch.wav"
    with pytest.raises(zarndsnd.ZarndsndError) as raised:
        device.load(missing)
    assert raised.value.function == "DSoundOpen"
    assert raised.value.reason == "cannot open (No such file or directory)"
    assert "nosuch.wav" in str(raised.value)


@pytest.mark.parametrize("image, reason", [
    (b"RIFF\x04\x00\x00\x00AVI ", "not a WAVE image: no RIFF chunk of form type WAVE"),
    (tone(0.01)[:20] + struct.pack("<H", 0x55) + tone(0.01)[22:], "format tag 0x0055 (MPEG Layer 3) is not played"),
    (tone(0.01)[:40] + struct.pack("<I", 0), "the data chunk is empty"),
])
def test_a_refused_image_raises_with_the_librarys_reason(device, image, reason):
    with pytest.raises(zarndsnd.ZarndsndError) as raised:
        device.load(image)
    assert raised.value.function == "DSoundOpenMem"
    assert raised.value.reason == reason


def test_a_refused_control_raises_and_changes_nothing(device, tone_file):
    sound = device.load(tone_file)
    sound.volume = -3
    with pytest.raises(zarndsnd.ZarndsndError) as raised:
        sound.volume = 12
    assert "DSERR_INVALIDPARAM" in raised.value.reason
    assert sound.volume == -3.0
    with pytest.raises(zarndsnd.ZarndsndError):
        sound.frequency = 10
    with pytest.raises(ValueError):
        sound.stop(fade=70)
    with pytest.raises(ValueError):
        sound.gain = 2


def test_closing_ends_the_sound_and_every_later_use_raises(device, tone_file):
    with device.load(tone_file) as sound:
        sound.play(loop=True)
    assert sound.closed
    with pytest.raises(zarndsnd.ZarndsndError, match="the sound is closed"):
        sound.play()
    kept = device.load(tone_file)
    device.close()
    assert kept.closed and device.closed
    with pytest.raises(zarndsnd.ZarndsndError, match="the device is closed"):
        device.load(tone_file)


def test_a_full_device_says_so(device, tone_file):
    for _ in range(32):
        device.load(tone_file)
    with pytest.raises(zarndsnd.ZarndsndError, match="32 sounds are open on the device"):
        device.load(tone_file)


def test_two_devices_are_two(monkeypatch, tone_file):
    monkeypatch.setenv("ZARNDSND_OUTPUT", "null")
    with zarndsnd.Device() as first, zarndsnd.Device() as second:
        sound = first.load(tone_file)
        second.close()
        sound.play()
        assert sound.playing
        sound.stop(0)
