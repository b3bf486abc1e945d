// The ALSA output: plays through an ALSA PCM ("default" unless named).
#pragma once

#include "platform/linux/engine/outputs/output.h"

namespace zarndsnd::engine {

// Plays float where the PCM takes it, else 32-bit, else 16-bit samples.
// Null when the PCM cannot be opened for stereo playback in any of them.
std::unique_ptr<Output> OpenAlsaOutput(const std::string& name);

}  // namespace zarndsnd::engine
