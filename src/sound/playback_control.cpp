#include <cstdio>

#include "log/failure_log.h"
#include "platform/threads.h"
#include "sound/playback_ticket.h"
#include "sound/sound.h"
#include "zarndsnd.h"

namespace zarndsnd {

namespace {
constexpr std::int32_t kLongestFade = 0xFFFF;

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

void Sound::RequestStop(std::int32_t fade_ms) {
    fade_total = fade_ms;
    fade_left = fade_ms;
}

std::int32_t Sound::Stop(std::int32_t fade_ms) {
    const std::int32_t taken = fade_ms < 0 || fade_ms > kLongestFade ? 0 : fade_ms;
    if (taken != fade_ms) log::Why("a fade of %d ms lies outside 0 to %d: stopped at once", fade_ms, kLongestFade);
    RequestStop(taken);
    PlaybackTicket* const ticket = life.state.ticket;
    if (ticket == nullptr) return taken;
    if (taken == 0 && life.DismissAsleep(*this)) return taken;
    // The thread may be asleep with nothing due; a fade starts its steps
    // from now.
    SetEvent(ticket->wake);
    return taken;
}

int Sound::IsPlaying() {
    if (!IsRunning()) return 0;
    const std::uint32_t now = MillisecondTicks();
    PlaybackLife::State& lived = life.state;
    const auto since = static_cast<std::int32_t>(now - lived.last_look.load(std::memory_order_relaxed));
    const auto until = static_cast<std::int32_t>(lived.next_look.load(std::memory_order_relaxed) - now);
    // A one-shot whose buffer tells it of a stop needs no look asked for:
    // its end and a loss wake it, and it looks near its end in any case.
    const bool told = stop_notice != 0 && looping == 0;
    if (lived.ticket != nullptr && !told && since >= static_cast<std::int32_t>(kLookGapMs) &&
        until > static_cast<std::int32_t>(kLookGapMs)) {
        lived.last_look.store(now, std::memory_order_relaxed);
        SetEvent(lived.ticket->wake);
    }
    return 1;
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
    if (life.state.ticket != nullptr) SetEvent(life.state.ticket->wake);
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
