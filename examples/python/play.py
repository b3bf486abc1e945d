#!/usr/bin/env python3
"""Plays WAVE files through zarndsnd, all at once, and waits for their end.

    python3 play.py [--library PATH] [--volume V] FILE...

--library names the shared library (default: $ZARNDSND_LIBRARY, else the
system's loader finds libzarndsnd.so.1 or zarndsnd.dll); --volume is in
hundredths of a decibel, -10000 (silence) to 0. On Linux, ZARNDSND_OUTPUT
chooses where the sound goes (alsa, null, wav:PATH).
"""

import argparse
import ctypes
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import zarndsnd  # noqa: E402


def make_window():
    """DirectSound plays for a window; off Windows any non-null value will do."""
    if sys.platform == "win32":
        user32 = ctypes.WinDLL("user32")
        user32.GetDesktopWindow.restype = ctypes.c_void_p
        user32.GetDesktopWindow.argtypes = []
        return user32.GetDesktopWindow()
    make_window.stand_in = ctypes.c_char()
    return ctypes.addressof(make_window.stand_in)


def main():
    parser = argparse.ArgumentParser(description="Plays WAVE files through zarndsnd.")
    parser.add_argument("--library", help="path of libzarndsnd.so.1 or zarndsnd.dll")
    parser.add_argument("--volume", type=int, default=0, help="hundredths of a decibel, -10000 to 0")
    parser.add_argument("files", nargs="+", metavar="FILE")
    options = parser.parse_args()

    lib = zarndsnd.load(options.library)
    device = lib.DSoundInitialize(make_window(), None)
    if device is None:
        print("no sound device", file=sys.stderr)
        return 1
    try:
        sounds = []
        for name in options.files:
            sound = lib.DSoundOpen(device, os.fsencode(name))
            if sound is None:
                print(f"could not load {name}", file=sys.stderr)
                return 1
            lib.DSoundSetVolume(sound, options.volume)
            sounds.append((name, sound))
        for name, sound in sounds:
            if lib.DSoundPlay(sound, 0) != 1:
                print(f"could not play {name}", file=sys.stderr)
                return 1
            print(f"playing {name} at {lib.DSoundGetFrequency(sound)} Hz")
        deadline = time.monotonic() + 60
        while any(lib.DSoundIsPlaying(sound) for _, sound in sounds) and time.monotonic() < deadline:
            time.sleep(0.05)
        still = [name for name, sound in sounds if lib.DSoundIsPlaying(sound)]
        print("all ended" if not still else "still playing: " + ", ".join(still))
        return 0 if not still else 1
    finally:
        lib.DSoundTerminate(device)  # also closes its sounds


if __name__ == "__main__":
    sys.exit(main())
