// The guard an integer output puts between the mix and its samples. The mix
// is float and may go beyond full scale (several loud voices, a float file
// above 1, a downmix at its standard levels); a device taking integers
// cannot hold that. Where the mix stays within ±1 the limiter passes it
// through untouched, bit for bit, and adds no delay; where a frame goes
// over, both channels are turned down together at once to bring it to full
// scale, held there while the peak lasts, and brought back up on a smooth
// curve.
#pragma once

#include <cstdint>

namespace zarndsnd::engine {

class Limiter {
public:
    // `rate`: frames per second of the stream it guards.
    explicit Limiter(std::uint32_t rate);

    // The output's thread only (one stream, one limiter: its state is that
    // stream's recent past). Takes `count` interleaved stereo frames and
    // returns where they are to be read from: `frames` itself when nothing
    // needs changing, else `scratch` (room for 2 × count values, which may be
    // `frames` itself) holding them turned down to full scale.
    const float* Apply(const float* frames, std::uint32_t count, float* scratch);

    // The gain applied to the last frame: 1 while the limiter rests.
    float gain() const { return gain_; }
    bool resting() const { return gain_ == 1.0f; }

private:
    const std::uint32_t hold_frames_;
    const float release_;  // the part of the way back to 1 covered per frame
    float gain_ = 1.0f;
    std::uint32_t held_ = 0;  // frames left before the gain starts back up
};

// The last step of an integer output: `count` interleaved stereo frames
// through `limiter` into 16- or 32-bit samples, `scratch` holding 2 × count
// floats. While the limiter rests, the frames are converted once and looked
// at in the same pass; only a period that goes beyond full scale is
// converted again, limited.
void EncodeLimited(Limiter& limiter, const float* frames, std::uint32_t count, std::int16_t* out, float* scratch);
void EncodeLimited(Limiter& limiter, const float* frames, std::uint32_t count, std::int32_t* out, float* scratch);

}  // namespace zarndsnd::engine
