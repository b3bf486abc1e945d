"""The README's quick start, as a newcomer meets it: its C program is
examples/hello.c, and that program and its Python example each play the
chime into the wav output, where the capture must hold the chime.

    python3 readme_examples_test.py README HELLO_C HELLO_BINARY CHIME LIBRARY PYTHON_DIR WORK_DIR

Exits nonzero with the reason on any difference.
"""

import os
import re
import struct
import subprocess
import sys
import wave

# The path the README's examples give: the chime of the main job's build.
README_CHIME = "build/tools/chime/chime.wav"


def fail(reason):
    print("README example: " + reason, file=sys.stderr)
    sys.exit(1)


def block(readme, language):
    found = re.findall(r"^```" + language + r"\n(.*?)^```$", readme, re.S | re.M)
    if len(found) != 1:
        fail(f"the README has {len(found)} {language} blocks, not one")
    return found[0]


def peak(capture):
    with wave.open(capture, "rb") as rendered:
        frames = rendered.readframes(rendered.getnframes())
        if rendered.getsampwidth() != 2:
            fail(f"{capture} is not 16-bit")
    values = struct.unpack(f"<{len(frames) // 2}h", frames)
    return max((abs(v) for v in values), default=0) / 32767


def played(what, command, capture, environment):
    environment = dict(os.environ, ZARNDSND_OUTPUT="wav:" + capture, ZARNDSND_LOG="stderr", **environment)
    ran = subprocess.run(command, env=environment, capture_output=True, text=True, timeout=120)
    if ran.returncode != 0:
        fail(f"{what} exited {ran.returncode}: {ran.stderr}")
    if peak(capture) < 0.05:
        fail(f"{what} rendered silence into {capture}")


def main():
    readme_path, hello_c, hello, chime, library, python_dir, work = sys.argv[1:]
    os.makedirs(work, exist_ok=True)
    with open(readme_path, encoding="utf-8") as file:
        readme = file.read()
    with open(hello_c, encoding="utf-8") as file:
        if block(readme, "c") != file.read():
            fail(f"the README's C program is not {hello_c}")
    if README_CHIME not in readme:
        fail(f"the README no longer plays {README_CHIME}")

    played("hello", [hello, chime], os.path.join(work, "hello.wav"), {})

    example = os.path.join(work, "readme_example.py")
    python = block(readme, "python")
    if README_CHIME not in python:
        fail(f"the README's Python example does not play {README_CHIME}")
    with open(example, "w", encoding="utf-8") as file:
        file.write(python.replace(README_CHIME, chime))
    played("the Python example", [sys.executable, example], os.path.join(work, "python.wav"),
           {"ZARNDSND_LIBRARY": library, "PYTHONPATH": python_dir, "PYTHONDONTWRITEBYTECODE": "1"})

    # Where nothing can be played, it says so and fails.
    missing = subprocess.run([hello, os.path.join(work, "nosuch.wav")], capture_output=True, text=True,
                             env=dict(os.environ, ZARNDSND_OUTPUT="null"), timeout=120)
    if missing.returncode != 1 or "cannot play it" not in missing.stderr:
        fail(f"hello on a missing file exited {missing.returncode}: {missing.stderr}")
    print("the README's C and Python examples played the chime")


if __name__ == "__main__":
    main()
