// Secondary buffers as callers see them: what CreateSoundBuffer accepts, the
// state of a new buffer, Lock and Unlock, lost buffers, values and their
// ranges, failure injection, and the references between buffers and device.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>

#include "engine_support.h"
#include "platform/linux/engine/direct_sound.h"
#include "platform/linux/engine/seams.h"
#include "platform/threads.h"

namespace zarndsnd::engine::testing {
namespace {

// Exercises secondary buffers through the COM-style interface on a device made anew for each test.
// Requests meant to be refused, or needing particular flags, go through Create, which hands back
// the raw status and pointer; the other tests mostly take a ready buffer from MakeBuffer.
// Failures, lost buffers and counts come from the seams, whose state outlives a test, so pending
// failures are cleared on both sides of each one and counts are compared with an earlier snapshot.
class BufferTest : public ::testing::Test {
protected:
    void SetUp() override { seams::ClearFailures(); }
    void TearDown() override { seams::ClearFailures(); }

    // Passes the arguments on unchecked, so that a test can ask for something invalid and see the
    // device's own answer. The caller owns a buffer it gets back and has to release it. The
    // description's format pointer is not const, hence the cast.
    HRESULT Create(DWORD flags, DWORD bytes, const WAVEFORMATEX* format, LPDIRECTSOUNDBUFFER* buffer,
                   DWORD size = 20, DWORD reserved = 0) {
        DSBUFFERDESC description{};
        description.dwSize = size;
        description.dwFlags = flags;
        description.dwBufferBytes = bytes;
        description.dwReserved = reserved;
        description.lpwfxFormat = const_cast<WAVEFORMATEX*>(format);
        return device_->CreateSoundBuffer(&description, buffer, nullptr);
    }

    // Made with the fixture object, so it exists before SetUp runs. A test may reset it early to
    // drop the fixture's reference.
    Device device_ = MakeDevice();
};

// The frequency (0x20), pan (0x40) and volume (0x80) controls together.
constexpr DWORD kControls = 0xE0;

TEST_F(BufferTest, AcceptsEveryFormatTheMixerReads) {
    struct Case {
        SampleKind kind;
        WORD channels;
        DWORD rate;
    };
    // Rates 100 and 200000 are the two ends of the accepted range; the next test has 99 and 200001
    // refused.
    const Case cases[] = {{SampleKind::U8, 1, 100},      {SampleKind::S16, 2, 200000}, {SampleKind::S24, 1, 44100},
                          {SampleKind::S32, 2, 22050},   {SampleKind::F32, 1, 48000},  {SampleKind::F32, 2, 8000}};
    for (const Case& c : cases) {
        const WAVEFORMATEX format = Format(c.kind, c.channels, c.rate);
        // No control, one control and all three: the format must be accepted whatever controls are
        // asked for.
        for (DWORD flags : {DWORD{0}, DWORD{DSBCAPS_CTRLVOLUME}, kControls}) {
            LPDIRECTSOUNDBUFFER buffer = nullptr;
            EXPECT_EQ(Create(flags, 4800, &format, &buffer), DS_OK) << format.wBitsPerSample << " bits";
            ASSERT_NE(buffer, nullptr);
            buffer->Release();
        }
    }
}

TEST_F(BufferTest, RefusesWhatItCannotPlayAndMakesNothing) {
    const WAVEFORMATEX good = Format(SampleKind::S16, 2, 44100);
    // Works on a copy of the good format, so a case changes only the fields it names and the
    // others keep their valid values.
    auto with = [&good](auto change) {
        WAVEFORMATEX format = good;
        change(format);
        return format;
    };
    struct Case {
        const char* what;
        DWORD flags;
        DWORD bytes;
        WAVEFORMATEX format;
        DWORD size = 20;
        DWORD reserved = 0;
    };
    // Several cases sit just past a limit: 0x10000000 is one byte over 0x0FFFFFFF, and a 24-bit
    // stereo frame takes 2 · 3 = 6 bytes, so 4 bytes cannot hold one. The 9-channel case also sets
    // the block alignment to 9 · 2 = 18 and the byte rate to match, so that the channel count is
    // the thing refused.
    const Case cases[] = {
        {"a flag beyond the controls", kControls | 0x100, 4800, good},
        {"the 3D control", 0x10, 4800, good},
        {"3 bytes", kControls, 3, good},
        {"more than 0x0FFFFFFF bytes", kControls, 0x10000000, good},
        {"less than a frame", kControls, 4, Format(SampleKind::S24, 2, 44100)},
        {"reserved not 0", kControls, 4800, good, 20, 1},
        {"a description of 36 bytes", kControls, 4800, good, 36},
        {"ADPCM", kControls, 4800, with([](WAVEFORMATEX& f) { f.wFormatTag = 2; })},
        {"12 bits", kControls, 4800, with([](WAVEFORMATEX& f) { f.wBitsPerSample = 12; })},
        {"16-bit float", kControls, 4800, with([](WAVEFORMATEX& f) { f.wFormatTag = 3; })},
        {"no channels", kControls, 4800, with([](WAVEFORMATEX& f) { f.nChannels = 0; })},
        {"9 channels", kControls, 4800, with([](WAVEFORMATEX& f) { f.nChannels = 9; f.nBlockAlign = 18; f.nAvgBytesPerSec = 18 * 44100; })},
        {"99 Hz", kControls, 4800, Format(SampleKind::S16, 2, 99)},
        {"200001 Hz", kControls, 4800, Format(SampleKind::S16, 2, 200001)},
        {"a wrong block alignment", kControls, 4800, with([](WAVEFORMATEX& f) { f.nBlockAlign = 2; })},
    };
    // Taken before the first refusal and compared after the last, so that a buffer made and then
    // dropped along the way would show.
    const auto before = seams::GetCounts();
    for (const Case& c : cases) {
        LPDIRECTSOUNDBUFFER buffer = nullptr;
        EXPECT_NE(Create(c.flags, c.bytes, &c.format, &buffer, c.size, c.reserved), DS_OK) << c.what;
        EXPECT_EQ(buffer, nullptr) << c.what;
    }
    LPDIRECTSOUNDBUFFER buffer = nullptr;
    EXPECT_NE(Create(kControls, 4800, nullptr, &buffer), DS_OK) << "no format";
    DSBUFFERDESC description{20, kControls, 4800, 0, const_cast<WAVEFORMATEX*>(&good)};
    // The outer object only has to be non-null to ask for aggregation; the description's address
    // serves, though it is no COM object.
    EXPECT_EQ(device_->CreateSoundBuffer(&description, &buffer, reinterpret_cast<LPUNKNOWN>(&description)),
              DSERR_NOAGGREGATION);
    // The request itself is valid here, so the status can only come from the injected failure, and
    // it must come back unchanged.
    seams::FailCall(seams::Call::CreateSoundBuffer, DSERR_OUTOFMEMORY);
    EXPECT_EQ(Create(kControls, 4800, &good, &buffer), DSERR_OUTOFMEMORY);
    EXPECT_EQ(buffer, nullptr);
    EXPECT_EQ(seams::GetCounts().buffers_created, before.buffers_created);
}

TEST_F(BufferTest, ReadsNoFurtherThanTheEighteenBytesOfTheFormat) {
    // A PCM record claiming extension bytes it does not have, at the very end
    // of its allocation so that a read past it is caught.
    auto* record = static_cast<WAVEFORMATEX*>(std::malloc(sizeof(WAVEFORMATEX)));
    *record = Format(SampleKind::S16, 1, 22050);
    // Believing this would take a reader to byte 18 + 22 = 40, well past the 18 allocated.
    record->cbSize = 22;
    LPDIRECTSOUNDBUFFER buffer = nullptr;
    EXPECT_EQ(Create(kControls, 4410, record, &buffer), DS_OK);
    // Freed while the buffer lives: the buffer has to have taken what it needs from the record
    // during creation.
    std::free(record);
    ASSERT_NE(buffer, nullptr);
    buffer->Release();
}

// The odd size is deliberate for the 16-bit case: 1001 bytes are 500 frames and one byte over, and
// the lock must still give all 1001, each of them silent.
TEST_F(BufferTest, NewBufferIsSilentStoppedAtZeroWithNeutralValues) {
    for (SampleKind kind : {SampleKind::U8, SampleKind::S16}) {
        const WAVEFORMATEX format = Format(kind, 1, 11025);
        Buffer buffer = MakeBuffer(device_.get(), format, 1001);
        ASSERT_TRUE(buffer);
        void* data = nullptr;
        DWORD bytes = 0;
        ASSERT_EQ(buffer->Lock(0, 1001, &data, &bytes, nullptr, nullptr, 0), DS_OK);
        ASSERT_EQ(bytes, 1001u);
        // Unsigned 8-bit samples are centred on 128, so zero bytes would be full negative swing
        // rather than silence.
        const std::uint8_t silence = kind == SampleKind::U8 ? 0x80 : 0x00;
        for (DWORD i = 0; i < bytes; ++i) ASSERT_EQ(static_cast<std::uint8_t*>(data)[i], silence) << i;
        ASSERT_EQ(buffer->Unlock(data, bytes, nullptr, 0), DS_OK);

        // Each variable starts at a value other than the expected one, so a getter that returned
        // DS_OK without writing would be caught.
        LONG volume = 1, pan = 1;
        DWORD frequency = 0, play = 1, write = 1;
        EXPECT_EQ(buffer->GetVolume(&volume), DS_OK);
        EXPECT_EQ(buffer->GetPan(&pan), DS_OK);
        EXPECT_EQ(buffer->GetFrequency(&frequency), DS_OK);
        EXPECT_EQ(buffer->GetCurrentPosition(&play, &write), DS_OK);
        EXPECT_EQ(volume, 0);
        EXPECT_EQ(pan, 0);
        EXPECT_EQ(frequency, 11025u);
        EXPECT_EQ(play, 0u);
        EXPECT_EQ(write, 0u);
        EXPECT_EQ(Status(buffer.get()), 0u);
    }
}

// Checks the split by address as well as by length. The start of the buffer's memory is learnt
// from a small lock first, which relies on the memory staying in place from one lock to the next.
TEST_F(BufferTest, LockGivesTwoPiecesPastTheEndAndUnlockTakesExactlyThem) {
    Buffer buffer = MakeBuffer(device_.get(), Format(SampleKind::S16, 2, 44100), 400);
    ASSERT_TRUE(buffer);
    auto* start = [&] {
        void* p = nullptr;
        DWORD n = 0;
        EXPECT_EQ(buffer->Lock(0, 4, &p, &n, nullptr, nullptr, 0), DS_OK);
        EXPECT_EQ(buffer->Unlock(p, n, nullptr, 0), DS_OK);
        return static_cast<std::uint8_t*>(p);
    }();

    struct Case {
        DWORD offset, bytes, flags;
        DWORD first_offset, first_bytes, second_bytes;
    };
    // A range running past the end wraps to the start: 390 + 30 is 420, so 10 bytes lie before the
    // end at 400 and 20 after the wrap. With DSBLOCK_ENTIREBUFFER the given length of 7 is
    // ignored, and the pieces are 400 - 250 = 150 and then 250.
    const Case cases[] = {
        {0, 400, 0, 0, 400, 0},               // the whole buffer, one piece
        {100, 300, 0, 100, 300, 0},           // up to the end exactly
        {390, 30, 0, 390, 10, 20},            // across the end
        {399, 400, 0, 399, 1, 399},           // the whole buffer from its last byte
        {250, 7, DSBLOCK_ENTIREBUFFER, 250, 150, 250},  // the whole buffer from the offset
    };
    for (const Case& c : cases) {
        void* first = nullptr;
        // Preset to values no lock would give, so that a one-piece lock is seen to write null and
        // 0 for the second piece.
        void* second = reinterpret_cast<void*>(1);
        DWORD first_bytes = 0, second_bytes = 99;
        ASSERT_EQ(buffer->Lock(c.offset, c.bytes, &first, &first_bytes, &second, &second_bytes, c.flags), DS_OK);
        EXPECT_EQ(first, start + c.first_offset);
        EXPECT_EQ(first_bytes, c.first_bytes);
        EXPECT_EQ(second, c.second_bytes ? start : nullptr);
        EXPECT_EQ(second_bytes, c.second_bytes);
        // Anything but the pieces as given is refused, and the lock stays out.
        EXPECT_NE(buffer->Unlock(first, first_bytes - 1, second, second_bytes), DS_OK);
        // The right lengths with the wrong address; the attempt before had the right addresses
        // with a wrong length.
        EXPECT_NE(buffer->Unlock(start + 1, first_bytes, second, second_bytes), DS_OK);
        // Succeeds only because the two refusals before it left the lock held.
        EXPECT_EQ(buffer->Unlock(first, first_bytes, second, second_bytes), DS_OK);
        EXPECT_NE(buffer->Unlock(first, first_bytes, second, second_bytes), DS_OK) << "unlocked twice";
    }

    void* first = nullptr;
    void* second = nullptr;
    DWORD first_bytes = 0, second_bytes = 0;
    // Offsets run from 0 to 399, so 400 is already outside.
    EXPECT_NE(buffer->Lock(400, 1, &first, &first_bytes, &second, &second_bytes, 0), DS_OK) << "offset at the end";
    EXPECT_NE(buffer->Lock(0, 401, &first, &first_bytes, &second, &second_bytes, 0), DS_OK) << "more than the buffer";
    EXPECT_NE(buffer->Lock(0, 0, &first, &first_bytes, &second, &second_bytes, 0), DS_OK) << "nothing";
    // The same range was granted above. It is refused here because it needs a second piece and the
    // caller gives nowhere to report it; ranges in one piece may pass null there.
    EXPECT_NE(buffer->Lock(390, 30, &first, &first_bytes, nullptr, nullptr, 0), DS_OK) << "no place for piece 2";
    EXPECT_NE(buffer->Lock(0, 4, nullptr, &first_bytes, nullptr, nullptr, 0), DS_OK) << "no place for piece 1";
    EXPECT_NE(buffer->Lock(0, 4, &first, &first_bytes, nullptr, nullptr, 0x8), DS_OK) << "an unknown flag";
}

// Follows a buffer from playing to lost, through a failed restore, to restored and playable.
TEST_F(BufferTest, LostBufferRefusesLockAndPlayUntilRestored) {
    Buffer buffer = MakeBuffer(device_.get(), Format(SampleKind::S16, 1, 22050), 100);
    ASSERT_TRUE(buffer);
    // Looping keeps it playing until it is marked lost, so the status check below also shows that
    // the playing and looping bits are gone.
    ASSERT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    seams::MarkBufferLost(buffer.get());
    EXPECT_EQ(Status(buffer.get()), DSBSTATUS_BUFFERLOST);
    void* data = nullptr;
    DWORD bytes = 0;
    EXPECT_EQ(buffer->Lock(0, 100, &data, &bytes, nullptr, nullptr, 0), DSERR_BUFFERLOST);
    EXPECT_EQ(buffer->Lock(0, 100, &data, &bytes, nullptr, nullptr, 0), DSERR_BUFFERLOST) << "until Restore";
    EXPECT_EQ(buffer->Play(0, 0, 0), DSERR_BUFFERLOST);

    // A restore that fails must leave the buffer lost, which the refused lock after it confirms;
    // the next call, with the failure used up, succeeds.
    seams::FailCall(seams::Call::Restore, DSERR_GENERIC);
    EXPECT_EQ(buffer->Restore(), DSERR_GENERIC);
    EXPECT_EQ(buffer->Lock(0, 100, &data, &bytes, nullptr, nullptr, 0), DSERR_BUFFERLOST);
    EXPECT_EQ(buffer->Restore(), DS_OK);
    // Restoring does not resume the loop: the buffer comes back stopped and has to be played
    // again.
    EXPECT_EQ(Status(buffer.get()), 0u);
    ASSERT_EQ(buffer->Lock(0, 100, &data, &bytes, nullptr, nullptr, 0), DS_OK);
    EXPECT_EQ(buffer->Unlock(data, bytes, nullptr, 0), DS_OK);
    EXPECT_EQ(buffer->Play(0, 0, 0), DS_OK);
}

// The stop event is set when the buffer stops by itself: a one-shot as soon
// as the output has taken the period its end is in, a loss; never for a
// Stop asked for, and no longer once it is taken away or the buffer is
// released.
TEST_F(BufferTest, StopEventIsSetWhenTheBufferStopsByItselfOnly) {
    const HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    ASSERT_NE(event, nullptr);
    auto signalled = [&] { return WaitForSingleObject(event, 0) == WAIT_OBJECT_0; };
    Buffer buffer = MakeBuffer(device_.get(), Format(SampleKind::S16, 1, 48000), 960);  // 10 ms
    ASSERT_TRUE(buffer);
    ASSERT_EQ(buffer->SetStopEvent(event), DS_OK);

    ASSERT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    Render(device_.get(), 4800);
    ASSERT_EQ(buffer->Stop(), DS_OK);
    Render(device_.get(), 480);
    EXPECT_FALSE(signalled()) << "a looped buffer played and stopped by its caller";

    ASSERT_EQ(buffer->SetCurrentPosition(0), DS_OK);
    ASSERT_EQ(buffer->Play(0, 0, 0), DS_OK);
    Render(device_.get(), 240);
    EXPECT_FALSE(signalled()) << "a one-shot still playing";
    Render(device_.get(), 480);  // its end is in this period: told once it is taken
    EXPECT_TRUE(signalled()) << "a one-shot at its end";
    EXPECT_EQ(Status(buffer.get()), 0u);

    ASSERT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    seams::MarkBufferLost(buffer.get());
    EXPECT_TRUE(signalled()) << "a looped buffer lost";
    seams::MarkBufferLost(buffer.get());
    EXPECT_FALSE(signalled()) << "lost again while stopped";

    ASSERT_EQ(buffer->Restore(), DS_OK);
    ASSERT_EQ(buffer->SetStopEvent(nullptr), DS_OK);
    ASSERT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    seams::MarkBufferLost(buffer.get());
    EXPECT_FALSE(signalled()) << "the event taken away";
    buffer.reset();
    CloseHandle(event);
}

// Every setter is tried at both ends of its range and one step beyond. The last value accepted in
// each list is unlike the others, so it is the one that has to survive the refusals.
TEST_F(BufferTest, ValuesOutOfRangeFailAndChangeNothing) {
    Buffer buffer = MakeBuffer(device_.get(), Format(SampleKind::S16, 2, 32000), 6400);
    ASSERT_TRUE(buffer);
    auto volume = [&] { LONG v = 1; EXPECT_EQ(buffer->GetVolume(&v), DS_OK); return v; };
    auto pan = [&] { LONG v = 1; EXPECT_EQ(buffer->GetPan(&v), DS_OK); return v; };
    auto frequency = [&] { DWORD v = 1; EXPECT_EQ(buffer->GetFrequency(&v), DS_OK); return v; };

    // Volume only attenuates, in hundredths of a decibel: 0 is full and -10000 the lowest, so 1 is
    // refused below.
    for (LONG v : {-10000, -1, 0, -4321}) {
        EXPECT_EQ(buffer->SetVolume(v), DS_OK);
        EXPECT_EQ(volume(), v);
    }
    for (LONG v : {-10001, 1, 10000}) EXPECT_NE(buffer->SetVolume(v), DS_OK) << v;
    EXPECT_EQ(volume(), -4321);

    // Pan is signed about the centre at 0, so unlike volume it takes positive values up to 10000.
    for (LONG v : {-10000, 10000, 0, 777}) {
        EXPECT_EQ(buffer->SetPan(v), DS_OK);
        EXPECT_EQ(pan(), v);
    }
    for (LONG v : {-10001, 10001}) EXPECT_NE(buffer->SetPan(v), DS_OK) << v;
    EXPECT_EQ(pan(), 777);

    for (DWORD v : {100u, 200000u, 44100u}) {
        EXPECT_EQ(buffer->SetFrequency(v), DS_OK);
        EXPECT_EQ(frequency(), v);
    }
    for (DWORD v : {99u, 200001u, 1u}) EXPECT_NE(buffer->SetFrequency(v), DS_OK) << v;
    EXPECT_EQ(frequency(), 44100u);
    // Returns to the rate of the buffer's format, 32000, and not to the rate set before.
    EXPECT_EQ(buffer->SetFrequency(DSBFREQUENCY_ORIGINAL), DS_OK);
    EXPECT_EQ(frequency(), 32000u);

    // The size of the buffer is one byte past its last position, so it is refused and the cursor
    // stays at 0.
    EXPECT_NE(buffer->SetCurrentPosition(6400), DS_OK);
    EXPECT_EQ(PlayCursor(buffer.get()), 0u);
    // A 16-bit stereo frame is 4 bytes, so 1003 is rounded down to 250 · 4 = 1000.
    EXPECT_EQ(buffer->SetCurrentPosition(1003), DS_OK);
    EXPECT_EQ(PlayCursor(buffer.get()), 1000u) << "frame-aligned";
    // A reserved argument other than 0 and a flag Play does not take are both refused, and neither
    // attempt may start the buffer.
    EXPECT_NE(buffer->Play(1, 0, 0), DS_OK);
    EXPECT_NE(buffer->Play(0, 0, 0x2), DS_OK);
    EXPECT_EQ(Status(buffer.get()), 0u);
}

// Asks for pan alone. Reading is refused just as setting is, even for values that would be valid,
// while pan keeps working: each control is granted by itself.
TEST_F(BufferTest, ControlsNotAskedForAreUnavailable) {
    const WAVEFORMATEX format = Format(SampleKind::S16, 1, 22050);
    LPDIRECTSOUNDBUFFER raw = nullptr;
    ASSERT_EQ(Create(DSBCAPS_CTRLPAN, 100, &format, &raw), DS_OK);
    Buffer buffer(raw);
    LONG value = 0;
    DWORD frequency = 0;
    EXPECT_EQ(buffer->SetVolume(0), DSERR_CONTROLUNAVAIL);
    EXPECT_EQ(buffer->GetVolume(&value), DSERR_CONTROLUNAVAIL);
    EXPECT_EQ(buffer->SetFrequency(22050), DSERR_CONTROLUNAVAIL);
    EXPECT_EQ(buffer->GetFrequency(&frequency), DSERR_CONTROLUNAVAIL);
    EXPECT_EQ(buffer->SetPan(100), DS_OK);
}

// Runs the operations one after another on the same buffer, so each case has to leave it usable
// for the next: no lock held and no failure pending.
TEST_F(BufferTest, EveryOperationHonoursAnInjectedFailureOnce) {
    Buffer buffer = MakeBuffer(device_.get(), Format(SampleKind::S16, 1, 22050), 100);
    ASSERT_TRUE(buffer);
    IDirectSoundBuffer* b = buffer.get();
    void* data = nullptr;
    DWORD bytes = 0, value = 0;
    LONG number = 0;
    // The calls are wrapped because their arguments differ; each wrapper returns the status of the
    // operation under test.
    struct Case {
        seams::Call call;
        std::function<HRESULT()> run;
    };
    const Case cases[] = {
        {seams::Call::Play, [&] { return b->Play(0, 0, 0); }},
        {seams::Call::Stop, [&] { return b->Stop(); }},
        {seams::Call::Lock,
         [&] {
             HRESULT status = b->Lock(0, 10, &data, &bytes, nullptr, nullptr, 0);
             // Given back at once, since the case locks three times and the Unlock case after it
             // locks again.
             if (status == DS_OK) b->Unlock(data, bytes, nullptr, 0);
             return status;
         }},
        {seams::Call::Unlock,
         [&] {
             EXPECT_EQ(b->Lock(0, 10, &data, &bytes, nullptr, nullptr, 0), DS_OK);
             HRESULT status = b->Unlock(data, bytes, nullptr, 0);
             // An injected failure must not consume the lock, so the same pieces are still
             // accepted on the second try. That second try also frees the buffer for the next run.
             if (status != DS_OK) {
                 EXPECT_EQ(b->Unlock(data, bytes, nullptr, 0), DS_OK);
             }
             return status;
         }},
        {seams::Call::Restore, [&] { return b->Restore(); }},
        {seams::Call::GetStatus, [&] { return b->GetStatus(&value); }},
        {seams::Call::GetCurrentPosition, [&] { return b->GetCurrentPosition(&value, &bytes); }},
        {seams::Call::SetCurrentPosition, [&] { return b->SetCurrentPosition(0); }},
        {seams::Call::SetVolume, [&] { return b->SetVolume(0); }},
        {seams::Call::SetPan, [&] { return b->SetPan(0); }},
        {seams::Call::SetFrequency, [&] { return b->SetFrequency(0); }},
        {seams::Call::GetVolume, [&] { return b->GetVolume(&number); }},
        {seams::Call::GetPan, [&] { return b->GetPan(&number); }},
        {seams::Call::GetFrequency, [&] { return b->GetFrequency(&value); }},
    };
    for (const Case& c : cases) {
        // The last argument lets one call through first: the three runs below give DS_OK,
        // DSERR_GENERIC and DS_OK.
        seams::FailCall(c.call, DSERR_GENERIC, 1);
        EXPECT_EQ(c.run(), DS_OK) << static_cast<int>(c.call) << ": the skipped call";
        EXPECT_EQ(c.run(), DSERR_GENERIC) << static_cast<int>(c.call);
        EXPECT_EQ(c.run(), DS_OK) << static_cast<int>(c.call) << ": once only";
    }
}

// Gives up the device before the buffer, the reverse of the usual order, to show that the buffer
// holds a reference of its own.
TEST_F(BufferTest, BuffersAreCountedAndKeepTheirDeviceAlive) {
    const auto before = seams::GetCounts();
    Buffer buffer = MakeBuffer(device_.get(), Format(SampleKind::S16, 1, 22050), 100);
    ASSERT_TRUE(buffer);
    EXPECT_EQ(seams::GetCounts().buffers_created - before.buffers_created, 1);
    device_.reset();
    EXPECT_EQ(seams::GetCounts().devices_released, before.devices_released) << "the buffer holds it";
    // The device has to be alive and working, not merely uncounted, so the buffer is used after
    // the caller's reference is gone.
    EXPECT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    EXPECT_EQ(buffer->SetVolume(-100), DS_OK);
    // The buffer goes while still looping. Its release drops the last reference to the device, so
    // both counts are expected to have risen by the time they are read.
    buffer.reset();
    const auto after = seams::GetCounts();
    EXPECT_EQ(after.buffers_released - before.buffers_released, 1);
    EXPECT_EQ(after.devices_released - before.devices_released, 1);
}

TEST_F(BufferTest, DeviceIdentifiersNameTheKnownOutputsOnly) {
    const GUID null_output = {0x5A41524E, 0x0000, 0x4E55, {0x4C, 0x4C, 0x4F, 0x55, 0x54, 0x50, 0x55, 0x54}};
    const GUID default_playback = {0xDEF00000, 0x9C6D, 0x47ED, {0xAA, 0xF1, 0x4D, 0xDA, 0x8F, 0x2B, 0x5C, 0x03}};
    GUID unknown = null_output;
    // One bit changed in the last byte: an identifier has to match in full, and a near miss must
    // not fall back to a default output.
    unknown.Data4[7] ^= 1;
    for (const GUID* id : {&null_output, &default_playback}) {
        LPDIRECTSOUND device = nullptr;
        ASSERT_EQ(DirectSoundCreate(id, &device, nullptr), DS_OK);
        device->Release();
    }
    // Starts non-null so that the check after the refusal proves the pointer was cleared.
    LPDIRECTSOUND device = reinterpret_cast<LPDIRECTSOUND>(1);
    EXPECT_NE(DirectSoundCreate(&unknown, &device, nullptr), DS_OK);
    EXPECT_EQ(device, nullptr);
    // The wav output fails to open where its file cannot be made.
    LPDIRECTSOUND wav = reinterpret_cast<LPDIRECTSOUND>(1);
    // The output choice is passed directly here, so ZARNDSND_OUTPUT need not be changed. The
    // directory does not exist, so the file cannot be created, and the failure must be reported at
    // creation rather than at the first sound.
    EXPECT_NE(CreateDirectSound(OutputChoice{OutputChoice::Kind::Wav, "/nonexistent-dir/x.wav"}, &wav), DS_OK);
    EXPECT_EQ(wav, nullptr);
}

}  // namespace
}  // namespace zarndsnd::engine::testing
