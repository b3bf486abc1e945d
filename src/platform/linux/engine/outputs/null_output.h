// The null output: takes every frame and discards it, paced by the clock, so
// that buffers play, end and fade as on a sound card. Needs no device.
#pragma once

#include "platform/linux/engine/outputs/output.h"

namespace zarndsnd::engine {

std::unique_ptr<Output> OpenNullOutput(const std::string& argument);

}  // namespace zarndsnd::engine
