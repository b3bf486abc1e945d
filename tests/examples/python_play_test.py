"""Runs examples/python/play.py on the wav output and checks what it rendered.

    python3 python_play_test.py PLAY_PY LIBRARY WORK_DIR

Writes a 0.3 s, 440 Hz tone at half scale (22050 Hz mono 16-bit), plays it
at -6 dB and reads the capture back: 16-bit stereo at 48000 Hz, holding the
whole tone (its sounding span 0.3 s long), at its pitch and at the volume
asked for. Exits nonzero with the reason on any difference.
"""

import math
import os
import struct
import subprocess
import sys
import wave

RATE = 22050
SECONDS = 0.3
PITCH = 440.0
AMPLITUDE = 0.5
VOLUME = -600  # hundredths of a decibel


def fail(reason):
    print("python example: " + reason, file=sys.stderr)
    sys.exit(1)


def write_tone(path):
    frames = int(RATE * SECONDS)
    samples = (round(AMPLITUDE * 32767 * math.sin(2 * math.pi * PITCH * i / RATE)) for i in range(frames))
    with wave.open(path, "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(RATE)
        out.writeframes(b"".join(struct.pack("<h", s) for s in samples))


def main():
    play_py, library, work = sys.argv[1:4]
    os.makedirs(work, exist_ok=True)
    tone = os.path.join(work, "tone.wav")
    capture = os.path.join(work, "rendered.wav")
    write_tone(tone)
    if os.path.exists(capture):
        os.remove(capture)

    env = dict(os.environ, ZARNDSND_OUTPUT="wav:" + capture)
    run = subprocess.run([sys.executable, play_py, "--library", library, "--volume", str(VOLUME), tone],
                         env=env, capture_output=True, text=True, timeout=120)
    print(run.stdout, end="")
    if run.returncode != 0 or "all ended" not in run.stdout:
        fail(f"play.py exited {run.returncode}: {run.stdout}{run.stderr}")

    with wave.open(capture, "rb") as rendered:
        if (rendered.getnchannels(), rendered.getsampwidth(), rendered.getframerate()) != (2, 2, 48000):
            fail("the capture is not 16-bit stereo at 48000 Hz")
        rate = rendered.getframerate()
        data = rendered.readframes(rendered.getnframes())
    left = struct.unpack(f"<{len(data) // 2}h", data)[0::2]

    # The sounding span: from the first to the last sample above a floor.
    floor = 0.02 * 32767
    loud = [i for i, s in enumerate(left) if abs(s) > floor]
    if not loud:
        fail("the capture is silent")
    span = (loud[-1] - loud[0] + 1) / rate
    if abs(span - SECONDS) > 0.01:
        fail(f"the tone sounds for {span:.3f} s, not {SECONDS} s")

    body = left[loud[0]:loud[-1] + 1]
    crossings = sum(1 for a, b in zip(body, body[1:]) if (a < 0) != (b < 0))
    pitch = crossings / 2 / span
    if abs(pitch - PITCH) > 0.03 * PITCH:
        fail(f"the tone is at {pitch:.1f} Hz, not {PITCH} Hz")

    peak = max(abs(s) for s in body) / 32767
    expected = AMPLITUDE * 10 ** (VOLUME / 2000)
    if abs(peak - expected) > 0.15 * expected:
        fail(f"the tone peaks at {peak:.3f} of full scale, not about {expected:.3f}")
    print(f"rendered {span:.3f} s at {pitch:.1f} Hz, peak {peak:.3f} of full scale")


if __name__ == "__main__":
    main()
