// The system's DirectSound as the core relies on it: a device set up on a
// window with its primary buffer playing, and secondary buffers described as
// the core describes them, driven the way playback drives them.
#include <gtest/gtest.h>

#include <cstring>

#include "device/sound_device.h"
#include "platform/audio.h"
#include "support/registry_fixture.h"
#include "zarndsnd.h"

namespace zarndsnd::testing {
namespace {

using DirectSoundDevice = RegistryTest;

TEST_F(DirectSoundDevice, InitialisedDeviceHasItsPrimaryPlaying) {
    SoundDevice device;
    ASSERT_EQ(device.Initialise(static_cast<HWND>(Window(1)), nullptr), 1);
    EXPECT_EQ(device.window, static_cast<HWND>(Window(1)));
    ASSERT_NE(device.primary, nullptr);
    DWORD status = 0;
    ASSERT_EQ(device.primary->GetStatus(&status), DS_OK);
    // The status is a set of bits, and others may be set beside this one, so it is masked rather
    // than compared.
    EXPECT_TRUE(status & DSBSTATUS_PLAYING);
    // Release has to clear both pointers, not just let go of the objects; the two checks below
    // read them afterwards.
    device.Release();
    EXPECT_EQ(device.primary, nullptr);
    EXPECT_EQ(device.direct_sound, nullptr);
}

TEST_F(DirectSoundDevice, NullWindowAndUnknownDeviceFailAndLeaveNothing) {
    SoundDevice no_window;
    EXPECT_EQ(no_window.Initialise(nullptr, nullptr), 0);
    EXPECT_EQ(no_window.last_error, DSND_ERR_NOWINDOW);
    EXPECT_EQ(no_window.direct_sound, nullptr);

    // DirectSoundCreate fails for a GUID that names no device.
    const GUID nowhere = {0x0badc0de, 0x1234, 0x5678, {1, 2, 3, 4, 5, 6, 7, 8}};
    // The -1 is a marker: a failed DSoundInitialize must leave the registry's last_error as it
    // found it, unlike the device's own last_error checked above.
    registry().last_error = -1;
    EXPECT_EQ(DSoundInitialize(Window(2), &nowhere), nullptr);
    EXPECT_EQ(registry().last_error, -1);
    // The failed device must not stay listed. The call after this reuses the same window with the
    // default device, showing that the failure did not block it.
    EXPECT_EQ(registry().devices.First(), nullptr);
    EXPECT_NE(DSoundInitialize(Window(2), nullptr), nullptr);
}

// Gives each test a fresh device on Window(1) and one secondary buffer of kBytes, created with the
// frequency, pan and volume controls. The tests work on that buffer directly, through
// DirectSound's own interface.
class SecondaryBuffer : public RegistryTest {
protected:
    static constexpr DWORD kBytes = 4410;  // 0.1 s of 16-bit mono at 22050

    // 16-bit mono PCM at 22050 Hz.
    static WAVEFORMATEX Mono16() {
        WAVEFORMATEX format{};
        format.wFormatTag = WAVE_FORMAT_PCM;
        format.nChannels = 1;
        format.nSamplesPerSec = 22050;
        format.wBitsPerSample = 16;
        // A frame is 1 channel of 16 bits, so 2 bytes, and 22050 frames a second make 44100 bytes.
        // cbSize stays 0 from the initialiser: no extension follows.
        format.nBlockAlign = 2;
        format.nAvgBytesPerSec = 44100;
        return format;
    }

    void SetUp() override {
        RegistryTest::SetUp();
        ASSERT_EQ(device_.Initialise(static_cast<HWND>(Window(1)), nullptr), 1);
        WAVEFORMATEX format = Mono16();
        DSBUFFERDESC description{};
        description.dwSize = platform::kBufferDescriptionSize;
        // DirectSound grants these controls only at creation; without a flag, the matching setter
        // fails on the buffer.
        description.dwFlags = DSBCAPS_CTRLFREQUENCY | DSBCAPS_CTRLPAN | DSBCAPS_CTRLVOLUME;
        description.dwBufferBytes = kBytes;
        description.lpwfxFormat = &format;
        ASSERT_EQ(device_.direct_sound->CreateSoundBuffer(&description, &buffer_, nullptr), DS_OK);
    }
    // Runs even when an assertion in SetUp failed, hence the null test. The buffer goes before the
    // device that created it, and the base fixture is torn down last.
    void TearDown() override {
        if (buffer_ != nullptr) buffer_->Release();
        device_.Release();
        RegistryTest::TearDown();
    }

    SoundDevice device_;
    LPDIRECTSOUNDBUFFER buffer_ = nullptr;
};

// DirectSound takes a description only at one of its own sizes: the core's
// is DirectSound 3's, four DWORDs and an address (20 bytes on 32-bit Windows,
// 24 on 64-bit, where the 32-bit figure is refused).
TEST_F(SecondaryBuffer, DescriptionOfTheSystemsSizeWithFormatOfEighteen) {
    static_assert(sizeof(DSBUFFERDESC) == (sizeof(void*) == 8 ? 24 : 20));
    static_assert(platform::kBufferDescriptionSize == sizeof(DSBUFFERDESC));
    // The 18 bytes include cbSize and depend on the structure being packed; padded to 4-byte
    // alignment it would be 20.
    static_assert(sizeof(WAVEFORMATEX) == 18);
    WAVEFORMATEX format = Mono16();
    // One DWORD too small and one too large: 16 and 24 bytes on 32-bit Windows, 20 and 28 on
    // 64-bit.
    for (DWORD size : {platform::kBufferDescriptionSize - 4, platform::kBufferDescriptionSize + 4}) {
        SCOPED_TRACE(size);
        DSBUFFERDESC description{};
        description.dwSize = size;
        description.dwBufferBytes = kBytes;
        description.lpwfxFormat = &format;
        LPDIRECTSOUNDBUFFER refused = nullptr;
        EXPECT_NE(device_.direct_sound->CreateSoundBuffer(&description, &refused, nullptr), DS_OK);
        EXPECT_EQ(refused, nullptr);
        // Reached with a buffer only if the checks above failed; releasing it keeps that failure
        // from leaking into the next round.
        if (refused != nullptr) refused->Release();
    }
    // The three flags are 0x20, 0x40 and 0x80, which combine to 0xE0.
    EXPECT_EQ(0xE0u, DSBCAPS_CTRLFREQUENCY | DSBCAPS_CTRLPAN | DSBCAPS_CTRLVOLUME);
    DWORD frequency = 0;
    // The buffer from SetUp reports the rate in its format record, so the accepted description was
    // read with its format.
    ASSERT_EQ(buffer_->GetFrequency(&frequency), DS_OK);
    EXPECT_EQ(frequency, 22050u);
}

TEST_F(SecondaryBuffer, LockGivesOnePieceOrTwoAcrossTheEnd) {
    struct Case {
        DWORD offset, bytes, first, second;
    };
    // The last case starts at 4400 of 4410 bytes and asks for 30: 10 fit before the end and the
    // other 20 wrap to the start. The first case fills the buffer exactly and so must not wrap.
    const Case cases[] = {{0, kBytes, kBytes, 0}, {100, 200, 200, 0}, {kBytes - 10, 30, 10, 20}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        void* first = nullptr;
        void* second = nullptr;
        DWORD first_bytes = 0;
        DWORD second_bytes = 0;
        ASSERT_EQ(buffer_->Lock(c.offset, c.bytes, &first, &first_bytes, &second, &second_bytes, 0), DS_OK);
        EXPECT_NE(first, nullptr);
        EXPECT_EQ(first_bytes, c.first);
        EXPECT_EQ(second_bytes, c.second);
        // The second address is null exactly when nothing wraps, so code that fills a lock can
        // test the pointer.
        EXPECT_EQ(second == nullptr, c.second == 0);
        if (first != nullptr) std::memset(first, 0, first_bytes);
        if (second != nullptr) std::memset(second, 0, second_bytes);
        // Unlock takes back the addresses Lock gave, with the number of bytes written to each
        // piece.
        EXPECT_EQ(buffer_->Unlock(first, first_bytes, second, second_bytes), DS_OK);
    }
}

TEST_F(SecondaryBuffer, PlayStopAndRewind) {
    DWORD status = 0;
    // Looping keeps the 0.1 s buffer from ending by itself, so the cleared status below can only
    // come from Stop.
    ASSERT_EQ(buffer_->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    ASSERT_EQ(buffer_->GetStatus(&status), DS_OK);
    EXPECT_TRUE(status & DSBSTATUS_PLAYING);
    ASSERT_EQ(buffer_->Stop(), DS_OK);
    ASSERT_EQ(buffer_->GetStatus(&status), DS_OK);
    EXPECT_FALSE(status & DSBSTATUS_PLAYING);

    // Stop leaves the position where playback halted, so going back to the start takes a call of
    // its own.
    ASSERT_EQ(buffer_->SetCurrentPosition(0), DS_OK);
    // Starts at 1 so that the 0 expected below has to come from GetCurrentPosition.
    DWORD play = 1;
    DWORD write = 0;
    ASSERT_EQ(buffer_->GetCurrentPosition(&play, &write), DS_OK);
    EXPECT_EQ(play, 0u);
}

// Values go to the buffer unchanged; the buffer alone decides which it takes.
TEST_F(SecondaryBuffer, VolumePanAndFrequencyInDirectSoundUnits) {
    LONG value = 0;
    DWORD frequency = 0;
    // Volume is in hundredths of a decibel, from -10000 (silence) to 0 (full), so -2000 is 20 dB
    // down. The values 1 and -10001 lie just outside that range.
    EXPECT_EQ(buffer_->SetVolume(-2000), DS_OK);
    ASSERT_EQ(buffer_->GetVolume(&value), DS_OK);
    EXPECT_EQ(value, -2000);
    EXPECT_NE(buffer_->SetVolume(1), DS_OK);
    EXPECT_NE(buffer_->SetVolume(-10001), DS_OK);

    // Pan runs from -10000 (left only) to 10000 (right only); the lower end itself is accepted.
    EXPECT_EQ(buffer_->SetPan(-10000), DS_OK);
    ASSERT_EQ(buffer_->GetPan(&value), DS_OK);
    EXPECT_EQ(value, -10000);
    EXPECT_NE(buffer_->SetPan(10001), DS_OK);

    EXPECT_EQ(buffer_->SetFrequency(11025), DS_OK);
    ASSERT_EQ(buffer_->GetFrequency(&frequency), DS_OK);
    EXPECT_EQ(frequency, 11025u);
    // Restores the rate of the buffer's format, 22050, after the 11025 set above.
    EXPECT_EQ(buffer_->SetFrequency(DSBFREQUENCY_ORIGINAL), DS_OK);
    ASSERT_EQ(buffer_->GetFrequency(&frequency), DS_OK);
    EXPECT_EQ(frequency, 22050u);
    // One below DirectSound's minimum of 100 Hz.
    EXPECT_NE(buffer_->SetFrequency(99), DS_OK);
}

}  // namespace
}  // namespace zarndsnd::testing
