// What the library holds of the platform's resources, as the platform and
// engine seams count them: fixed-memory blocks, chunk files, engine device
// objects and buffers, playback threads and mixing threads. A Ledger opened
// before a piece of work tells what that work took and has not given back.
// Header only, so that the fuzz targets use it without GoogleTest.
#pragma once

#include <cstdint>
#include <ostream>

#include "platform/linux/engine/seams.h"
#include "platform/linux/seams.h"

namespace zarndsnd::testing {

struct Outstanding {
    std::int64_t blocks = 0;
    std::int64_t files = 0;
    std::int64_t devices = 0;
    std::int64_t buffers = 0;
    std::int64_t threads = 0;         // playback threads (CreateThread) not yet ended
    std::int64_t mixing_threads = 0;  // engine mixing threads not yet joined
    bool operator==(const Outstanding&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Outstanding& o) {
    return out << "{blocks " << o.blocks << ", files " << o.files << ", devices " << o.devices << ", buffers "
               << o.buffers << ", threads " << o.threads << ", mixing threads " << o.mixing_threads << "}";
}

class Ledger {
public:
    Ledger() : platform_(platform::seams::GetCounts()), engine_(engine::seams::GetCounts()) {}

    // Taken since the ledger was opened and not given back.
    Outstanding Since() const {
        const platform::seams::Counts p = platform::seams::GetCounts();
        const engine::seams::Counts e = engine::seams::GetCounts();
        Outstanding o;
        o.blocks = (p.blocks_allocated - platform_.blocks_allocated) - (p.blocks_freed - platform_.blocks_freed);
        o.files = (p.files_opened - platform_.files_opened) - (p.files_closed - platform_.files_closed);
        o.devices = (e.devices_created - engine_.devices_created) - (e.devices_released - engine_.devices_released);
        o.buffers = (e.buffers_created - engine_.buffers_created) - (e.buffers_released - engine_.buffers_released);
        o.threads = (p.threads_created - platform_.threads_created) - (p.threads_ended - platform_.threads_ended);
        o.mixing_threads = (e.mixing_threads_started - engine_.mixing_threads_started) -
                           (e.mixing_threads_ended - engine_.mixing_threads_ended);
        return o;
    }

private:
    platform::seams::Counts platform_;
    engine::seams::Counts engine_;
};

// Threads of the library alive now: playback threads and mixing threads.
inline std::int64_t LiveThreads() {
    const platform::seams::Counts p = platform::seams::GetCounts();
    const engine::seams::Counts e = engine::seams::GetCounts();
    return (p.threads_created - p.threads_ended) + (e.mixing_threads_started - e.mixing_threads_ended);
}

}  // namespace zarndsnd::testing
