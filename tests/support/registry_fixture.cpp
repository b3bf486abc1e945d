#include "support/registry_fixture.h"

#if !defined(_WIN32)
#include "platform/linux/engine/seams.h"
#endif

namespace zarndsnd::testing {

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
