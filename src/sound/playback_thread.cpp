#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>

#include "log/failure_log.h"
#include "platform/threads.h"
#include "sound/playback_ticket.h"
#include "sound/sound.h"
#include "zarndsnd.h"

namespace zarndsnd {

namespace {

constexpr DWORD kPollMs = 50;
constexpr std::int32_t kSilentVolume = -10000;

// False, with the failure log told which buffer call failed and how.
bool Refused(HRESULT status, const char* call) {
    log::WhyCall(call, status);
    return false;
}

// Locks `count` bytes at `offset`, restoring a lost buffer once.
bool LockRegion(LPDIRECTSOUNDBUFFER buffer, DWORD offset, DWORD count, LPVOID* first, DWORD* first_bytes,
                LPVOID* second, DWORD* second_bytes) {
    HRESULT status = buffer->Lock(offset, count, first, first_bytes, second, second_bytes, 0);
    if (status == DSERR_BUFFERLOST) {
        if (HRESULT restored = buffer->Restore(); restored != DS_OK) return Refused(restored, "Restore");
        status = buffer->Lock(offset, count, first, first_bytes, second, second_bytes, 0);
    }
    return status == DS_OK || Refused(status, "Lock");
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

using Clock = std::chrono::steady_clock;

// A playback with nothing due looks at its buffer at least this often, so
// that a cursor that stalled and went on, a clock that drifts from the
// estimate, a buffer that stopped by itself or a call that started failing is
// caught up with even when the caller asks nothing.
constexpr DWORD kLongestAimMs = Sound::kLongestLookMs;

// A looped playback's sleep with nothing due: until woken, where its buffer
// tells it of a stop by itself; else until the next look.
DWORD IdleLookMs(const Sound& sound) { return sound.stop_notice != 0 ? INFINITE : kLongestAimMs; }

// How far ahead a look planned "never" is stamped, so that stamps still
// compare as signed differences.
constexpr std::uint32_t kFarLookMs = 0x3FFFFFFF;

// RunPlayback's result for a thread the caller dismissed: no last-error code.
constexpr std::int32_t kDismissed = 1;

// Whole milliseconds from now until `when`, rounded up; 0 once it is past.
DWORD MillisecondsUntil(Clock::time_point when, Clock::time_point now) {
    if (when <= now) return 0;
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(when - now).count();
    return static_cast<DWORD>(std::min<std::int64_t>(ms, INFINITE - 1));
}

// Near a one-shot's end, how often its cursor is read until it has passed
// the data; and how far past the expected end the thread first looks: about
// what lies mixed ahead of the play cursor, so that one look usually finds
// the end, some 20 ms after the last sample.
constexpr DWORD kEndPollMs = 20;

// How long a one-shot sound may sleep, its cursors at `play` and `write`,
// before it must look again: until just after its last sample is played,
// worked out at the buffer's current frequency. What lies between the two
// cursors has already been mixed, at the frequency it was mixed at; only what
// lies beyond the write cursor plays at the current one, so that is what is
// counted (counted from the play cursor, a frequency lowered near the end
// would stretch frames long since heard into seconds). A frequency the buffer
// cannot tell falls back to polling.
DWORD OneShotWait(const Sound& sound, LPDIRECTSOUNDBUFFER buffer, DWORD play, DWORD write) {
    const DWORD from = write >= play ? write : play;  // a write cursor behind has wrapped
    if (from >= sound.data_size) return kEndPollMs;
    DWORD frequency = 0;
    if (buffer->GetFrequency(&frequency) != DS_OK || frequency == 0) return kPollMs;
    const std::uint64_t align = std::max<WORD>(sound.format->nBlockAlign, 1);
    const std::uint64_t frames = (std::uint64_t{sound.data_size - from} + align - 1) / align;
    const std::uint64_t left_ms = (frames * 1000 + frequency - 1) / frequency;
    return static_cast<DWORD>(std::min<std::uint64_t>(left_ms + kEndPollMs, kLongestAimMs));
}

// Writes the samples, and the tail for one-shot play, unless the buffer
// still holds them: a buffer is written when it is new, and after it was
// lost (whatever it held is gone then).
bool FillIfNeeded(Sound& sound, LPDIRECTSOUNDBUFFER buffer) {
    if (sound.filled != 0) {
        DWORD status = 0;
        if (HRESULT got = buffer->GetStatus(&status); got != DS_OK) return Refused(got, "GetStatus");
        if ((status & DSBSTATUS_BUFFERLOST) == 0) return true;
    }
    sound.filled = 0;
    if (!sound.FillData(sound.data, sound.data_size)) return false;
    if (sound.looping == 0 &&
        !FillSilence(buffer, sound.data_size, sound.tail_size, sound.format->wBitsPerSample))
        return false;
    sound.filled = 1;
    return true;
}

// DSND_ERR_FAILED, with the failure log told which buffer call failed.
std::int32_t Failed(HRESULT status, const char* call) {
    log::WhyCall(call, status);
    return DSND_ERR_FAILED;
}

// Returns DSND_OK when the playback ran its course, DSND_ERR_FAILED when a
// buffer call failed, kDismissed when the caller ended it while it slept.
//
// The thread sleeps on its ticket's event and wakes early only for what is
// due without the caller: the next step of a fade, and the end of a one-shot
// sound; otherwise it looks at its buffer every kLongestAimMs (a looped one
// whose buffer tells it of a stop: never on its own), or when the
// caller asks.
std::int32_t RunPlayback(Sound& sound, PlaybackTicket& ticket) {
    if (const std::int32_t started = sound.StartBuffer(); started != DSND_OK) return started;
    LPDIRECTSOUNDBUFFER buffer = sound.buffer;

    DWORD aim = sound.FirstLookMs();
    Clock::time_point aimed_at = Clock::now();
    bool fading = false;
    Clock::time_point next_step{};
    DWORD status = 0;
    do {
        Clock::time_point now = Clock::now();
        DWORD wait = aim == INFINITE ? INFINITE : MillisecondsUntil(aimed_at + std::chrono::milliseconds(aim), now);
        if (fading) wait = std::min(wait, MillisecondsUntil(next_step, now));
        sound.life.state.next_look.store(MillisecondTicks(now) + std::min<std::uint32_t>(wait, kFarLookMs),
                                         std::memory_order_relaxed);
        switch (ticket.Sleep(wait)) {
        case PlaybackTicket::Woken::kLeave:
            return kDismissed;
        case PlaybackTicket::Woken::kRestarted:
            // A new playback, started by the caller while this thread slept:
            // its buffer (the same one: a new mode takes a new thread) is
            // looked at afresh, with no fade under way.
            if (ticket.RestartFailed()) return DSND_ERR_FAILED;
            buffer = sound.buffer;
            fading = false;
            break;
        case PlaybackTicket::Woken::kGoOn:
            break;
        }

        if (HRESULT got = buffer->GetStatus(&status); got != DS_OK) return Failed(got, "GetStatus");
        now = Clock::now();
        sound.life.state.last_look.store(MillisecondTicks(now), std::memory_order_relaxed);
        aim = IdleLookMs(sound);
        aimed_at = now;
        if (sound.looping == 0) {
            DWORD play = 0;
            DWORD write = 0;
            if (HRESULT got = buffer->GetCurrentPosition(&play, &write); got != DS_OK)
                return Failed(got, "GetCurrentPosition");
            if (play > sound.data_size) status = 0;
            if (sound.last_play_pos > play) status = 0;  // the cursor went back: the end has passed
            sound.last_play_pos = play;
            if (status & DSBSTATUS_PLAYING) aim = OneShotWait(sound, buffer, play, write);
        }
        // A fade steps every poll interval from its request on; a wake-up
        // between its steps (a new frequency, another stop) steps nothing.
        if (sound.fade_total > 0) {
            if (!fading) {
                fading = true;
                next_step = now + std::chrono::milliseconds(kPollMs);
            } else if (now >= next_step) {
                FadeStep(sound);
                next_step += std::chrono::milliseconds(kPollMs);
                // Far behind (a stalled machine): count afresh rather than race.
                if (next_step <= now) next_step = now + std::chrono::milliseconds(kPollMs);
            }
        } else {
            fading = false;
        }
        if (sound.fade_total == 0) status = 0;
    } while (status & DSBSTATUS_PLAYING);
    return DSND_OK;
}

}  // namespace

std::int32_t Sound::StartBuffer() {
    if (buffer == nullptr) {
        log::Why("the sound has no buffer");
        return DSND_ERR_FAILED;
    }
    const DWORD play_flags = looping != 0 ? DSBPLAY_LOOPING : 0;
    if (!FillIfNeeded(*this, buffer)) return DSND_ERR_FAILED;
    last_play_pos = 0;
    if (HRESULT set = buffer->SetCurrentPosition(0); set != DS_OK) return Failed(set, "SetCurrentPosition(0)");
    // Before Play, so that not one period sounds at the buffer's old volume.
    if (HRESULT set = buffer->SetVolume(volume); set != DS_OK) return Failed(set, "SetVolume");
    if (HRESULT played = buffer->Play(0, 0, play_flags); played != DS_OK) return Failed(played, "Play");
    return DSND_OK;
}

DWORD Sound::FirstLookMs() {
    return std::min<DWORD>(looping == 0 ? OneShotWait(*this, buffer, 0, 0) : IdleLookMs(*this), kFarLookMs);
}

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
    const HRESULT unlocked = buffer->Unlock(first, first_bytes, second, second_bytes);
    return unlocked == DS_OK || Refused(unlocked, "Unlock") ? 1 : 0;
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
    const HRESULT unlocked = buffer->Unlock(first, first_bytes, second, second_bytes);
    return unlocked == DS_OK || Refused(unlocked, "Unlock") ? 1 : 0;
}

DWORD WINAPI PlaybackThread(LPVOID argument) {
    PlaybackTicket& ticket = *static_cast<PlaybackTicket*>(argument);
    Sound& sound = ticket.sound;
    // Its failures have no exported call to report them: the thread writes
    // its own line, under its own name, with its sound's handle.
    log::Begin();
    const std::int32_t result = RunPlayback(sound, ticket);
    DWORD code = 0;
    if (result != kDismissed) {
        sound.last_error = result;
        if (result != DSND_OK) log::Fail("PlaybackThread", log::Subject::Handle(&sound));
        if (sound.buffer != nullptr) sound.buffer->Stop();
        code = static_cast<DWORD>(result);
        sound.life.LetGo(sound);
    }
    ticket.Release();
    return code;
}

}  // namespace zarndsnd
