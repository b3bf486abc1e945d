// The ALSA output: plays through an ALSA PCM ("default" unless named).
#pragma once

#include "platform/linux/engine/outputs/output.h"

namespace zarndsnd::engine {

// Null when the PCM cannot be opened for 16-bit stereo playback.
std::unique_ptr<Output> OpenAlsaOutput(const std::string& name);

}  // namespace zarndsnd::engine
