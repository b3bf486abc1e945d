// The table every output is held to, through the exported calls, from the
// first call of the process on (no warm-up): the first sound after
// DSoundInitialize, a sound started right after another was seen to end, and
// a sound started while the device already plays. Each is heard from its
// first frame, bit for bit, soon after its DSoundPlay by the output's own
// clock; and it is seen ended no earlier than its last frame is heard, and
// soon after that.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace zarndsnd::engine::testing {

struct OutputUnderTest {
    // ZARNDSND_OUTPUT's value for the device.
    std::string output;
    // Frames the output has played by its own clock, read as fast as the
    // test polls; empty where the test can read no such clock. It may lag
    // what was played by up to `clock_lag` frames, never lead it.
    std::function<std::size_t()> clock;
    std::uint32_t clock_lag = 0;
    // Everything the output played (interleaved float stereo), up to a
    // little after now; empty where nothing can be heard. Called once, after
    // the device is gone.
    std::function<std::vector<float>()> heard;
    // With a clock: the most frames from DSoundPlay to the sound's first
    // frame, the clock's lag included.
    std::uint32_t most_onset = 0;
    // Without a clock: the most from DSoundPlay until the one-shot is seen
    // ended, beyond its length; zero where nothing bounds it (a sound
    // server's sink at rest may have played seconds ahead).
    std::chrono::milliseconds most_beyond_length{0};
};

// Runs the table's cases on `output`, one device, in the order above.
void ExpectOnsetTable(const OutputUnderTest& output);

}  // namespace zarndsnd::engine::testing
