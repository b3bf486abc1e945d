#include <cstdio>

#include "log/failure_log.h"
#include "platform/threads.h"
#include "sound/sound.h"
#include "zarndsnd.h"

namespace zarndsnd {

namespace {
constexpr DWORD kResumeFailed = 0xFFFFFFFF;
constexpr std::int32_t kLongestFade = 0xFFFF;
// A playback thread makes no deep calls: a small stack is plenty, and it
// keeps a thousand of them from reserving (and later unmapping) gigabytes.
constexpr SIZE_T kPlaybackStackBytes = 256 * 1024;

// A control asked of a sound without a buffer: 0, with the failure log told.
int NoBuffer() {
    log::Why("the sound has no buffer");
    return 0;
}

// Out of the callers' way: its buffer would cost every control a larger
// frame.
[[gnu::noinline]] void NoteRefused(HRESULT status, const char* call, long long value) {
    char text[48];
    std::snprintf(text, sizeof text, "%s(%lld)", call, value);
    log::WhyCall(text, status);
}

// Whether a buffer call failed; the failure log hears it as `call`, with the
// value it was given.
bool Refused(HRESULT status, const char* call, long long value) {
    if (status == DS_OK) return false;
    if (log::On()) NoteRefused(status, call, value);
    return true;
}

bool Refused(HRESULT status, const char* call) {
    if (status == DS_OK) return false;
    log::WhyCall(call, status);
    return true;
}
}  // namespace

int Sound::Play(std::int32_t loop) {
    if (buffer == nullptr) {
        last_error = DSND_ERR_STATE;
        log::Why("the sound has no buffer");
        return 0;
    }
    // The earlier playback, if any, honours this stop and ends; the buffer
    // is touched again only once it has.
    Stop(0);
    if (IsRunning()) WaitForThreadEnd(2000);

    // The mode is looped or not: 1, 2 and TRUE all loop alike.
    if ((loop != 0) != (looping != 0)) {
        tail_size = TailSize(*format);
        LPDIRECTSOUNDBUFFER remade = CreateBuffer(direct_sound, format, loop != 0 ? data_size : data_size + tail_size);
        if (remade == nullptr) {
            last_error = DSND_ERR_FAILED;
            return 0;
        }
        buffer->Release();
        buffer = remade;
        filled = 0;
        // A fresh buffer is at full volume; a caller reading the volume right
        // after this call sees the sound's own, as the thread sets it again
        // before the buffer plays.
        buffer->SetVolume(volume);
    }

    // A stop request left over from above must not wake the new thread.
    if (wake != nullptr) ResetEvent(wake);
    if (!Start(PlaybackThread, this, kPlaybackStackBytes)) {
        // The buffer stays, so that the next Play can try again.
        last_error = DSND_ERR_FAILED;
        log::Why("the playback thread could not start");
        return 0;
    }
    looping = loop;
    // Marked as running before the thread can run, so that a stop asked for
    // right after this call is not overwritten by the thread.
    fade_total = -1;
    fade_left = -1;

    DWORD previous;
    do {
        previous = Resume();
    } while (previous > 1 && previous != kResumeFailed);
    if (previous == kResumeFailed) {
        // The thread never ran; it ends without touching the sound.
        Terminate();
        WaitForSingleObject(handle, INFINITE);
        last_error = DSND_ERR_FAILED;
        log::Why("the playback thread could not be resumed");
        return 0;
    }
    return 1;
}

std::int32_t Sound::Stop(std::int32_t fade_ms) {
    const std::int32_t taken = fade_ms < 0 || fade_ms > kLongestFade ? 0 : fade_ms;
    if (taken != fade_ms) log::Why("a fade of %d ms lies outside 0 to %d: stopped at once", fade_ms, kLongestFade);
    fade_total = taken;
    fade_left = taken;
    // The thread may be asleep with no time limit; a fade starts its steps
    // from now.
    if (wake != nullptr) SetEvent(wake);
    return taken;
}

int Sound::SetVolume(LONG value) {
    if (buffer == nullptr) return NoBuffer();
    if (Refused(buffer->SetVolume(value), "SetVolume", value)) return 0;
    volume = value;
    return 1;
}

int Sound::SetPan(LONG pan) {
    if (buffer == nullptr) return NoBuffer();
    return Refused(buffer->SetPan(pan), "SetPan", pan) ? 0 : 1;
}

int Sound::SetFrequency(DWORD frequency) {
    if (buffer == nullptr) return NoBuffer();
    if (Refused(buffer->SetFrequency(frequency), "SetFrequency", frequency)) return 0;
    // A one-shot's end moves with its frequency: its thread aims again.
    if (wake != nullptr) SetEvent(wake);
    return 1;
}

LONG Sound::GetVolume() {
    LONG value = 0;
    if (buffer == nullptr) return NoBuffer();
    return Refused(buffer->GetVolume(&value), "GetVolume") ? 0 : value;
}

LONG Sound::GetPan() {
    LONG value = 0;
    if (buffer == nullptr) return NoBuffer();
    return Refused(buffer->GetPan(&value), "GetPan") ? 0 : value;
}

DWORD Sound::GetFrequency() {
    DWORD value = 0;
    if (buffer == nullptr) return NoBuffer();
    return Refused(buffer->GetFrequency(&value), "GetFrequency") ? 0 : value;
}

}  // namespace zarndsnd
