#!/usr/bin/env python3
"""Plays WAVE files through zarndsnd, all at once, and waits for their end.

    python3 play.py [--library PATH] [--volume V] FILE...

--library names the shared library (default: $ZARNDSND_LIBRARY, else the one
installed with the zarndsnd package, else the system's); --volume is in
hundredths of a decibel, -10000 (silence) to 0. On Linux, ZARNDSND_OUTPUT
chooses where the sound goes (alsa, null, wav:PATH).

Uses the zarndsnd package (python/ in the sources): installed, or from the
source tree this file stands in.
"""

import argparse
import os
import sys

try:
    import zarndsnd
except ImportError:
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, os.pardir, "python"))
    import zarndsnd


def main():
    parser = argparse.ArgumentParser(description="Plays WAVE files through zarndsnd.")
    parser.add_argument("--library", help="path of libzarndsnd.so.1 or zarndsnd.dll")
    parser.add_argument("--volume", type=int, default=0, help="hundredths of a decibel, -10000 to 0")
    parser.add_argument("files", nargs="+", metavar="FILE")
    options = parser.parse_args()

    try:
        with zarndsnd.Device(library=options.library) as device:
            sounds = []
            for name in options.files:
                sound = device.load(name)
                sound.volume = options.volume / 100
                sounds.append(sound)
            for sound in sounds:
                sound.play()
                print(f"playing {sound.name} at {sound.frequency} Hz")
            still = [sound.name for sound in sounds if not sound.wait(timeout=60)]
            print("all ended" if not still else "still playing: " + ", ".join(still))
            return 0 if not still else 1
    except zarndsnd.ZarndsndError as error:
        print(f"play.py: {error}", file=sys.stderr)
        return 1


if __name__ == "__main__":
    sys.exit(main())
