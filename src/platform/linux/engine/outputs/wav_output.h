// The wav outputs: write what the device mixes to a RIFF WAVE file (stereo
// at 48000 Hz; 16-bit PCM, or 32-bit float for wav-float, which keeps the
// mix as it stands), paced by the clock like the null output. The
// header is brought up to date after every period written, so the file is
// a valid WAVE file whenever another process reads it.
#pragma once

#include "platform/linux/engine/outputs/output.h"

namespace zarndsnd::engine {

// `path`, a regular file, is created or truncated; null when it cannot be,
// and then a file already there is left as it was.
std::unique_ptr<Output> OpenWavOutput(const std::string& path);
std::unique_ptr<Output> OpenWavFloatOutput(const std::string& path);

}  // namespace zarndsnd::engine
