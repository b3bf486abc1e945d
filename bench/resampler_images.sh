#!/usr/bin/env bash
# The resampler on the float output, beside sox's very-high-quality one
# (`sox ... rate -v 48000`) and speexdsp at quality 10 (a benchmark-only peer,
# compiled here against libspeexdsp-dev), on the same 32-bit float inputs:
#   - worst spur: the strongest component beside a tone at 0.1, 0.25, 0.4 and
#     0.45 of the lower rate, the worst of the four, against the tone;
#   - passband: a tone's level at 0.40, 0.45 and 0.475 of the lower rate;
#   - alias: the strongest component left of a 24.01, 25 or 26 kHz tone in a
#     96000 Hz source, of a 24.01 or 24.99 kHz one in a 50000 Hz source
#     (down by less than a whole step), or of a 24.01 or 74.4 kHz one in a
#     176400 Hz source (the second where twice the output's rate folds it
#     onto 0.45 of it), against the source's tone.
# The engine plays each file through zarnplay to the wav-float output (at
# 48000 Hz); a second build (BEFORE_DIR, a build tree or a directory holding
# an older zarnplay and libzarndsnd.so.1) is measured beside it.
#   bench/resampler_images.sh [BUILD_DIR] [BEFORE_DIR]   (default: build)
set -euo pipefail
build=${1:-build}
before=${2:-}
python=/usr/bin/python3  # numpy, scipy and soundfile: Debian's packages
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

cat > "$dir/speex.c" <<'C'
#include <speex/speex_resampler.h>
#include <stdio.h>
#include <stdlib.h>
/* Mono float32 from standard input to standard output: IN_RATE OUT_RATE. */
int main(int argc, char** argv) {
    if (argc < 3) return 2;
    int error = 0;
    SpeexResamplerState* s = speex_resampler_init(1, atoi(argv[1]), atoi(argv[2]), 10, &error);
    if (!s) return 1;
    speex_resampler_skip_zeros(s);
    float in[4096], out[16384];
    size_t got;
    while ((got = fread(in, sizeof(float), 4096, stdin)) > 0) {
        spx_uint32_t in_len = (spx_uint32_t)got, out_len = 16384;
        speex_resampler_process_float(s, 0, in, &in_len, out, &out_len);
        fwrite(out, sizeof(float), out_len, stdout);
    }
    speex_resampler_destroy(s);
    return 0;
}
C
cc -O2 -o "$dir/speex" "$dir/speex.c" -lspeexdsp

# Each case: name source_rate tone_hz.
cases() {
  for rate in 22050 44100 50000 96000 120000 176400; do
    lower=$(( rate < 48000 ? rate : 48000 ))
    for f in 0.1 0.25 0.4 0.45; do echo "spur $rate $("$python" -c "print(round($f*$lower))")"; done
    for f in 0.40 0.45 0.475; do echo "pass$f $rate $("$python" -c "print(round($f*$lower))")"; done
  done
  for hz in 24010 25000 26000; do echo "alias 96000 $hz"; done
  for hz in 24010 24990; do echo "alias 50000 $hz"; done
  for hz in 24010 74400; do echo "alias 176400 $hz"; done
}

# Two seconds of a tone at amplitude 0.5.
make_input() {
  "$python" - "$@" <<'PY'
import sys, numpy as np, soundfile as sf
path, rate, hz = sys.argv[1], int(sys.argv[2]), float(sys.argv[3])
n = np.arange(2 * rate)
sf.write(path, (0.5 * np.sin(2 * np.pi * hz * n / rate)).astype(np.float32), rate, subtype="FLOAT")
PY
}

engine() {  # LIBRARY_DIR ZARNPLAY IN OUT
  LD_LIBRARY_PATH="$1" ZARNDSND_OUTPUT="wav-float:$4" "$2" -q "$3" > /dev/null
}

run_case() {  # INDEX NAME RATE HZ
  local at="$dir/$1"
  make_input "$at.in.wav" "$3" "$4"
  engine "$build/src" "$build/tools/zarnplay/zarnplay" "$at.in.wav" "$at.after.wav"
  if [ -n "$before" ]; then
    if [ -x "$before/tools/zarnplay/zarnplay" ]; then engine "$before/src" "$before/tools/zarnplay/zarnplay" "$at.in.wav" "$at.before.wav"
    else engine "$before" "$before/zarnplay" "$at.in.wav" "$at.before.wav"; fi
  fi
  sox -V1 "$at.in.wav" -e floating-point -b 32 "$at.sox.wav" rate -v 48000
  sox -V1 "$at.in.wav" -t f32 - | "$dir/speex" "$3" 48000 > "$at.speex.f32"
}
export -f run_case make_input engine
export dir build before python

cases | nl -w1 -s' ' | xargs -P 4 -n 4 bash -c 'run_case "$@"' _

cat > "$dir/analyse.py" <<'PY'
import sys, numpy as np, soundfile as sf
from collections import defaultdict
dir, have_before = sys.argv[1], sys.argv[2] == "before"
names = (["before"] if have_before else []) + ["after", "sox", "speex"]
labels = {"before": "engine before", "after": "engine", "sox": "sox -v", "speex": "speexdsp 10"}

def read(at, name):
    if name == "speex":
        return np.fromfile(f"{at}.speex.f32", dtype=np.float32).astype(np.float64)
    data, rate = sf.read(f"{at}.{name}.wav", dtype="float64")
    assert rate == 48000
    return data[:, 0] if data.ndim > 1 else data

# One second from 0.5 s in, through a Kaiser window (sidelobes near -190 dB):
# the tone's level, and the strongest bin more than 20 Hz from it.
window = np.kaiser(48000, 20.0)
gain = window.sum() / 2
def analyse(samples, hz):
    part = samples[24000:72000]
    spectrum = np.abs(np.fft.rfft(part * window)) / gain / 0.5
    bins = np.arange(len(spectrum))
    near = np.abs(bins - hz) <= 20
    tone = spectrum[near].max() if hz < 24000 else 0.0
    rest = spectrum[~near].max()
    return tone, rest, spectrum.max()

def db(x): return 20 * np.log10(max(x, 1e-12))
rows = defaultdict(dict)
for line in sys.stdin:
    index, name, rate, hz = line.split()
    rate, hz = int(rate), int(hz)
    at = f"{dir}/{index}"
    for who in names:
        tone, rest, top = analyse(read(at, who), hz)
        if name == "spur":
            key = (f"worst spur from {rate}", "")
            rows[key][who] = max(rows[key].get(who, -999.0), db(rest) - db(tone))
        elif name.startswith("pass"):
            rows[(f"passband at {name[4:]} from {rate}", "")][who] = db(tone)
        else:
            rows[(f"alias of {hz} Hz from {rate}", "")][who] = db(top)
print(f"{'dB, float output at 48000 Hz':40}" + "".join(f"{labels[w]:>15}" for w in names))
for (key, _), values in rows.items():
    print(f"{key:40}" + "".join(f"{values[w]:15.2f}" for w in names))
PY
cases | nl -w1 -s' ' | "$python" "$dir/analyse.py" "$dir" "${before:+before}"
