#include "fuzz_support.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <vector>

#include "platform/audio.h"
#include "platform/linux/engine/device_ids.h"
#include "platform/linux/engine/seams.h"
#include "sound/sound.h"

namespace zarndsnd::fuzz {

namespace {

// A window value no program would have; the engine only checks for null.
void* const kWindow = reinterpret_cast<void*>(0x5A4E);

constexpr std::uint32_t kRenderFrames = 480;

void Render(IDirectSound* engine, std::vector<std::int16_t>& frames) {
    Check(engine::seams::RenderDevice(engine, frames.data(), kRenderFrames), "render on demand");
}

// The sound's samples through the mixer: at the file's rate, at the slowest
// and the fastest rate a buffer takes, panned, faded and stopped.
// `format` is the sound's whole record: 18 bytes and its cbSize extension.
void MixOnDemand(const WAVEFORMATEX& format, const BYTE* data, DWORD size) {
    IDirectSound* engine = nullptr;
    Check(DirectSoundCreate(&engine::kNullOutputDevice, &engine, nullptr) == DS_OK, "engine device");
    const BYTE* record = reinterpret_cast<const BYTE*>(&format);
    std::vector<BYTE> copy(record, record + sizeof(WAVEFORMATEX) + format.cbSize);
    DSBUFFERDESC description{};
    description.dwSize = platform::kBufferDescriptionSize;
    description.dwFlags = DSBCAPS_CTRLFREQUENCY | DSBCAPS_CTRLPAN | DSBCAPS_CTRLVOLUME;
    description.dwBufferBytes = size;
    description.lpwfxFormat = reinterpret_cast<WAVEFORMATEX*>(copy.data());
    IDirectSoundBuffer* buffer = nullptr;
    // A buffer of the data alone may be too small to be made; the sound's
    // own buffer had its tail.
    if (engine->CreateSoundBuffer(&description, &buffer, nullptr) == DS_OK) {
        LPVOID first = nullptr;
        LPVOID second = nullptr;
        DWORD first_bytes = 0;
        DWORD second_bytes = 0;
        Check(buffer->Lock(0, size, &first, &first_bytes, &second, &second_bytes, 0) == DS_OK, "lock");
        std::memcpy(first, data, first_bytes);
        Check(buffer->Unlock(first, first_bytes, second, second_bytes) == DS_OK, "unlock");
        std::vector<std::int16_t> frames(2 * kRenderFrames);
        Check(buffer->Play(0, 0, DSBPLAY_LOOPING) == DS_OK, "play looped");
        Render(engine, frames);
        for (DWORD rate : {DSBFREQUENCY_MIN, DSBFREQUENCY_MAX}) {
            Check(buffer->SetFrequency(rate) == DS_OK, "frequency");
            Render(engine, frames);
        }
        Check(buffer->SetPan(-3000) == DS_OK && buffer->SetVolume(-600) == DS_OK, "pan and volume");
        Render(engine, frames);
        Check(buffer->SetCurrentPosition(0) == DS_OK && buffer->Play(0, 0, 0) == DS_OK, "play once");
        Render(engine, frames);
        buffer->Stop();
        Render(engine, frames);
        buffer->Release();
    }
    engine->Release();
}

}  // namespace

void Check(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "zarndsnd fuzz check failed: %s\n", what);
    std::abort();
}

DSNDDEVICE Device() {
    static DSNDDEVICE device = DSoundInitialize(kWindow, &engine::kNullOutputDevice);
    Check(device != nullptr, "null-output device");
    return device;
}

void PlayBrieflyAndClose(DSNDSOUND handle) {
    const Sound& sound = *reinterpret_cast<const Sound*>(handle);
    MixOnDemand(*sound.format, sound.data, sound.data_size);

    Check(DSoundPlay(handle, 0) == 1, "play once");
    // Too few bytes for a looped buffer of the data alone fails the start,
    // and nothing then plays.
    if (DSoundPlay(handle, 1) == 0) Check(DSoundIsPlaying(handle) == 0, "a failed start plays nothing");
    Check(DSoundStop(handle, 20) == 20, "fade taken");
    DSoundClose(handle);
    Check(DSoundIsPlaying(handle) == 0, "closed sound rejected");
}

void CheckNothingHeld(const testing::Ledger& ledger) {
    const testing::Outstanding held = ledger.Since();
    if (held == testing::Outstanding{}) return;
    std::cerr << "zarndsnd fuzz: held after the input: " << held << std::endl;
    std::abort();
}

}  // namespace zarndsnd::fuzz
