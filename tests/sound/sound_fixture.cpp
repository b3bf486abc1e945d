#include "sound_fixture.h"

#include <algorithm>

#include "platform/threads.h"
#if !defined(_WIN32)
#include "platform/linux/seams.h"
#endif

namespace zarndsnd::testing {

std::vector<std::uint8_t> PcmImage(int bits, int channels, int rate, std::uint32_t frames) {
    std::vector<std::uint8_t> samples(frames * channels * (bits / 8));
    // Bytes run 1, 8, 15 and so on, wrapping at 256: byte 36 is 253, byte 37 is 4.
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<std::uint8_t>(i * 7 + 1);
    return WaveBuilder().Format(Pcm(static_cast<std::uint16_t>(channels), static_cast<std::uint32_t>(rate), static_cast<std::uint16_t>(bits))).Data(samples).Build();
}

Sound& FakeSoundTest::Load(int bits, int channels, int rate, std::uint32_t frames) {
    // Replaces an earlier sound, so a reference from a previous Load dangles.
    sound = std::make_unique<Sound>();
    const std::vector<std::uint8_t> image = PcmImage(bits, channels, rate, frames);
    EXPECT_EQ(sound->LoadMemory(&ds, image.data(), static_cast<std::int32_t>(image.size())), 1);
    return *sound;
}

void FakeSoundTest::TearDown() {
    sound.reset();
#if !defined(_WIN32)
    platform::seams::ClearFailures();
#endif
}

DWORD Finish(Sound& sound) {
    HANDLE thread = LastPlaybackThread(sound);
    EXPECT_EQ(WaitForSingleObject(thread, 10000), WAIT_OBJECT_0);
    DWORD code = STILL_ACTIVE;
    GetExitCodeThread(thread, &code);
    return code;
}

int CountOf(const std::vector<BufferCall>& calls, const std::string& op) {
    return static_cast<int>(
        std::count_if(calls.begin(), calls.end(), [&](const BufferCall& call) { return call.op == op; }));
}

}  // namespace zarndsnd::testing
