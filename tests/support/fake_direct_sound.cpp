/*
 * Stands in for a DirectSound device and its sound buffers, with plain memory in place of audio. A
 * buffer logs the calls that act on it, and a test can script its cursor, make calls fail, lose
 * its memory or hold a call midway. The play cursor comes either from a scripted list or from the
 * steady clock, worked out only when a call needs it. A buffer's state is guarded by its own
 * mutex, and one condition variable wakes tests waiting on the log or on a held call. The device
 * owns the buffers it makes, so they can still be examined after the code under test has released
 * them.
 */
#include "support/fake_direct_sound.h"

#include <algorithm>
#include <cmath>

namespace zarndsnd::testing {

namespace {

// Copies the format with its extension, such as 18 + 22 = 40 bytes for an extensible one. For PCM
// cbSize is not relied on, so 18 bytes are taken whatever it says.
std::vector<BYTE> WholeRecord(const WAVEFORMATEX* format) {
    const BYTE* first = reinterpret_cast<const BYTE*>(format);
    const std::size_t extension = format->wFormatTag == WAVE_FORMAT_PCM ? 0 : format->cbSize;
    return std::vector<BYTE>(first, first + sizeof(WAVEFORMATEX) + extension);
}

}  // namespace

// Memory starts as 0xEE, so bytes that nobody wrote can be told from written silence. The format
// is copied, since the caller's record need not outlive the call.
FakeBuffer::FakeBuffer(DWORD bytes, const WAVEFORMATEX* buffer_format)
    : size(bytes),
      format(*buffer_format),
      record(WholeRecord(buffer_format)),
      memory_(bytes, 0xEE),
      frequency_(buffer_format->nSamplesPerSec) {}

// Call with mutex_ held. The call is logged before the failure check, so failed calls appear in
// the log too.
HRESULT FakeBuffer::Record(const std::string& op, std::int64_t a, std::int64_t b) {
    calls_.push_back({op, a, b});
    changed_.notify_all();
    if (!fail_op_.empty() && fail_op_ == op) {
        // The failure is used up by the first matching call; later ones succeed again.
        fail_op_.clear();
        return fail_status_;
    }
    return DS_OK;
}

// Call with mutex_ held. Moves the cursor by the time since the last update: 0.5 s at 8000 Hz and
// 2 bytes a frame is 8000 bytes. In a buffer of 6000 bytes a looped play wraps to 2000, while a
// single play goes back to 0 and stops. The end is therefore noticed only at the next call that
// gets here.
void FakeBuffer::AdvanceClockedCursor() {
    if (!clocked_ || !playing_) return;
    const auto now = std::chrono::steady_clock::now();
    const double seconds = std::chrono::duration<double>(now - clocked_since_).count();
    double position = clocked_from_ + seconds * frequency_ * format.nBlockAlign;
    if (position >= size) {
        if (looping_) {
            position = std::fmod(position, size);
        } else {
            position = 0;
            playing_ = false;
        }
    }
    // Each update becomes the new starting point, so no stretch of time is counted twice.
    clocked_from_ = position;
    clocked_since_ = now;
    last_cursor_ = static_cast<DWORD>(position);
}

// Only marks the buffer; deleting it here would leave the device's list and the test with a
// dangling pointer.
ULONG STDMETHODCALLTYPE FakeBuffer::Release() {
    std::lock_guard lock(mutex_);
    Record("Release");
    released_ = true;
    return 0;
}

HRESULT STDMETHODCALLTYPE FakeBuffer::GetCurrentPosition(LPDWORD play_cursor, LPDWORD write_cursor) {
    std::lock_guard lock(mutex_);
    AdvanceClockedCursor();
    // Each call takes one scripted cursor; once the list is empty, the last one is repeated.
    if (!clocked_ && !cursors_.empty()) {
        last_cursor_ = cursors_.front();
        cursors_.pop_front();
    }
    if (HRESULT status = Record("GetCurrentPosition", last_cursor_)) return status;
    *play_cursor = last_cursor_;
    if (write_cursor != nullptr) *write_cursor = std::min(last_cursor_ + write_lead_, size);
    return DS_OK;
}

void FakeBuffer::LeadWriteCursor(DWORD bytes) {
    std::lock_guard lock(mutex_);
    write_lead_ = bytes;
}

HRESULT STDMETHODCALLTYPE FakeBuffer::GetStatus(LPDWORD status) {
    std::unique_lock lock(mutex_);
    AdvanceClockedCursor();
    // The log gets the playing state as it was before any hold.
    if (HRESULT result = Record("GetStatus", playing_)) return result;
    if (hold_get_status_) {
        hold_get_status_ = false;
        holding_ = true;
        changed_.notify_all();
        // Waiting gives up the mutex, so other threads can use the buffer meanwhile, and the
        // status below reflects what they changed. There is no time limit: the call stays until
        // LetHeldCallGo.
        changed_.wait(lock, [&] { return !holding_; });
    }
    *status = (playing_ ? DSBSTATUS_PLAYING : 0) | (lost_locks_ > 0 ? DSBSTATUS_BUFFERLOST : 0);
    return DS_OK;
}

// The three getters leave no entry in the log.
HRESULT STDMETHODCALLTYPE FakeBuffer::GetVolume(LPLONG value) {
    std::lock_guard lock(mutex_);
    *value = volume_;
    return DS_OK;
}

HRESULT STDMETHODCALLTYPE FakeBuffer::GetPan(LPLONG value) {
    std::lock_guard lock(mutex_);
    *value = pan_;
    return DS_OK;
}

HRESULT STDMETHODCALLTYPE FakeBuffer::GetFrequency(LPDWORD value) {
    std::lock_guard lock(mutex_);
    *value = frequency_;
    return DS_OK;
}

HRESULT STDMETHODCALLTYPE FakeBuffer::Lock(DWORD offset, DWORD bytes, LPVOID* ptr1, LPDWORD bytes1, LPVOID* ptr2,
                                           LPDWORD bytes2, DWORD) {
    std::lock_guard lock(mutex_);
    if (HRESULT status = Record("Lock", offset, bytes)) return status;
    // Each lost Lock counts down by one, and GetStatus reports the loss until the count reaches 0.
    if (lost_locks_ > 0) {
        --lost_locks_;
        return DSERR_BUFFERLOST;
    }
    if (offset >= size || bytes > size) return DSERR_INVALIDPARAM;
    // A range past the end continues at the start: with size 1000, offset 900 and 300 bytes, the
    // parts are 100 bytes at 900 and 200 at 0. As bytes is at most size, the second part cannot
    // reach the first.
    const DWORD first = std::min(bytes, size - offset);
    *ptr1 = memory_.data() + offset;
    *bytes1 = first;
    *ptr2 = first < bytes ? memory_.data() : nullptr;
    *bytes2 = bytes - first;
    return DS_OK;
}

// The pointers from Lock lead straight into memory_, so there is nothing to copy back; only the
// sizes are logged.
HRESULT STDMETHODCALLTYPE FakeBuffer::Unlock(LPVOID, DWORD bytes1, LPVOID, DWORD bytes2) {
    std::lock_guard lock(mutex_);
    return Record("Unlock", bytes1, bytes2);
}

HRESULT STDMETHODCALLTYPE FakeBuffer::Restore() {
    std::lock_guard lock(mutex_);
    Record("Restore");
    // The answer is the one set by LoseNextLocks.
    return restore_status_;
}

HRESULT STDMETHODCALLTYPE FakeBuffer::Play(DWORD, DWORD, DWORD flags) {
    std::lock_guard lock(mutex_);
    if (HRESULT status = Record("Play", flags)) return status;
    // Starting resets the clock so that time spent stopped does not count. A buffer already
    // playing keeps its clock, and its cursor runs on.
    if (!playing_) clocked_since_ = std::chrono::steady_clock::now();
    playing_ = true;
    looping_ = (flags & DSBPLAY_LOOPING) != 0;
    return DS_OK;
}

HRESULT STDMETHODCALLTYPE FakeBuffer::SetCurrentPosition(DWORD position) {
    std::lock_guard lock(mutex_);
    if (HRESULT status = Record("SetCurrentPosition", position)) return status;
    clocked_from_ = position;
    clocked_since_ = std::chrono::steady_clock::now();
    // Without the clock, the script alone decides which cursor is reported.
    if (clocked_) last_cursor_ = position;
    return DS_OK;
}

HRESULT STDMETHODCALLTYPE FakeBuffer::SetFrequency(DWORD value) {
    std::lock_guard lock(mutex_);
    if (HRESULT status = Record("SetFrequency", value)) return status;
    // Must come before the change, so that the time already played is counted at the old rate.
    AdvanceClockedCursor();
    // 0 is DirectSound's request for the format's own rate.
    frequency_ = value == 0 ? format.nSamplesPerSec : value;
    return DS_OK;
}

HRESULT STDMETHODCALLTYPE FakeBuffer::SetPan(LONG value) {
    std::lock_guard lock(mutex_);
    if (HRESULT status = Record("SetPan", value)) return status;
    pan_ = value;
    return DS_OK;
}

HRESULT STDMETHODCALLTYPE FakeBuffer::SetVolume(LONG value) {
    std::lock_guard lock(mutex_);
    // Counted before either failure check, so failed calls use up an index as well.
    const int index = set_volume_calls_++;
    if (HRESULT status = Record("SetVolume", value)) return status;
    if (std::find(failing_set_volume_.begin(), failing_set_volume_.end(), index) != failing_set_volume_.end())
        return DSERR_GENERIC;
    volume_ = value;
    return DS_OK;
}

HRESULT STDMETHODCALLTYPE FakeBuffer::Stop() {
    std::lock_guard lock(mutex_);
    if (HRESULT status = Record("Stop")) return status;
    // Must run while playing_ is still true, or the time since the last update would be lost. The
    // cursor stays there, and a later Play goes on from it.
    AdvanceClockedCursor();
    playing_ = false;
    return DS_OK;
}

void FakeBuffer::ScriptCursors(std::vector<DWORD> cursors) {
    std::lock_guard lock(mutex_);
    cursors_.assign(cursors.begin(), cursors.end());
}

void FakeBuffer::RunCursorWithClock() {
    std::lock_guard lock(mutex_);
    AdvanceClockedCursor();
    clocked_ = true;
    // The clock takes over from the cursor last reported, without a jump.
    clocked_from_ = last_cursor_;
    clocked_since_ = std::chrono::steady_clock::now();
}

void FakeBuffer::SetPlaying(bool playing) {
    std::lock_guard lock(mutex_);
    playing_ = playing;
}

void FakeBuffer::LoseNextLocks(int count, HRESULT restore_status) {
    std::lock_guard lock(mutex_);
    lost_locks_ = count;
    restore_status_ = restore_status;
}

void FakeBuffer::FailSetVolumeCall(int index) {
    std::lock_guard lock(mutex_);
    failing_set_volume_.push_back(index);
}

// Holds one failure at a time: a second request replaces the first. The name must match the logged
// one exactly, and a status of 0 would count as success.
void FakeBuffer::FailNext(const std::string& op, HRESULT status) {
    std::lock_guard lock(mutex_);
    fail_op_ = op;
    fail_status_ = status;
}

// Order of use: ask for the hold, let another thread call GetStatus, WaitUntilHeld, do what should
// happen in between, then LetHeldCallGo.
void FakeBuffer::HoldNextGetStatus() {
    std::lock_guard lock(mutex_);
    hold_get_status_ = true;
}

bool FakeBuffer::WaitUntilHeld() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return holding_; });
}

void FakeBuffer::LetHeldCallGo() {
    std::lock_guard lock(mutex_);
    holding_ = false;
    changed_.notify_all();
}

std::vector<BufferCall> FakeBuffer::Calls() {
    std::lock_guard lock(mutex_);
    return calls_;
}

// Includes values whose SetVolume failed, since the log is written first.
std::vector<LONG> FakeBuffer::Volumes() {
    std::lock_guard lock(mutex_);
    std::vector<LONG> volumes;
    for (const BufferCall& call : calls_)
        if (call.op == "SetVolume") volumes.push_back(static_cast<LONG>(call.a));
    return volumes;
}

std::vector<BYTE> FakeBuffer::Memory() {
    std::lock_guard lock(mutex_);
    return memory_;
}

bool FakeBuffer::released() {
    std::lock_guard lock(mutex_);
    return released_;
}

// Tests the log at once and again at each wake-up, and returns false if 10 seconds pass without
// success. The predicate runs with mutex_ held, so it should judge by the calls it is given and
// not call the buffer.
bool FakeBuffer::WaitFor(const std::function<bool(const std::vector<BufferCall>&)>& predicate) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return predicate(calls_); });
}

// A call logged before the wait began counts too.
bool FakeBuffer::WaitForCall(const std::string& op) {
    return WaitFor([&](const std::vector<BufferCall>& calls) {
        return std::any_of(calls.begin(), calls.end(), [&](const BufferCall& call) { return call.op == op; });
    });
}

// Pointers from buffers() and last() are good only as long as this object.
FakeDirectSound::~FakeDirectSound() {
    for (FakeBuffer* buffer : buffers_) delete buffer;
}

HRESULT STDMETHODCALLTYPE FakeDirectSound::CreateSoundBuffer(LPCDSBUFFERDESC description, LPDIRECTSOUNDBUFFER* buffer,
                                                             LPUNKNOWN) {
    std::lock_guard lock(mutex_);
    // Counts down to the failing call: from 2, two creations succeed, the third fails, and the
    // count is then -1, which turns the failure off. A failed creation adds no buffer.
    if (fail_creation_in_ >= 0 && fail_creation_in_-- == 0) return DSERR_OUTOFMEMORY;
    auto* created = new FakeBuffer(description->dwBufferBytes, description->lpwfxFormat);
    buffers_.push_back(created);
    *buffer = created;
    return DS_OK;
}

std::vector<FakeBuffer*> FakeDirectSound::buffers() {
    std::lock_guard lock(mutex_);
    return buffers_;
}

FakeBuffer* FakeDirectSound::last() {
    std::lock_guard lock(mutex_);
    return buffers_.empty() ? nullptr : buffers_.back();
}

}  // namespace zarndsnd::testing
