// A fixture that starts and ends every test with an empty registry and no
// armed engine failures.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "api/device_registry.h"
#include "zarndsnd.h"

namespace zarndsnd::testing {

#if defined(_WIN32)
// A distinct hidden window for each index, made on first use: DirectSound is
// given real windows.
void* Window(std::uintptr_t index);
#else
// A distinct fake window for each index; the engine only checks for null.
inline void* Window(std::uintptr_t index) { return reinterpret_cast<void*>(0x10000 + index * 16); }
#endif

// Destroys every device left in the registry.
void TerminateAllDevices();

// Every sound function rejects `sound` without touching it (and closing it
// does nothing).
void ExpectSoundRejected(DSNDSOUND sound);

class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    DeviceRegistry& registry() { return DeviceRegistry::Instance(); }
};

}  // namespace zarndsnd::testing
