/*
 * Brings the device registry back to empty around each test and checks that sound functions turn
 * down a handle. Setup and teardown do the same work, so a test neither inherits devices or armed
 * failures nor leaves them behind. On Windows it also makes the real windows that tests pass in.
 */
#include "support/registry_fixture.h"

#if defined(_WIN32)
#include <map>

#include "platform/types.h"
#else
#include "platform/linux/engine/seams.h"
#endif

namespace zarndsnd::testing {

#if defined(_WIN32)
void* Window(std::uintptr_t index) {
    static std::map<std::uintptr_t, HWND> windows;
    HWND& window = windows[index];
    // A failed creation leaves null in the map, so the next call for that index tries again.
    if (window == nullptr) {
        // Registered once for all windows, since Windows refuses a second class of the same name.
        static const ATOM window_class = [] {
            WNDCLASSA description{};
            description.lpfnWndProc = DefWindowProcA;
            description.hInstance = GetModuleHandleA(nullptr);
            description.lpszClassName = "zarndsnd-test";
            return RegisterClassA(&description);
        }();
        window = CreateWindowExA(0, MAKEINTATOM(window_class), "", WS_OVERLAPPED, 0, 0, 0, 0, nullptr,
                                 nullptr, GetModuleHandleA(nullptr), nullptr);
    }
    return window;
}
#endif

void TerminateAllDevices() {
    DeviceRegistry& registry = DeviceRegistry::Instance();
    // Goes by slot up to the capacity and skips those that hold no device.
    for (std::int32_t i = 0; i < registry.devices.capacity; ++i) {
        if (SoundDevice* device = registry.devices.At(i)) registry.Terminate(device);
    }
}

void ExpectSoundRejected(DSNDSOUND sound) {
    EXPECT_EQ(DSoundPlay(sound, 0), 0);
    EXPECT_EQ(DSoundPlay(sound, 1), 0);
    EXPECT_EQ(DSoundStop(sound, 100), 0);
    EXPECT_EQ(DSoundIsPlaying(sound), 0);
    EXPECT_EQ(DSoundSetVolume(sound, -100), 0);
    EXPECT_EQ(DSoundSetPan(sound, 100), 0);
    EXPECT_EQ(DSoundSetFrequency(sound, 22050), 0);
    EXPECT_EQ(DSoundGetVolume(sound), 0);
    EXPECT_EQ(DSoundGetPan(sound), 0);
    EXPECT_EQ(DSoundGetFrequency(sound), 0u);
    DSoundClose(sound);
}

void RegistryTest::SetUp() {
    TerminateAllDevices();
#if !defined(_WIN32)
    engine::seams::ClearFailures();
#endif
}

void RegistryTest::TearDown() {
    TerminateAllDevices();
#if !defined(_WIN32)
    engine::seams::ClearFailures();
#endif
}

}  // namespace zarndsnd::testing
