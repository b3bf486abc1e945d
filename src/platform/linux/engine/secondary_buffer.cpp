#include "platform/linux/engine/secondary_buffer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/linux/engine/direct_sound.h"
#include "platform/linux/engine/seams.h"

namespace zarndsnd::engine {

using seams::Call;

HRESULT SecondaryBuffer::Create(DirectSoundDevice& device, const SecondaryLayout& layout,
                                LPDIRECTSOUNDBUFFER* result) {
    // Silence is all zeros but for unsigned 8-bit samples, whose memory is
    // written once, with 0x80, rather than cleared first.
    const bool unsigned_bytes = layout.format.kind == SampleKind::U8;
    SampleStorage memory(
        static_cast<std::uint8_t*>(unsigned_bytes ? std::malloc(layout.bytes) : std::calloc(layout.bytes, 1)));
    if (memory == nullptr) return DSERR_OUTOFMEMORY;
    if (unsigned_bytes) std::memset(memory.get(), 0x80, layout.bytes);
    std::shared_ptr<BufferState> state;
    try {
        state = std::make_shared<BufferState>(layout, std::move(memory));
    } catch (...) {
        return DSERR_OUTOFMEMORY;
    }
    SecondaryBuffer* buffer = new (std::nothrow) SecondaryBuffer(device, state);
    if (buffer == nullptr) return DSERR_OUTOFMEMORY;
    if (!device.mixer().Add(state)) {
        buffer->Release();
        return DSERR_OUTOFMEMORY;
    }
    *result = buffer;
    return DS_OK;
}

SecondaryBuffer::SecondaryBuffer(DirectSoundDevice& device, std::shared_ptr<BufferState> state)
    : device_(device), state_(std::move(state)) {
    // Paired with the device.Release() in Release, not with the destructor: the device is still
    // needed once this object is gone.
    device_.AddRef();
    seams::CountBufferCreated();
}

SecondaryBuffer::~SecondaryBuffer() { seams::CountBufferReleased(); }

ULONG SecondaryBuffer::Release() {
    const ULONG left = references_.fetch_sub(1) - 1;
    if (left == 0) {
        {
            // The mixer ramps a sounding buffer out, then lets the state go.
            const SettledLock lock(*state_);
            state_->released = true;
            state_->playing = false;
            state_->stop_event = nullptr;
        }
        DirectSoundDevice& device = device_;
        delete this;
        // An idle mixer lets the samples go at its next period: one, now.
        device.Wake();
        device.Release();
    }
    return left;
}

HRESULT SecondaryBuffer::GetCurrentPosition(LPDWORD play_cursor, LPDWORD write_cursor) {
    if (HRESULT injected = seams::Injected(Call::GetCurrentPosition)) return injected;
    // Either cursor may be left out, but not both.
    if (play_cursor == nullptr && write_cursor == nullptr) return DSERR_INVALIDPARAM;
    const SettledLock lock(*state_);
    if (play_cursor != nullptr) *play_cursor = state_->play_position;
    // A stopped buffer reports both cursors at the same place, whatever write_position was left
    // at.
    if (write_cursor != nullptr) *write_cursor = state_->playing ? state_->write_position : state_->play_position;
    return DS_OK;
}

namespace {

// A getter of one control: the value last set, if the buffer has the control.
template <typename T>
HRESULT GetControl(Call call, BufferState& state, DWORD control, T BufferState::*field, T* value) {
    // One body serves frequency, pan and volume through the member pointer. A null value is
    // reported before a missing control.
    if (HRESULT injected = seams::Injected(call)) return injected;
    if (value == nullptr) return DSERR_INVALIDPARAM;
    if ((state.controls & control) == 0) return DSERR_CONTROLUNAVAIL;
    std::lock_guard lock(state.mutex);
    *value = state.*field;
    return DS_OK;
}

// A setter of one control: a value in [lowest, highest], or nothing changes.
template <typename T>
HRESULT SetControl(Call call, BufferState& state, DWORD control, T BufferState::*field, T value, T lowest,
                   T highest) {
    if (HRESULT injected = seams::Injected(call)) return injected;
    if ((state.controls & control) == 0) return DSERR_CONTROLUNAVAIL;
    // Both bounds are allowed values.
    if (value < lowest || value > highest) return DSERR_INVALIDPARAM;
    std::lock_guard lock(state.mutex);
    // Neither generation nor the device is touched: a new setting is no restart, and it is stored
    // for a stopped buffer too.
    state.*field = value;
    return DS_OK;
}

}  // namespace

HRESULT SecondaryBuffer::GetFrequency(LPDWORD frequency) {
    return GetControl(Call::GetFrequency, *state_, DSBCAPS_CTRLFREQUENCY, &BufferState::frequency, frequency);
}

HRESULT SecondaryBuffer::GetPan(LPLONG pan) {
    return GetControl(Call::GetPan, *state_, DSBCAPS_CTRLPAN, &BufferState::pan, pan);
}

HRESULT SecondaryBuffer::GetVolume(LPLONG volume) {
    return GetControl(Call::GetVolume, *state_, DSBCAPS_CTRLVOLUME, &BufferState::volume, volume);
}

HRESULT SecondaryBuffer::GetStatus(LPDWORD status) {
    if (HRESULT injected = seams::Injected(Call::GetStatus)) return injected;
    if (status == nullptr) return DSERR_INVALIDPARAM;
    const SettledLock lock(*state_);
    DWORD value = 0;
    // The looping flag outlives Stop in the state, so it is reported only while the buffer plays.
    if (state_->playing) value |= DSBSTATUS_PLAYING | (state_->looping ? DSBSTATUS_LOOPING : 0);
    if (state_->lost) value |= DSBSTATUS_BUFFERLOST;
    *status = value;
    return DS_OK;
}

// Hands out a stretch of the circular buffer as one region, or two when it runs past the end, and
// records it so that Unlock can recognize it.
HRESULT SecondaryBuffer::Lock(DWORD offset, DWORD bytes, LPVOID* ptr1, LPDWORD bytes1, LPVOID* ptr2,
                              LPDWORD bytes2, DWORD flags) {
    if (HRESULT injected = seams::Injected(Call::Lock)) return injected;
    if (ptr1 == nullptr || bytes1 == nullptr) return DSERR_INVALIDPARAM;
    if ((flags & ~(DSBLOCK_FROMWRITECURSOR | DSBLOCK_ENTIREBUFFER)) != 0) return DSERR_INVALIDPARAM;
    BufferState& state = *state_;
    const SettledLock lock(state);
    if (state.lost) return DSERR_BUFFERLOST;
    // The flags replace the caller's values before the range check, so an offset or size they
    // override may be anything.
    if (flags & DSBLOCK_FROMWRITECURSOR) offset = state.playing ? state.write_position : state.play_position;
    if (flags & DSBLOCK_ENTIREBUFFER) bytes = state.bytes;
    if (offset >= state.bytes || bytes == 0 || bytes > state.bytes) return DSERR_INVALIDPARAM;
    LockedRegion region;
    region.first = state.samples + offset;
    // In a buffer of 1000 bytes, 300 bytes from offset 800 become 200 at the offset and 100 at the
    // start. Locking the entire buffer from a nonzero offset wraps the same way.
    region.first_bytes = std::min(bytes, state.bytes - offset);
    region.second_bytes = bytes - region.first_bytes;
    region.second = region.second_bytes > 0 ? state.samples : nullptr;
    // Without both pointers the caller could not learn of the wrapped part. Like the full-table
    // check below, this comes before anything is recorded, so a failed Lock leaves no entry
    // behind.
    if (region.second != nullptr && (ptr2 == nullptr || bytes2 == nullptr)) return DSERR_INVALIDPARAM;
    if (state.locks_out == BufferState::kMaxLocks) return DSERR_INVALIDCALL;
    state.locks[state.locks_out++] = region;
    *ptr1 = region.first;
    *bytes1 = region.first_bytes;
    // Null and 0 when nothing wrapped, which Unlock accepts back as they are.
    if (ptr2 != nullptr) *ptr2 = region.second;
    if (bytes2 != nullptr) *bytes2 = region.second_bytes;
    return DS_OK;
}

// The pointers and sizes must be those Lock returned, though bytes2 is ignored when ptr2 is null.
// A lost buffer can still be unlocked.
HRESULT SecondaryBuffer::Unlock(LPVOID ptr1, DWORD bytes1, LPVOID ptr2, DWORD bytes2) {
    if (HRESULT injected = seams::Injected(Call::Unlock)) return injected;
    BufferState& state = *state_;
    std::lock_guard lock(state.mutex);
    for (int i = 0; i < state.locks_out; ++i) {
        const LockedRegion& region = state.locks[i];
        if (region.first == ptr1 && region.first_bytes == bytes1 && region.second == ptr2 &&
            region.second_bytes == (ptr2 != nullptr ? bytes2 : 0)) {
            // The last entry fills the gap, so the order of the locks is not kept: with three out,
            // removing entry 0 moves entry 2 there. Of two identical locks, one goes per call.
            state.locks[i] = state.locks[--state.locks_out];
            // The caller may have written through the pointers, so the content counts as changed
            // even if it did not.
            ++state.content_version;
            return DS_OK;
        }
    }
    return DSERR_INVALIDPARAM;
}

HRESULT SecondaryBuffer::Play(DWORD reserved, DWORD priority, DWORD flags) {
    if (HRESULT injected = seams::Injected(Call::Play)) return injected;
    if (reserved != 0 || priority != 0 || (flags & ~DSBPLAY_LOOPING) != 0) return DSERR_INVALIDPARAM;
    BufferState& state = *state_;
    {
        const SettledLock lock(state);
        if (state.lost) return DSERR_BUFFERLOST;
        state.looping = (flags & DSBPLAY_LOOPING) != 0;
        // Playing again only changes the looping flag, as in DirectSound.
        if (state.playing) return DS_OK;
        state.playing = true;
        // Playback resumes from play_position, which Stop leaves in place.
        state.write_position = state.play_position;
        ++state.generation;
    }
    // Called outside the scope above, so that a mixer woken at once need not wait for this state's
    // mutex.
    device_.Wake();
    return DS_OK;
}

HRESULT SecondaryBuffer::Stop() {
    if (HRESULT injected = seams::Injected(Call::Stop)) return injected;
    BufferState& state = *state_;
    const SettledLock lock(state);
    // Stopping a stopped buffer succeeds without a new generation.
    if (state.playing) {
        state.playing = false;
        ++state.generation;
    }
    return DS_OK;
}

HRESULT SecondaryBuffer::SetCurrentPosition(DWORD position) {
    if (HRESULT injected = seams::Injected(Call::SetCurrentPosition)) return injected;
    BufferState& state = *state_;
    if (position >= state.bytes) return DSERR_INVALIDPARAM;
    // Inside the partial frame a buffer may end with is its end: back to 0.
    DWORD frame = position / state.format.block_align;
    // With 4-byte blocks and 250 frames, position 7 rounds down to frame 1, byte 4, while position
    // 1001, if the buffer has such a byte, gives frame 250 and so returns to 0.
    if (frame >= state.frames) frame = 0;
    {
        const SettledLock lock(state);
        state.play_position = state.write_position = frame * state.format.block_align;
        ++state.generation;
        // A stopped buffer only remembers the position for its next Play, so the device is not
        // woken.
        if (!state.playing) return DS_OK;
    }
    // The mixer may have just seen a one-shot end: it is to play on from here.
    device_.Wake();
    return DS_OK;
}

HRESULT SecondaryBuffer::SetFrequency(DWORD frequency) {
    // Translated before the range check, since the constant is 0 and lies below DSBFREQUENCY_MIN.
    if (frequency == DSBFREQUENCY_ORIGINAL) frequency = state_->format.rate;
    return SetControl(Call::SetFrequency, *state_, DSBCAPS_CTRLFREQUENCY, &BufferState::frequency, frequency,
                      DSBFREQUENCY_MIN, DSBFREQUENCY_MAX);
}

HRESULT SecondaryBuffer::SetPan(LONG pan) {
    return SetControl(Call::SetPan, *state_, DSBCAPS_CTRLPAN, &BufferState::pan, pan, DSBPAN_LEFT, DSBPAN_RIGHT);
}

HRESULT SecondaryBuffer::SetVolume(LONG volume) {
    return SetControl(Call::SetVolume, *state_, DSBCAPS_CTRLVOLUME, &BufferState::volume, volume, DSBVOLUME_MIN,
                      DSBVOLUME_MAX);
}

HRESULT SecondaryBuffer::Restore() {
    if (HRESULT injected = seams::Injected(Call::Restore)) return injected;
    std::lock_guard lock(state_->mutex);
    // Samples and position stay as they were and playback does not resume: the caller must Play
    // again. On a buffer that is not lost this changes nothing.
    if (state_->lost) {
        state_->lost = false;
        ++state_->content_version;
    }
    return DS_OK;
}

HRESULT SecondaryBuffer::SetStopEvent(HANDLE event) {
    std::lock_guard lock(state_->mutex);
    state_->stop_event = event;
    return DS_OK;
}

void SecondaryBuffer::MarkLost() {
    const SettledLock lock(*state_);
    state_->lost = true;
    const bool was_playing = state_->playing;
    state_->playing = false;
    ++state_->generation;
    if (was_playing) state_->StoppedByItself();
}

}  // namespace zarndsnd::engine
