#include "api/device_registry.h"

#include <gtest/gtest.h>

#include <new>
#include <set>
#include <vector>

#if !defined(_WIN32)
#include "platform/linux/engine/seams.h"
#endif
#include "support/registry_fixture.h"
#include "zarndsnd.h"

namespace zarndsnd::testing {
namespace {

// Puts a bare sound record into a device's table, as loading would.
DSNDSOUND AddSound(DSNDDEVICE device) {
    auto* owner = reinterpret_cast<SoundDevice*>(device);
    return reinterpret_cast<DSNDSOUND>(owner->sounds.Add([] { return new (std::nothrow) Sound; }));
}

int DeviceCount(DeviceRegistry& registry) {
    int count = 0;
    for (int i = 0; i < registry.devices.capacity; ++i) count += registry.devices.At(i) != nullptr;
    return count;
}

using RegistryBehaviour = RegistryTest;

// These count and fail the DirectSound objects of the Linux engine.
#if !defined(_WIN32)
namespace seams = engine::seams;

const GUID kOtherDevice = {0x12345678, 0x1234, 0x5678, {1, 2, 3, 4, 5, 6, 7, 8}};

TEST_F(RegistryBehaviour, SameWindowTwiceGivesOneDeviceAndOneDirectSoundObject) {
    const auto before = seams::GetCounts();
    DSNDDEVICE first = DSoundInitialize(Window(1), nullptr);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(registry().last_error, DSND_OK);

    registry().last_error = -1;  // a marker the second call must leave alone
    DSNDDEVICE second = DSoundInitialize(Window(1), &kOtherDevice);
    EXPECT_EQ(second, first);
    EXPECT_EQ(registry().last_error, -1);
    EXPECT_EQ(seams::GetCounts().devices_created - before.devices_created, 1);
    EXPECT_EQ(DeviceCount(registry()), 1);
}

TEST_F(RegistryBehaviour, NullWindowFailsBeforeAnyDirectSoundObjectAndLeavesRegistryAsItWas) {
    ASSERT_NE(DSoundInitialize(Window(1), nullptr), nullptr);
    registry().last_error = -1;
    const auto before = seams::GetCounts();
    EXPECT_EQ(DSoundInitialize(nullptr, nullptr), nullptr);
    EXPECT_EQ(seams::GetCounts().devices_created, before.devices_created);
    EXPECT_EQ(registry().last_error, -1);
    EXPECT_EQ(DeviceCount(registry()), 1);
}

// Each DirectSound call of a device's initialisation, failing in turn.
TEST_F(RegistryBehaviour, DirectSoundFailureReleasesEverythingOnceAndLeavesRegistryAsItWas) {
    const seams::Call steps[] = {seams::Call::DirectSoundCreate, seams::Call::SetCooperativeLevel,
                                 seams::Call::CreateSoundBuffer, seams::Call::Play};
    for (seams::Call step : steps) {
        SCOPED_TRACE(static_cast<int>(step));
        TerminateAllDevices();
        DSNDDEVICE slot0 = DSoundInitialize(Window(1), nullptr);
        DSNDDEVICE slot1 = DSoundInitialize(Window(2), nullptr);
        ASSERT_NE(slot1, nullptr);
        DSoundTerminate(slot0);  // slot 0 is now the lowest free one
        registry().last_error = -1;

        const auto before = seams::GetCounts();
        seams::FailCall(step, DSERR_GENERIC);
        EXPECT_EQ(DSoundInitialize(Window(3), nullptr), nullptr);
        const auto after = seams::GetCounts();
        EXPECT_EQ(after.devices_created - before.devices_created,
                  after.devices_released - before.devices_released);
        EXPECT_EQ(after.buffers_created - before.buffers_created,
                  after.buffers_released - before.buffers_released);
        EXPECT_EQ(registry().last_error, -1);
        EXPECT_EQ(DeviceCount(registry()), 1);
        EXPECT_EQ(registry().FindDevice(static_cast<HWND>(Window(3))), nullptr);

        DSNDDEVICE next = DSoundInitialize(Window(3), nullptr);
        ASSERT_NE(next, nullptr);
        EXPECT_EQ(registry().devices.At(0), reinterpret_cast<SoundDevice*>(next));
        EXPECT_EQ(registry().last_error, DSND_OK);
    }
}

#endif

TEST_F(RegistryBehaviour, ThirtyThirdDeviceIsRefusedAndSlot31IsReachedByEveryWalk) {
    std::vector<DSNDDEVICE> devices;
    for (int i = 0; i < 32; ++i) {
        devices.push_back(DSoundInitialize(Window(i), nullptr));
        ASSERT_NE(devices.back(), nullptr);
    }
    EXPECT_EQ(std::set<DSNDDEVICE>(devices.begin(), devices.end()).size(), 32u);
    EXPECT_EQ(DSoundInitialize(Window(100), nullptr), nullptr);
    EXPECT_EQ(registry().last_error, DSND_ERR_NOSLOT);

    auto* last = reinterpret_cast<SoundDevice*>(devices[31]);
    EXPECT_EQ(registry().devices.At(31), last);
    EXPECT_EQ(registry().FindDevice(static_cast<HWND>(Window(31))), last);
    EXPECT_EQ(registry().FindDevice(static_cast<HWND>(Window(100))), nullptr);
    DSNDSOUND sound = AddSound(devices[31]);
    EXPECT_TRUE(registry().IsSound(sound));
    EXPECT_EQ(registry().OwnerOf(sound), last);
    Sound stray;
    EXPECT_FALSE(registry().IsSound(&stray));
    EXPECT_EQ(registry().OwnerOf(&stray), nullptr);

    DSoundTerminate(devices[12]);
    DSNDDEVICE again = DSoundInitialize(Window(100), nullptr);
    EXPECT_EQ(registry().devices.At(12), reinterpret_cast<SoundDevice*>(again));
    EXPECT_EQ(registry().last_error, DSND_OK);
}

TEST_F(RegistryBehaviour, TerminatedDeviceAndItsSoundsAreRejected) {
    DSNDDEVICE device = DSoundInitialize(Window(1), nullptr);
    ASSERT_NE(device, nullptr);
    DSNDSOUND sound = AddSound(device);
    ASSERT_TRUE(registry().IsSound(sound));
    DSoundTerminate(device);
    ExpectSoundRejected(sound);
    EXPECT_EQ(DSoundOpen(device, "x.wav"), nullptr);
    EXPECT_EQ(DSoundOpenMem(device, "RIFF", 4), nullptr);
    DSoundTerminate(device);  // a second time: nothing
    EXPECT_EQ(DeviceCount(registry()), 0);
}

TEST_F(RegistryBehaviour, DeviceAndSoundHandlesAreNotInterchangeable) {
    DSNDDEVICE device = DSoundInitialize(Window(1), nullptr);
    DSNDSOUND sound = AddSound(device);
    ASSERT_NE(sound, nullptr);

    EXPECT_EQ(DSoundOpen(reinterpret_cast<DSNDDEVICE>(sound), "x.wav"), nullptr);
    EXPECT_EQ(DSoundOpenMem(reinterpret_cast<DSNDDEVICE>(sound), "RIFF", 4), nullptr);
    DSoundTerminate(reinterpret_cast<DSNDDEVICE>(sound));
    EXPECT_TRUE(registry().IsSound(sound));

    ExpectSoundRejected(reinterpret_cast<DSNDSOUND>(device));
    EXPECT_TRUE(registry().IsDevice(device));
}

TEST_F(RegistryBehaviour, NullAndUnknownHandlesDoNothing) {
    DSNDDEVICE device = DSoundInitialize(Window(1), nullptr);
    DSNDSOUND sound = AddSound(device);
    int unrelated = 0;
    DSoundTerminate(nullptr);
    DSoundTerminate(reinterpret_cast<DSNDDEVICE>(&unrelated));
    DSoundClose(nullptr);
    DSoundClose(reinterpret_cast<DSNDSOUND>(&unrelated));
    EXPECT_EQ(DSoundOpen(nullptr, "x.wav"), nullptr);
    ExpectSoundRejected(nullptr);
    EXPECT_TRUE(registry().IsDevice(device));
    EXPECT_TRUE(registry().IsSound(sound));
    DSoundClose(sound);
    EXPECT_FALSE(registry().IsSound(sound));
}

TEST_F(RegistryBehaviour, EverySoundOfEveryDeviceIsFoundWithItsOwnerUntilItGoes) {
    std::vector<DSNDDEVICE> devices;
    std::vector<std::vector<DSNDSOUND>> sounds(4);
    for (int d = 0; d < 4; ++d) {
        devices.push_back(DSoundInitialize(Window(40 + d), nullptr));
        ASSERT_NE(devices.back(), nullptr);
        for (int s = 0; s < 32; ++s) sounds[d].push_back(AddSound(devices[d]));
    }
    for (int d = 0; d < 4; ++d) {
        for (int s = 0; s < 32; s += 2) DSoundClose(sounds[d][s]);
    }
    DSoundTerminate(devices[3]);
    for (int d = 0; d < 4; ++d) {
        for (int s = 0; s < 32; ++s) {
            const bool open = d != 3 && s % 2 == 1;
            EXPECT_EQ(registry().IsSound(sounds[d][s]), open) << d << " " << s;
            EXPECT_EQ(registry().OwnerOf(sounds[d][s]), open ? reinterpret_cast<SoundDevice*>(devices[d]) : nullptr);
        }
        EXPECT_EQ(registry().IsDevice(devices[d]), d != 3);
    }
}

}  // namespace
}  // namespace zarndsnd::testing
