#include "device/sound_device.h"

#include <gtest/gtest.h>

#include "platform/linux/engine/seams.h"
#include "support/registry_fixture.h"
#include "zarndsnd.h"

namespace zarndsnd::testing {
namespace {

namespace seams = engine::seams;

using SoundDeviceTest = RegistryTest;

TEST_F(SoundDeviceTest, NullWindowFailsWithNoWindowBeforeDirectSound) {
    const auto before = seams::GetCounts();
    SoundDevice device;
    EXPECT_EQ(device.Initialise(nullptr, nullptr), 0);
    EXPECT_EQ(device.last_error, DSND_ERR_NOWINDOW);
    EXPECT_EQ(device.direct_sound, nullptr);
    EXPECT_EQ(seams::GetCounts().devices_created, before.devices_created);
}

TEST_F(SoundDeviceTest, FailedCooperativeLevelReleasesTheDirectSoundObjectOnce) {
    const auto before = seams::GetCounts();
    {
        SoundDevice device;
        device.last_error = 7;  // only a null window writes it
        seams::FailCall(seams::Call::SetCooperativeLevel, DSERR_GENERIC);
        EXPECT_EQ(device.Initialise(static_cast<HWND>(Window(1)), nullptr), 0);
        EXPECT_EQ(device.direct_sound, nullptr);
        EXPECT_EQ(device.window, nullptr);
        EXPECT_EQ(device.last_error, 7);
        EXPECT_EQ(seams::GetCounts().devices_released - before.devices_released, 1);
        device.Release();
    }  // and the destructor's Release
    EXPECT_EQ(seams::GetCounts().devices_created - before.devices_created, 1);
    EXPECT_EQ(seams::GetCounts().devices_released - before.devices_released, 1);
}

TEST_F(SoundDeviceTest, InitialisedDeviceKeepsItsPrimaryPlayingUntilDestroyed) {
    const auto before = seams::GetCounts();
    {
        SoundDevice device;
        ASSERT_EQ(device.Initialise(static_cast<HWND>(Window(1)), nullptr), 1);
        EXPECT_EQ(device.window, static_cast<HWND>(Window(1)));
        ASSERT_NE(device.primary, nullptr);
        DWORD status = 0;
        ASSERT_EQ(device.primary->GetStatus(&status), DS_OK);
        EXPECT_TRUE(status & DSBSTATUS_PLAYING);
        EXPECT_EQ(device.last_error, 0);
    }
    const auto after = seams::GetCounts();
    EXPECT_EQ(after.devices_created - before.devices_created, 1);
    EXPECT_EQ(after.devices_released - before.devices_released, 1);
    EXPECT_EQ(after.buffers_created - before.buffers_created, 1);
    EXPECT_EQ(after.buffers_released - before.buffers_released, 1);
}

TEST_F(SoundDeviceTest, UnknownOutputMakesInitialisationFail) {
    // A value that names no output is a machine without that device.
    setenv("ZARNDSND_OUTPUT", "no-such-output", 1);
    EXPECT_EQ(DSoundInitialize(Window(1), nullptr), nullptr);
    setenv("ZARNDSND_OUTPUT", "null", 1);
    EXPECT_NE(DSoundInitialize(Window(1), nullptr), nullptr);
}

}  // namespace
}  // namespace zarndsnd::testing
