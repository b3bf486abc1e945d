// DirectSound's volume and pan, in hundredths of a decibel, as the linear
// gains the mixer multiplies samples by.
#pragma once

#include "platform/types.h"

namespace zarndsnd::engine {

struct StereoGain {
    float left;
    float right;
};

// 10^(hundredths / 2000) for an attenuation of 0 down to -10000, which is
// silence (exactly 0).
float AttenuationGain(LONG hundredths);

// Volume -10000..0 on both channels; a positive pan lowers the left channel
// by pan/100 dB, a negative one the right.
StereoGain GainFor(LONG volume, LONG pan);

}  // namespace zarndsnd::engine
