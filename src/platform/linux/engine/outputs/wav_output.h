// The wav output: writes what the device mixes to a RIFF WAVE file (16-bit
// PCM stereo at 48000 Hz), paced by the clock like the null output. The
// header is brought up to date after every period written, so the file is
// a valid WAVE file whenever another process reads it.
#pragma once

#include "platform/linux/engine/outputs/output.h"

namespace zarndsnd::engine {

// `path`, a regular file, is created or truncated; null when it cannot be,
// and then a file already there is left as it was.
std::unique_ptr<Output> OpenWavOutput(const std::string& path);

}  // namespace zarndsnd::engine
