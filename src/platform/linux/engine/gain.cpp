/*
 * Multiplies a volume factor by a pan factor for each channel, both from one decibel curve.
 */
#include "platform/linux/engine/gain.h"

#include <cmath>

#include "platform/audio.h"

namespace zarndsnd::engine {

float AttenuationGain(LONG hundredths) {
    if (hundredths <= DSBVOLUME_MIN) return 0.0f;
    if (hundredths >= 0) return 1.0f;
    return static_cast<float>(std::pow(10.0, hundredths / 2000.0));
}

StereoGain GainFor(LONG volume, LONG pan) {
    const float gain = AttenuationGain(volume);
    // Volume -600 with pan 600 gives about 0.50 right and 0.25 left.
    return StereoGain{gain * AttenuationGain(pan > 0 ? -pan : 0), gain * AttenuationGain(pan < 0 ? pan : 0)};
}

}  // namespace zarndsnd::engine
