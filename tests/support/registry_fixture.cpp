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
    if (window == nullptr) {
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
    for (std::int32_t i = 0; i < registry.devices.capacity; ++i) {
        if (SoundDevice* device = registry.devices.At(i)) registry.Terminate(device);
    }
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
