#!/usr/bin/env bash
# The worst component beside a steady tone after resampling to 48000 Hz: the
# engine (its wav output, played through zarnplay) beside sox's resampler
# (`sox in.wav -r 48000 out.wav`) on the same 16-bit input, in the same run.
#   bench/resampler_images.sh [BUILD_DIR]   (default: build; needs sox)
set -euo pipefail
build=${1:-build}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
printf '%-8s %-8s %-44s %s\n' "rate" "tone" "engine" "sox"
for row in 22050:2000 22050:8000 22050:10000 44100:10000 44100:15000; do
  rate=${row%:*}
  hz=${row#*:}
  sox -n -r "$rate" -b 16 -c 1 "$dir/in.wav" synth 3 sine "$hz" vol 0.5
  ZARNDSND_OUTPUT="wav:$dir/engine.wav" "$build/tools/zarnplay/zarnplay" "$dir/in.wav" > /dev/null
  sox "$dir/in.wav" -r 48000 "$dir/sox.wav"
  # One second from 1 s in: steady in both.
  engine=$("$build/bench/tone_images" "$dir/engine.wav" 48000 | sed 's/.*component //')
  other=$("$build/bench/tone_images" "$dir/sox.wav" 48000 | sed 's/.*component //')
  printf '%-8s %-8s %-44s %s\n' "$rate" "$hz" "$engine" "$other"
done
