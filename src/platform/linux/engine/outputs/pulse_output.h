// The PulseAudio output: one playback stream on a sound server that speaks
// PulseAudio's protocol (PulseAudio itself, or PipeWire's server for it),
// named after the program, in 32-bit float stereo at 48000 Hz. The client
// library (libpulse.so.0) is loaded when the first such output opens, so the
// engine runs on machines without it; there this output simply does not
// open.
#pragma once

#include "platform/linux/engine/outputs/output.h"

namespace zarndsnd::engine {

// `sink` names the server's sink; empty: the server's default. Null when
// libpulse is missing, no server answers within a couple of seconds (none
// is started for it), or the stream cannot be set up.
std::unique_ptr<Output> OpenPulseOutput(const std::string& sink);

}  // namespace zarndsnd::engine
