// Reading a buffer's samples as float, full scale ±1. Called by the mixer on
// the mixing thread, on memory it may read (see buffer_state.h).
#pragma once

#include <cstdint>

#include "platform/linux/engine/buffer_format.h"

namespace zarndsnd::engine {

// Converts `frames` frames at `source` into planar float channels. A mono
// buffer writes `left` only and leaves `right` alone; every wider buffer
// writes both, already mixed down to stereo by its format's fixed weights.
void DecodeFrames(const BufferFormat& format, const std::uint8_t* source, std::uint32_t frames,
                  float* left, float* right);

// Adds `frames` frames at `source`, mixed down to stereo and times constant
// gains, to the interleaved stereo `mix`; mono goes to both channels. The
// mixer's path for buffers played at the output's own rate.
void MixFrames(const BufferFormat& format, const std::uint8_t* source, std::uint32_t frames,
               float gain_left, float gain_right, float* mix);

// The frame at `frame` as a left and a right value (mono: twice the same).
void LastFrame(const BufferFormat& format, const std::uint8_t* frame, float* left, float* right);

}  // namespace zarndsnd::engine
