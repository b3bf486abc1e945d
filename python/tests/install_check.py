"""Installs the package as a user of Debian's Python would, with no package
index, and uses it: then builds a wheel the same way and looks inside.

    install_check.py SOURCE_DIR WORK_DIR WAVE_FILE

SOURCE_DIR is the package's folder (python/ of the sources). The venv gets
the system's site packages (Debian's setuptools and wheel); the install's
build step builds the library with CMake. Exits nonzero with the reason on
any difference.
"""

import os
import shutil
import subprocess
import sys
import zipfile

# Plays, fades and reports a missing file with its reason.
SCRIPT = """\
import sys, zarndsnd
with zarndsnd.Device() as device:
    sound = device.load(sys.argv[1])
    sound.gain = 0.5
    sound.play(loop=True)
    sound.stop(fade=0.3)
    print("faded:", sound.wait(timeout=10))
    try:
        device.load("nosuch.wav")
    except zarndsnd.ZarndsndError as error:
        print("missing file:", error.reason)
"""


def run(command, **options):
    print("+", " ".join(command), flush=True)
    done = subprocess.run(command, capture_output=True, text=True, **options)
    if done.returncode != 0:
        print(done.stdout + done.stderr)
        sys.exit(f"install check: {command[0]} exited {done.returncode}")
    return done.stdout


def main():
    source, work, wave = sys.argv[1:4]
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    venv = os.path.join(work, "venv")
    run([sys.executable, "-m", "venv", "--system-site-packages", venv])
    bin_dir = os.path.join(venv, "Scripts" if sys.platform == "win32" else "bin")
    pip = os.path.join(bin_dir, "pip")
    env = {k: v for k, v in os.environ.items() if k not in ("ZARNDSND_LIBRARY", "PYTHONPATH")}
    run([pip, "install", "--no-build-isolation", "--no-index", source], env=env)

    script = os.path.join(work, "ten_lines.py")
    with open(script, "w") as out:
        out.write(SCRIPT)
    # From elsewhere, so that nothing but the installed package is found.
    said = run([os.path.join(bin_dir, "python"), script, wave], cwd=work, env=dict(env, ZARNDSND_OUTPUT="null"))
    print(said, end="")
    if said != "faded: True\nmissing file: cannot open (No such file or directory)\n":
        sys.exit("install check: the script said something else")

    wheels = os.path.join(work, "wheels")
    run([pip, "wheel", "--no-build-isolation", "--no-index", "--no-deps", "-w", wheels, source], env=env)
    (name,) = os.listdir(wheels)
    contents = zipfile.ZipFile(os.path.join(wheels, name)).namelist()
    print(name, *sorted(contents), sep="\n  ")
    if "zarndsnd/libzarndsnd.so.1" not in contents or "zarndsnd/__init__.py" not in contents:
        sys.exit("install check: the wheel lacks the library or the package")
    if "-none-linux_" not in name:
        sys.exit("install check: the wheel is not a platform wheel")


if __name__ == "__main__":
    main()
