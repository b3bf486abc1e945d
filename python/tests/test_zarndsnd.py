"""The Python package over the library: what a device renders for each
control, and the exceptions with the library's reasons."""

from __future__ import annotations

import errno
import math
import os
import pathlib
import pickle
import re
import shutil
import struct
import subprocess
import sys
import tempfile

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
    assert sound.pan == pytest.approx(-0.5, abs=1e-3)


def test_a_missing_file_raises_with_the_librarys_reason(device, tmp_path):
    missing = tmp_path / "nosuch.wav"
    with pytest.raises(FileNotFoundError) as raised:
        device.load(missing)
    assert isinstance(raised.value, zarndsnd.ZarndsndError)
    assert raised.value.errno == errno.ENOENT
    assert raised.value.filename == str(missing)
    assert raised.value.function == "DSoundOpen"
    assert raised.value.reason == "cannot open (No such file or directory)"
    assert "nosuch.wav" in str(raised.value)


_LOAD_UNREADABLE = """
import errno, sys, zarndsnd
with zarndsnd.Device() as device:
    try:
        device.load(sys.argv[1])
    except PermissionError as raised:
        assert isinstance(raised, zarndsnd.ZarndsndError), type(raised).__mro__
        assert raised.errno == errno.EACCES, raised.errno
        assert raised.reason == "cannot open (Permission denied)", raised.reason
        print("PermissionError")
"""


def test_an_unreadable_file_raises_a_permission_error(monkeypatch):
    # Root reads any file: the load is made by a process without that right.
    folder = tempfile.mkdtemp(prefix="zarndsnd-unreadable-")
    try:
        os.chmod(folder, 0o755)
        path = os.path.join(folder, "locked.wav")
        with open(path, "wb") as file:
            file.write(tone(0.05))
        os.chmod(path, 0)
        monkeypatch.setenv("ZARNDSND_OUTPUT", "null")
        # This process's own log, which the other user may not write.
        monkeypatch.delenv("ZARNDSND_LOG", raising=False)
        monkeypatch.setenv("PYTHONPATH", str(pathlib.Path(zarndsnd.__file__).parents[1]))
        user = {"user": 65534} if os.geteuid() == 0 else {}
        ran = subprocess.run([sys.executable, "-c", _LOAD_UNREADABLE, path], capture_output=True, text=True,
                             timeout=120, **user)
        assert ran.returncode == 0, ran.stderr
        assert ran.stdout.strip() == "PermissionError"
    finally:
        shutil.rmtree(folder)


def test_every_failure_is_an_os_error_with_an_errno(device, tmp_path):
    with pytest.raises(IsADirectoryError) as directory:
        device.load(tmp_path)
    with pytest.raises(zarndsnd.ZarndsndError) as refused:
        device.load(b"RIFF\x04\x00\x00\x00AVI ")
    for raised in (directory.value, refused.value):
        assert isinstance(raised, OSError)
        assert raised.errno in (errno.EISDIR, errno.EIO)
    assert type(refused.value) is zarndsnd.ZarndsndError
    # It survives the trip to another process (multiprocessing pickles it).
    copy = pickle.loads(pickle.dumps(directory.value))
    assert isinstance(copy, IsADirectoryError) and isinstance(copy, zarndsnd.ZarndsndError)
    assert (copy.errno, copy.function, copy.reason, str(copy)) == (
        errno.EISDIR, "DSoundOpen", directory.value.reason, str(directory.value))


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


@pytest.mark.parametrize("control, value, range_text", [
    ("volume", 12, "-100.0 dB to 0.0 dB"),
    ("volume", -100.5, "-100.0 dB to 0.0 dB"),
    ("volume", math.nan, "-100.0 dB to 0.0 dB"),
    ("gain", 2, "0 to 1"),
    ("pan", 1.5, "-1 to 1"),
    ("pan", -30000, "-1 to 1"),
    ("frequency", 10, "100 Hz to 200000 Hz"),
    ("frequency", 200001, "100 Hz to 200000 Hz"),
    ("frequency", -1, "100 Hz to 200000 Hz"),
])
def test_an_out_of_range_control_raises_value_error_before_the_library(device, tone_file, control, value,
                                                                      range_text):
    sound = device.load(tone_file)
    sound.volume, sound.pan, sound.frequency = -3, 0.25, 11025
    before = (sound.volume, sound.pan, sound.frequency)
    calls = []
    real = device._lib
    # Anything the library is handed is seen here.
    device._lib = type("Watched", (), {"__getattr__": lambda _, name: calls.append(name) or getattr(real, name)})()
    with pytest.raises(ValueError, match=re.escape(range_text)):
        setattr(sound, control, value)
    assert calls == []
    device._lib = real
    assert (sound.volume, sound.pan, sound.frequency) == before


def test_a_fade_out_of_range_raises_value_error(device, tone_file):
    sound = device.load(tone_file)
    for fade in (70, -0.1, math.inf):
        with pytest.raises(ValueError, match=re.escape("0 s to 65.535 s")):
            sound.stop(fade=fade)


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


@pytest.mark.parametrize("pan, far_side", [
    (0.0, 1.0), (0.25, 0.75), (0.5, 0.5), (0.9, 0.1), (1.0, 0.0),
])
def test_pan_leaves_the_far_side_a_gain_of_one_less_its_size(pan, far_side):
    hundredths = zarndsnd.pan_to_library(pan)
    gain = 0.0 if hundredths == 10000 else 10 ** (-hundredths / 2000)
    assert gain == pytest.approx(far_side, abs=1e-3)
    assert zarndsnd.pan_to_library(-pan) == -hundredths
    assert zarndsnd.pan_from_library(hundredths) == pytest.approx(pan, abs=1e-3)


def test_pan_in_the_librarys_hundredths_of_a_decibel():
    assert zarndsnd.pan_to_library(0.5) == 602  # -6.02 dB
    assert zarndsnd.pan_to_library(-1.0) == -10000
    assert zarndsnd.pan_to_library(0.99999) == 10000  # further down than silence
    assert zarndsnd.pan_from_library(10000) == 1.0
    assert zarndsnd.pan_from_library(-10000) == -1.0


def test_half_a_pan_is_heard_at_half_the_gain_on_the_far_side(rendering):
    device, heard = rendering()
    sound = device.load(tone(0.2))
    sound.pan = -0.5
    sound.play()
    sound.wait(timeout=30)
    rendered = heard()
    assert rendered.peak(rendered.left) == pytest.approx(0.5, rel=0.05)
    assert rendered.peak(rendered.right) == pytest.approx(0.25, rel=0.05)


def test_stop_ends_at_once_unless_a_fade_is_given(device):
    stops = []
    real = device._lib

    class Watched:
        def __getattr__(self, name):
            function = getattr(real, name)
            if name != "DSoundStop":
                return function
            return lambda sound, fade_ms: stops.append(fade_ms) or function(sound, fade_ms)

    at_once = device.load(tone(0.1))
    faded = device.load(tone(0.1))
    device._lib = Watched()
    at_once.play(loop=True)
    at_once.stop()
    faded.play(loop=True)
    faded.stop(fade=0.5)
    assert stops == [0, 500]
    assert faded.playing, "a fade keeps it playing"
    assert at_once.wait(timeout=30) and faded.wait(timeout=30)


def test_the_version_is_the_librarys():
    root = pathlib.Path(__file__).resolve().parents[2]
    project = re.search(r"project\(zarndsnd VERSION ([0-9.]+)", (root / "CMakeLists.txt").read_text())
    packaged = re.search(r'^version = "([0-9.]+)"', (root / "python" / "pyproject.toml").read_text(), re.M)
    assert zarndsnd.__version__ == project.group(1) == packaged.group(1)
