// The mix as a device takes it. The mixer hands its outputs float frames,
// full scale ±1, which an output taking integers first brings within it
// (limiter.h); each output converts them to
// what its device takes, at the last step, so that nothing of the mix is
// rounded to fewer bits than the device plays.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zarndsnd::engine {

// 16-bit samples, rounded to nearest (ties to even), full scale clipped to
// 32767: the engine's historical output, bit for bit. Returns the largest
// magnitude among `in` (NaN counts as none), found in the same pass, which
// tells a limiter whether it had anything to do.
float EncodeS16(const float* in, std::int16_t* out, std::size_t count);

// 32-bit samples: every float of the mix is exact in them. Returns the
// largest magnitude among `in`, as EncodeS16 does.
float EncodeS32(const float* in, std::int32_t* out, std::size_t count);

// Float samples, little-endian whatever the processor's order, for a
// device or file that takes float.
void EncodeFloatLE(const float* in, std::uint8_t* out, std::size_t count);

}  // namespace zarndsnd::engine
