"""Plays sounds through zarndsnd.

    import zarndsnd

    with zarndsnd.Device() as device:
        chime = device.load("chime.wav")        # a path (str or Path) or WAVE bytes
        chime.volume = -6.0                     # decibels; chime.gain = 0.5 alike
        chime.play(loop=True)
        ...
        chime.stop(fade=0.3)                    # seconds; stop() ends it at once
        chime.wait()

A failed call raises ZarndsndError, an OSError whose `reason` is the
library's own account of it (its failure log), e.g. "cannot open (No such
file or directory)"; a missing file raises it as a FileNotFoundError, an
unreadable one as a PermissionError. A value out of its range raises
ValueError before the library is called. Where the `soundfile` module is
importable, `load` also takes what libsndfile reads (FLAC, Ogg, AIFF, MP3,
WAVE encodings the library does not decode). The calls are not to be made
from several threads at once.
"""

from __future__ import annotations

import ctypes
import errno as _errno
import math
import os
import sys
import time
from typing import Any, Dict, List, Optional, Union

from . import _decoded, _native
from ._errors import ZarndsndError, file_problem, make_error
from ._reasons import FailureLog

__all__ = ["Device", "Sound", "ZarndsndError", "Source", "__version__"]

# The library's own version, which this package is released with.
__version__ = "1.2.0.1"

Source = Union[str, "os.PathLike[str]", bytes, bytearray, memoryview]

# DirectSound's units: hundredths of a decibel, -10000 (silence) to 0; pan
# from -10000 (left) to 10000 (right); fades of at most 65535 ms.
_SILENCE_DB = -100.0
_PAN_RANGE = 10000
_LONGEST_FADE_S = 65.535
_LOWEST_HZ = 100
_HIGHEST_HZ = 200000

# Made before the library is loaded: the library reads ZARNDSND_LOG once.
_log = FailureLog()
_libraries: Dict[Optional[str], ctypes.CDLL] = {}


def _library(path: Optional[str]) -> ctypes.CDLL:
    if path not in _libraries:
        _libraries[path] = _native.load(path)
    return _libraries[path]


def _fail(function: str, subject: Optional[str] = None, reason: Optional[str] = None,
          code: int = _errno.EIO) -> ZarndsndError:
    return make_error(function, reason or _log.reason(function), subject, code)


def _in_range(what: str, value: float, low: float, high: float, unit: str = "") -> float:
    """`value` if it lies within [low, high]; a ValueError naming the range
    otherwise (NaN included), so that the library is never handed it."""
    if not low <= value <= high:
        raise ValueError(f"{what} {value}{unit} lies outside {low}{unit} to {high}{unit}")
    return value


def pan_to_library(pan: float) -> int:
    """The library's pan (hundredths of a decibel taken off the far side) for
    a pan from -1 to 1 that leaves the far side a gain of 1 - |pan|, as
    pygame's two-channel volume does: 0.5 is -6 dB, 1 is silence (-10000)."""
    far_gain = 1.0 - abs(pan)
    if far_gain <= 10 ** (_SILENCE_DB / 20):
        hundredths = _PAN_RANGE
    else:
        hundredths = min(_PAN_RANGE, round(-2000 * math.log10(far_gain)))
    return hundredths if pan > 0 else -hundredths


def pan_from_library(hundredths: int) -> float:
    """The inverse of pan_to_library, to within the library's hundredths of a
    decibel."""
    if abs(hundredths) >= _PAN_RANGE:
        return math.copysign(1.0, hundredths)
    pan = 1.0 - 10 ** (-abs(hundredths) / 2000)
    return pan if hundredths >= 0 else -pan


class _Window:
    """What DirectSound plays for: a hidden window of the device's own on
    Windows; elsewhere the engine only asks that it is not null, and a byte
    of the device's own keeps two devices apart."""

    def __init__(self) -> None:
        self._user32: Any = None
        if sys.platform == "win32":
            user32 = ctypes.WinDLL("user32")  # type: ignore[attr-defined]
            user32.CreateWindowExA.restype = ctypes.c_void_p
            user32.CreateWindowExA.argtypes = [ctypes.c_uint32, ctypes.c_char_p, ctypes.c_char_p, ctypes.c_uint32,
                                               ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_int,
                                               ctypes.c_void_p, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_void_p]
            user32.DestroyWindow.argtypes = [ctypes.c_void_p]
            self._user32 = user32
            self.handle = user32.CreateWindowExA(0, b"STATIC", b"zarndsnd", 0, 0, 0, 0, 0, None, None, None, None)
        else:
            self._byte = ctypes.c_char()
            self.handle = ctypes.addressof(self._byte)

    def close(self) -> None:
        if self._user32 is not None and self.handle:
            self._user32.DestroyWindow(self.handle)
        self.handle = None


class Device:
    """A sound device: the system's default output (on Linux, the one
    ZARNDSND_OUTPUT names when the device is made). Holds up to 32 sounds.

    `window` is the window to play for on Windows (default: a hidden one of
    the device's own); `library` names the zarndsnd library to load (default:
    $ZARNDSND_LIBRARY, else the one installed with this package, else the
    system's)."""

    def __init__(self, window: Optional[int] = None, *, library: Optional[str] = None) -> None:
        self._lib = _library(library)
        self._window: Optional[_Window] = None
        if window is None:
            self._window = _Window()
            window = self._window.handle
        handle = self._lib.DSoundInitialize(window, None)
        if handle is None:
            if self._window is not None:
                self._window.close()
            raise _fail("DSoundInitialize")
        self._handle: Optional[int] = handle
        self._sounds: List[Sound] = []

    @property
    def closed(self) -> bool:
        """Whether the device has been closed."""
        return self._handle is None

    def load(self, source: Source) -> "Sound":
        """Loads a sound from a path (str or PathLike) or from the bytes of a
        whole RIFF WAVE image (bytes, bytearray, memoryview), which are
        copied. A RIFF WAVE file goes to the library by its path; where the
        `soundfile` module is importable, any other file it reads, and a
        WAVE whose encoding the library refuses, is decoded here and opened
        from memory."""
        handle = self._checked()
        if isinstance(source, (bytes, bytearray, memoryview)):
            image = bytes(source)
            return self._adopt(self._open_image(handle, image), f"<{len(image)} bytes>")
        path = os.fsencode(source)
        name = os.fsdecode(path)
        decode = _decoded.available()
        if decode and not _decoded.is_riff_wave(path):
            image = _decoded.wave_image(path)
            if image is not None:
                return self._adopt(self._open_image(handle, image), name)
            decode = False  # libsndfile has had its say; the library gives the reason
        sound = self._lib.DSoundOpen(handle, path)
        if sound is None:
            reason = _log.reason("DSoundOpen")
            unreadable = file_problem(path)
            # A file that could be read was refused for what it holds;
            # libsndfile may still take it.
            if unreadable is None and decode:
                image = _decoded.wave_image(path)
                if image is not None:
                    return self._adopt(self._open_image(handle, image), name)
            raise make_error("DSoundOpen", reason, repr(name), unreadable or _errno.EIO, name)
        return self._adopt(sound, name)

    def _open_image(self, handle: int, image: bytes) -> int:
        sound = self._lib.DSoundOpenMem(handle, image, len(image))
        if sound is None:
            raise _fail("DSoundOpenMem", f"a WAVE image of {len(image)} bytes")
        return sound

    def _adopt(self, handle: int, name: str) -> "Sound":
        loaded = Sound(self, handle, name)
        self._sounds.append(loaded)
        return loaded

    def close(self) -> None:
        """Stops and closes every sound of the device, then the device. A
        second close does nothing."""
        if self._handle is None:
            return
        for sound in self._sounds:
            sound._handle = None
        self._sounds.clear()
        self._lib.DSoundTerminate(self._handle)
        self._handle = None
        if self._window is not None:
            self._window.close()

    def _checked(self) -> int:
        if self._handle is None:
            raise ZarndsndError("Device", "the device is closed", None, _errno.EBADF)
        return self._handle

    def _forget(self, sound: "Sound") -> None:
        if sound in self._sounds:
            self._sounds.remove(sound)

    def __enter__(self) -> "Device":
        return self

    def __exit__(self, *exception: object) -> None:
        self.close()

    def __del__(self) -> None:
        try:
            self.close()
        except Exception:
            pass

    def __repr__(self) -> str:
        state = "closed" if self._handle is None else f"{len(self._sounds)} sounds"
        return f"<zarndsnd.Device {state}>"


class Sound:
    """A sound loaded on a device; made by Device.load."""

    def __init__(self, device: Device, handle: int, name: str) -> None:
        self._device = device
        self._handle: Optional[int] = handle
        self.name = name

    def _call(self, function: str, *arguments: int) -> int:
        if self._handle is None:
            raise ZarndsndError(function, "the sound is closed", self.name, _errno.EBADF)
        return getattr(self._device._lib, function)(self._handle, *arguments)

    def _checked(self, function: str, *arguments: int) -> int:
        """Calls `function`; a 0 result is a failure if the library said why
        (a getter's 0 is a value)."""
        result = self._call(function, *arguments)
        if result == 0:
            reason = _log.reason(function)
            if reason is not None:
                raise ZarndsndError(function, reason, self.name, _errno.EIO)
        return result

    def play(self, loop: bool = False) -> None:
        """Plays the sound from its start, once or looped; an earlier
        playback of it ends first."""
        if self._call("DSoundPlay", 1 if loop else 0) != 1:
            raise _fail("DSoundPlay", self.name)

    def stop(self, fade: float = 0) -> None:
        """Stops the sound at once, or fading it out over `fade` seconds (at
        most 65.535)."""
        _in_range("a fade of", fade, 0, _LONGEST_FADE_S, " s")
        self._checked("DSoundStop", round(fade * 1000))

    @property
    def playing(self) -> bool:
        """Whether the sound is playing (a fade-out included)."""
        return self._call("DSoundIsPlaying") == 1

    def wait(self, timeout: Optional[float] = None, poll: float = 0.01) -> bool:
        """Waits until the sound has ended, or `timeout` seconds; whether it
        has ended."""
        deadline = None if timeout is None else time.monotonic() + timeout
        while self.playing:
            if deadline is not None and time.monotonic() >= deadline:
                return False
            time.sleep(poll)
        return True

    @property
    def volume(self) -> float:
        """The volume in decibels: 0 is full volume, -100 silence."""
        return self._checked("DSoundGetVolume") / 100.0

    @volume.setter
    def volume(self, decibels: float) -> None:
        _in_range("a volume of", decibels, _SILENCE_DB, 0.0, " dB")
        if self._call("DSoundSetVolume", round(decibels * 100)) != 1:
            raise _fail("DSoundSetVolume", self.name)

    @property
    def gain(self) -> float:
        """The volume as a gain from 0 (silence) to 1 (full volume)."""
        decibels = self.volume
        return 0.0 if decibels <= _SILENCE_DB else 10 ** (decibels / 20)

    @gain.setter
    def gain(self, value: float) -> None:
        _in_range("a gain of", value, 0, 1)
        self.volume = _SILENCE_DB if value == 0 else max(_SILENCE_DB, 20 * math.log10(value))

    @property
    def pan(self) -> float:
        """Where the sound is heard, from -1 (left) through 0 (centre) to 1
        (right): the far side plays at a gain of 1 - |pan| (0.5 lowers it by
        6 dB), the near side at full."""
        return pan_from_library(self._checked("DSoundGetPan"))

    @pan.setter
    def pan(self, value: float) -> None:
        _in_range("a pan of", value, -1, 1)
        if self._call("DSoundSetPan", pan_to_library(value)) != 1:
            raise _fail("DSoundSetPan", self.name)

    @property
    def frequency(self) -> int:
        """The playback rate in samples per second (the file's own rate at
        first; more plays higher and faster): 100 to 200000, or 0 for the
        file's own."""
        return self._checked("DSoundGetFrequency")

    @frequency.setter
    def frequency(self, hertz: int) -> None:
        if hertz != 0:
            _in_range("a frequency of", hertz, _LOWEST_HZ, _HIGHEST_HZ, " Hz")
        if self._call("DSoundSetFrequency", int(hertz)) != 1:
            raise _fail("DSoundSetFrequency", self.name)

    @property
    def closed(self) -> bool:
        """Whether the sound (or its device) has been closed."""
        return self._handle is None

    def close(self) -> None:
        """Stops the sound at once and frees it. A second close does nothing."""
        if self._handle is None:
            return
        self._device._lib.DSoundClose(self._handle)
        self._handle = None
        self._device._forget(self)

    def __enter__(self) -> "Sound":
        return self

    def __exit__(self, *exception: object) -> None:
        self.close()

    def __repr__(self) -> str:
        return f"<zarndsnd.Sound {self.name!r}{' closed' if self._handle is None else ''}>"
