// Opening and closing sounds through the interface: on Linux on the engine's
// null output, whose buffers and devices the engine also counts; on Windows
// on the system's DirectSound.
#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <vector>

#include <cstring>

#include "api/device_registry.h"
#include "platform/memory.h"
#include "platform/threads.h"
#if !defined(_WIN32)
#include "platform/linux/engine/seams.h"
#endif
#include "sound/sound.h"
#include "sound_fixture.h"
#include "support/registry_fixture.h"
#include "support/temp_file.h"
#include "zarndsnd.h"

namespace zarndsnd::testing {
namespace {

#if !defined(_WIN32)
namespace seams = engine::seams;
#endif

// Drives the public open, play, close and terminate calls on one device opened before each test,
// then casts the returned handles to SoundDevice and Sound to read what the calls left behind.
// Failures are judged by a null handle, the device's last_error and an empty sound table. On Linux
// the engine's counts also show how many buffers and devices were created or released, always as a
// difference from a snapshot taken within the test. The last test bypasses opening and builds a
// Sound by hand.
class LoadingTest : public RegistryTest {
protected:
    void SetUp() override {
        RegistryTest::SetUp();
        device = DSoundInitialize(Window(1), nullptr);
        // A fatal failure here makes the framework skip the test body, so no test runs on a null
        // device.
        ASSERT_NE(device, nullptr);
    }
    // The handle is the object's own address, so this reference is good only until the device is
    // terminated.
    SoundDevice& Device() { return *reinterpret_cast<SoundDevice*>(device); }
    DSNDSOUND OpenImage(const std::vector<std::uint8_t>& image) {
        return DSoundOpenMem(device, image.data(), static_cast<int>(image.size()));
    }
    // The path of a temporary file holding `bytes`, kept until the test ends.
    const char* WriteFile(const Bytes& bytes) { return files.emplace_back(std::make_unique<TempFile>(bytes))->path().c_str(); }
    DSNDDEVICE device = nullptr;
    // Held through pointers, so that growing the vector does not move the TempFile objects whose
    // path text WriteFile has already handed out.
    std::vector<std::unique_ptr<TempFile>> files;
};

TEST_F(LoadingTest, OneSecondAt22050MonoGetsAHalfSecondTail) {
    // 22050 frames of 2 bytes are 44100 bytes, one second. Half a second more makes a tail of
    // 22050, and the buffer 66150 bytes long, so 66149 is its last offset.
    const auto image = PcmImage(16, 1, 22050, 22050);
    DSNDSOUND handle = OpenImage(image);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(Device().last_error, DSND_OK);
    Sound& sound = *reinterpret_cast<Sound*>(handle);
    EXPECT_EQ(sound.data_size, 44100u);
    EXPECT_EQ(sound.tail_size, 22050u);
    EXPECT_EQ(sound.last_error, DSND_OK);
    EXPECT_EQ(sound.looping, 0);
    // The buffer is data plus tail: its last byte can be locked, one more cannot.
    LPVOID p1 = nullptr, p2 = nullptr;
    DWORD n1 = 0, n2 = 0;
    EXPECT_EQ(sound.buffer->Lock(66149, 1, &p1, &n1, &p2, &n2, 0), DS_OK);
    EXPECT_EQ(sound.buffer->Unlock(p1, n1, p2, n2), DS_OK);
    EXPECT_NE(sound.buffer->Lock(66150, 1, &p1, &n1, &p2, &n2, 0), DS_OK);
    EXPECT_EQ(DSoundGetFrequency(handle), 22050u);
    EXPECT_EQ(DSoundGetVolume(handle), 0);
    EXPECT_EQ(DSoundGetPan(handle), 0);
}

TEST_F(LoadingTest, ThirtyThirdSoundIsRefusedAndAClosedSlotIsTakenAgain) {
    const auto image = PcmImage(8, 1, 8000, 100);
    std::vector<DSNDSOUND> sounds;
    for (int i = 0; i < 32; ++i) {
        sounds.push_back(OpenImage(image));
        ASSERT_NE(sounds.back(), nullptr);
    }
    EXPECT_EQ(OpenImage(image), nullptr);
    EXPECT_EQ(Device().last_error, DSND_ERR_NOSLOT);
    // The table is full, so this frees the one slot the next open can take; the new sound must
    // therefore stand at index 17.
    DSoundClose(sounds[17]);
    DSNDSOUND again = OpenImage(image);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(Device().sounds.At(17), reinterpret_cast<Sound*>(again));
    // A successful open also clears the error left by the refused one.
    EXPECT_EQ(Device().last_error, DSND_OK);
}

TEST_F(LoadingTest, UnreadableSourcesFailWithFailedAndLeaveNoSound) {
    auto truncated = PcmImage(16, 1, 8000, 400);
    truncated.resize(truncated.size() - 10);  // the data chunk claims more than there is
    const std::string text = "this is not a sound\n";
    const std::vector<std::uint8_t> not_riff(text.begin(), text.end());
#if !defined(_WIN32)
    // Taken before the first failing open, so that the comparison at the end shows that none of
    // them got as far as creating a buffer.
    const auto before = seams::GetCounts();
#endif

    EXPECT_EQ(OpenImage(truncated), nullptr);
    EXPECT_EQ(Device().last_error, DSND_ERR_FAILED);
    EXPECT_EQ(DSoundOpen(device, WriteFile(truncated)), nullptr);
    EXPECT_EQ(OpenImage(not_riff), nullptr);
    EXPECT_EQ(DSoundOpen(device, WriteFile(not_riff)), nullptr);
    EXPECT_EQ(DSoundOpen(device, "/no/such/dir/x.wav"), nullptr);
    for (const char* path : {"", static_cast<const char*>(nullptr)}) {
        // Overwritten before the call, so that the code left by the previous failure cannot pass
        // for this one's.
        Device().last_error = 1;
        EXPECT_EQ(DSoundOpen(device, path), nullptr);
        EXPECT_EQ(Device().last_error, DSND_ERR_FAILED);
    }
    const auto image = PcmImage(16, 1, 8000, 400);
    // The size is a signed int, so negative values can arrive too; each is refused although the
    // image itself is valid.
    for (int size : {0, -1, -100000}) {
        Device().last_error = 1;
        EXPECT_EQ(DSoundOpenMem(device, image.data(), size), nullptr);
        EXPECT_EQ(Device().last_error, DSND_ERR_FAILED);
    }
    Device().last_error = 1;
    EXPECT_EQ(DSoundOpenMem(device, nullptr, 1000), nullptr);
    EXPECT_EQ(Device().last_error, DSND_ERR_FAILED);

    for (int i = 0; i < 32; ++i) EXPECT_EQ(Device().sounds.At(i), nullptr);
#if !defined(_WIN32)
    EXPECT_EQ(seams::GetCounts().buffers_created, before.buffers_created);
#endif
}

TEST_F(LoadingTest, FormatDirectSoundRefusesIsReadThenFailsAtBufferCreation) {
    // Valid WAVEs, but not buffer formats.
    // MPEG layer 3, which the sound hands on undecoded.
    std::vector<FormatFields> refused = {WithTag(Pcm(1, 8000, 16), 0x55)};
#if !defined(_WIN32)
    refused.push_back(Pcm(9, 8000, 16));  // the engine mixes at most 8 channels
#endif
    const std::vector<std::uint8_t> samples(9 * 2 * 100, 0);
    for (const FormatFields& format : refused) {
        SCOPED_TRACE(::testing::Message() << "tag " << format.format_tag << ", " << format.channels << " channels, "
                                          << format.bits_per_sample << " bits");
        Device().last_error = 1;
        EXPECT_EQ(OpenImage(WaveBuilder().Format(format).Data(samples).Build()), nullptr);
        EXPECT_EQ(Device().last_error, DSND_ERR_FAILED);
    }
    for (int i = 0; i < 32; ++i) EXPECT_EQ(Device().sounds.At(i), nullptr);
}

TEST_F(LoadingTest, FileAndImageGiveTheSameSound) {
    const auto image = PcmImage(16, 2, 11025, 300);
    DSNDSOUND from_memory = OpenImage(image);
    DSNDSOUND from_file = DSoundOpen(device, WriteFile(image));
    ASSERT_NE(from_memory, nullptr);
    ASSERT_NE(from_file, nullptr);
    const Sound& a = *reinterpret_cast<Sound*>(from_memory);
    const Sound& b = *reinterpret_cast<Sound*>(from_file);
    // Fatal on a mismatch, because the memcmp below reads a.data_size bytes from both sounds.
    ASSERT_EQ(a.data_size, b.data_size);
    EXPECT_EQ(std::memcmp(a.data, b.data, a.data_size), 0);
    EXPECT_EQ(std::memcmp(a.format, b.format, sizeof(WAVEFORMATEX)), 0);
}

TEST_F(LoadingTest, ImageMayBeFreedOnceOpened) {
    auto* image = new std::vector<std::uint8_t>(PcmImage(16, 1, 8000, 800));
    DSNDSOUND sound = OpenImage(*image);
    // Freed before the play, because the playback thread fills the buffer only once started and
    // must then read the sound's own copy.
    delete image;
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(DSoundPlay(sound, 0), 1);
    // 800 frames at 8000 Hz last 100 ms, so the sound is still playing at this point.
    EXPECT_EQ(DSoundIsPlaying(sound), 1);
}

TEST_F(LoadingTest, ClosingAPlayingSoundStopsItAndItsHandleIsRejected) {
    DSNDSOUND sound = OpenImage(PcmImage(16, 1, 8000, 8000));
    // Looped, so that it cannot end by itself before the close.
    ASSERT_EQ(DSoundPlay(sound, 1), 1);
#if !defined(_WIN32)
    // Taken after the play: switching from one-shot to looped makes a new buffer and releases the
    // old one, which must not count towards the close.
    const auto before = seams::GetCounts();
#endif
    DSoundClose(sound);
#if !defined(_WIN32)
    EXPECT_EQ(seams::GetCounts().buffers_released - before.buffers_released, 1);
#endif
    ExpectSoundRejected(sound);
}

TEST_F(LoadingTest, TerminatingADeviceClosesItsPlayingSoundsBeforeItsOwnObjects) {
    const auto image = PcmImage(16, 1, 8000, 8000);
    std::vector<DSNDSOUND> sounds;
    for (int i = 0; i < 5; ++i) {
        sounds.push_back(OpenImage(image));
        // Sounds 0, 2 and 4 play once, 1 and 3 loop. One second of data keeps the one-shots
        // playing until the terminate.
        ASSERT_EQ(DSoundPlay(sounds.back(), i % 2), 1);
    }
#if defined(_WIN32)
    DSoundTerminate(device);
#else
    // The two loops have replaced their buffers by now, so those releases stay out of the
    // difference.
    const auto before = seams::GetCounts();
    DSoundTerminate(device);
    const auto after = seams::GetCounts();
    EXPECT_EQ(after.buffers_released - before.buffers_released, 6);  // five sounds and the primary
    EXPECT_EQ(after.devices_released - before.devices_released, 1);
#endif
    // The handles outlive their sounds here; asking about one must answer 0.
    for (DSNDSOUND sound : sounds) EXPECT_EQ(DSoundIsPlaying(sound), 0);
}

TEST_F(LoadingTest, DataTooLargeForItsBufferFailsTheFillWithoutWritingPastIt) {
    // data_size + tail_size wraps around 2^32 to a small buffer: the fill's
    // lock is larger than the buffer and is refused.
    std::vector<std::uint8_t> few(64, 0x55);
    WAVEFORMATEX format{1, 1, 22050, 44100, 2, 16, 0};
    // Built field by field, since DSoundOpenMem takes an int size and could not be given this much
    // data.
    Sound sound;
    sound.format = new WAVEFORMATEX(format);
    sound.data = static_cast<BYTE*>(GlobalAlloc(GMEM_FIXED, few.size()));
    // 2^32 - 256 bytes; with the 22050-byte tail the sum wraps to 21794, the size the buffer
    // really gets. Only 64 bytes stand behind data, so an accepted lock would also make the copy
    // read far past them.
    sound.data_size = 0xFFFFFF00u;
    sound.tail_size = TailSize(format);
    sound.direct_sound = Device().direct_sound;
    sound.buffer = sound.CreateBuffer(Device().direct_sound, sound.format, sound.data_size + sound.tail_size);
    ASSERT_NE(sound.buffer, nullptr);
    // The play itself succeeds, because the buffer is filled on the playback thread. The one-shot
    // mode keeps the buffer made above; a changed loop value would replace it.
    ASSERT_EQ(sound.Play(0), 1);
    // The thread records the failure, so last_error is read only after it has ended.
    ASSERT_EQ(WaitForSingleObject(sound.handle, 10000), WAIT_OBJECT_0);
    EXPECT_EQ(sound.last_error, DSND_ERR_FAILED);
}

}  // namespace
}  // namespace zarndsnd::testing
