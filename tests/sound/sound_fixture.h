// Sounds loaded on a recording stand-in for DirectSound, so the playback
// thread and playback control can be checked call by call.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "sound/sound.h"
#include "support/fake_direct_sound.h"
#include "support/wave_builder.h"

namespace zarndsnd::testing {

// A PCM WAVE image with `frames` frames of a recognisable ramp.
std::vector<std::uint8_t> PcmImage(int bits, int channels, int rate, std::uint32_t frames);

class FakeSoundTest : public ::testing::Test {
protected:
    // Loads a PCM sound; the fake's first buffer is its one-shot buffer.
    Sound& Load(int bits, int channels, int rate, std::uint32_t frames);
    FakeBuffer& Buffer() { return *ds.last(); }
    void TearDown() override;

    FakeDirectSound ds;
    std::unique_ptr<Sound> sound;
};

// The thread of the sound's last playback: the one it holds, or the one an
// immediate stop dismissed and left to leave by itself.
inline HANDLE LastPlaybackThread(const Sound& sound) {
    return sound.handle != nullptr ? sound.handle : sound.life.state.leaving;
}

// Waits for the sound's last playback thread to end; its exit code.
DWORD Finish(Sound& sound);

// The calls of `op` in `calls`.
int CountOf(const std::vector<BufferCall>& calls, const std::string& op);

}  // namespace zarndsnd::testing
