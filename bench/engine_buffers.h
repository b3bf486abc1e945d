// Device objects and playing buffers of the Linux engine for the benchmarks.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/audio.h"

namespace zarndsnd::bench {

// A device object on the null output; null on failure.
IDirectSound* MakeNullDevice();
// A device object on the output a ZARNDSND_OUTPUT value names ("alsa",
// "pulse", ...); null when it names none or it does not open.
IDirectSound* MakeDevice(const char* output);

// `count` buffers of `frames` 16-bit stereo frames at `rate`, filled with
// noise from `seed` on; nothing plays yet. `samples` (if given) receives
// each buffer's samples as float.
std::vector<IDirectSoundBuffer*> MakeNoiseBuffers(IDirectSound* device, int count, DWORD rate,
                                                  std::uint32_t frames,
                                                  std::vector<std::vector<float>>* samples = nullptr);

}  // namespace zarndsnd::bench
