#include <algorithm>
#include <cstring>

#include "platform/threads.h"
#include "sound/sound.h"
#include "zarndsnd.h"

namespace zarndsnd {

namespace {

constexpr DWORD kPollMs = 50;
constexpr std::int32_t kSilentVolume = -10000;

// Locks `count` bytes at `offset`, restoring a lost buffer once.
bool LockRegion(LPDIRECTSOUNDBUFFER buffer, DWORD offset, DWORD count, LPVOID* first, DWORD* first_bytes,
                LPVOID* second, DWORD* second_bytes) {
    HRESULT status = buffer->Lock(offset, count, first, first_bytes, second, second_bytes, 0);
    if (status == DSERR_BUFFERLOST) {
        if (buffer->Restore() != DS_OK) return false;
        status = buffer->Lock(offset, count, first, first_bytes, second, second_bytes, 0);
    }
    return status == DS_OK;
}

// One poll's fade step. The caller's thread may store a new request at any
// moment, so each field is read once, and a step computed from an old
// request is dropped rather than stored over a new one.
void FadeStep(Sound& sound) {
    const std::int32_t total = sound.fade_total;
    if (total <= 0) return;
    std::int32_t left = sound.fade_left;
    // A request stores its total before its length: a total that changed
    // since the first read means `left` may already be the new request's.
    if (sound.fade_total != total) return;
    const std::int32_t next = left - static_cast<std::int32_t>(kPollMs);
    if (next < 0) {
        if (sound.fade_left.compare_exchange_strong(left, 0)) {
            std::int32_t expected = total;
            sound.fade_total.compare_exchange_strong(expected, 0);
        }
        return;
    }
    if (!sound.fade_left.compare_exchange_strong(left, next)) return;
    const std::int64_t level = sound.volume;
    const auto faded = static_cast<LONG>((level - kSilentVolume) * next / total + kSilentVolume);
    sound.buffer->SetVolume(faded);  // a failed step does not end the playback
}

// Returns DSND_OK when the playback ran its course, DSND_ERR_FAILED when a
// buffer call failed.
std::int32_t RunPlayback(Sound& sound) {
    const DWORD play_flags = sound.looping != 0 ? DSBPLAY_LOOPING : 0;
    if (!sound.FillData(sound.data, sound.data_size)) return DSND_ERR_FAILED;
    if (sound.looping == 0 &&
        !FillSilence(sound.buffer, sound.data_size, sound.tail_size, sound.format->wBitsPerSample))
        return DSND_ERR_FAILED;
    LPDIRECTSOUNDBUFFER buffer = sound.buffer;
    sound.last_play_pos = 0;
    if (buffer->SetCurrentPosition(0) != DS_OK) return DSND_ERR_FAILED;
    if (buffer->Play(0, 0, play_flags) != DS_OK) return DSND_ERR_FAILED;
    if (buffer->SetVolume(sound.volume) != DS_OK) return DSND_ERR_FAILED;

    DWORD status = 0;
    do {
        sound.WaitForPoll();
        if (buffer->GetStatus(&status) != DS_OK) return DSND_ERR_FAILED;
        if (sound.looping == 0) {
            DWORD play = 0;
            DWORD write = 0;
            if (buffer->GetCurrentPosition(&play, &write) != DS_OK) return DSND_ERR_FAILED;
            if (play > sound.data_size) status = 0;
            if (sound.last_play_pos > play) status = 0;  // the cursor went back: the end has passed
            sound.last_play_pos = play;
        }
        FadeStep(sound);
        if (sound.fade_total == 0) status = 0;
    } while (status & DSBSTATUS_PLAYING);
    return DSND_OK;
}

}  // namespace

int Sound::FillData(const void* source, DWORD count) {
    if (buffer == nullptr) return 0;
    LPVOID first = nullptr;
    LPVOID second = nullptr;
    DWORD first_bytes = 0;
    DWORD second_bytes = 0;
    if (!LockRegion(buffer, 0, count, &first, &first_bytes, &second, &second_bytes)) return 0;
    // Never more than was asked for, whatever the pieces say.
    const DWORD head = std::min(first_bytes, count);
    std::memcpy(first, source, head);
    if (second != nullptr) std::memcpy(second, static_cast<const BYTE*>(source) + head, std::min(second_bytes, count - head));
    return buffer->Unlock(first, first_bytes, second, second_bytes) == DS_OK ? 1 : 0;
}

int FillSilence(LPDIRECTSOUNDBUFFER buffer, DWORD offset, DWORD count, DWORD bits_per_sample) {
    const int silence = bits_per_sample == 8 ? 0x80 : 0x00;
    if (buffer == nullptr) return 0;
    if (count == 0) return 1;
    LPVOID first = nullptr;
    LPVOID second = nullptr;
    DWORD first_bytes = 0;
    DWORD second_bytes = 0;
    if (!LockRegion(buffer, offset, count, &first, &first_bytes, &second, &second_bytes)) return 0;
    const DWORD head = std::min(first_bytes, count);
    std::memset(first, silence, head);
    if (second != nullptr) std::memset(second, silence, std::min(second_bytes, count - head));
    return buffer->Unlock(first, first_bytes, second, second_bytes) == DS_OK ? 1 : 0;
}

void Sound::WaitForPoll() {
    if (wake != nullptr)
        WaitForSingleObject(wake, kPollMs);
    else
        Sleep(kPollMs);
}

DWORD WINAPI PlaybackThread(LPVOID argument) {
    Sound& sound = *static_cast<Sound*>(argument);
    sound.last_error = RunPlayback(sound);
    if (sound.buffer != nullptr) sound.buffer->Stop();
    return static_cast<DWORD>(sound.last_error.load());
}

}  // namespace zarndsnd
