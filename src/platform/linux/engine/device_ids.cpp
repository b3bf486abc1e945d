/*
 * Matches a device identifier against the known ones and returns the output it names; only the
 * default, or no identifier, consults the environment, afresh on each call.
 */
#include "platform/linux/engine/device_ids.h"

#include <cstdlib>
#include <cstring>

namespace zarndsnd::engine {

namespace {
bool Same(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof a) == 0; }
}  // namespace

std::optional<OutputChoice> OutputForDevice(LPCGUID device) {
    // An unset variable arrives as a null pointer.
    if (device == nullptr || Same(*device, kDefaultPlaybackDevice))
        return ParseOutputChoice(std::getenv("ZARNDSND_OUTPUT"));
    if (Same(*device, kNullOutputDevice)) return OutputChoice{OutputChoice::Kind::Null, {}};
    if (Same(*device, kAlsaDefaultDevice)) return OutputChoice{OutputChoice::Kind::Alsa, {}};
    return std::nullopt;
}

}  // namespace zarndsnd::engine
