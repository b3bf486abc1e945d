// A DirectSound stand-in for tests of the sound layer: it records every call
// a buffer receives, in order and with its values, and plays back scripted
// statuses and cursors, so the playback thread can be checked step by step
// without a clock. Calls arrive from the playback thread; tests read the
// record from theirs, so everything is behind one mutex.
//
// On Windows the interfaces are DirectSound's COM interfaces, whose methods
// are stdcall and include some the core never calls: those answer
// E_NOTIMPL, QueryInterface finds no interface, and AddRef counts nothing.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "platform/audio.h"

namespace zarndsnd::testing {

struct BufferCall {
    std::string op;  // "Lock", "Unlock", "Restore", "SetCurrentPosition", "Play", "SetVolume", ...
    std::int64_t a = 0;
    std::int64_t b = 0;
    bool operator==(const BufferCall&) const = default;
};
inline std::ostream& operator<<(std::ostream& out, const BufferCall& call) {
    return out << call.op << "(" << call.a << ", " << call.b << ")";
}

class FakeBuffer final : public IDirectSoundBuffer {
public:
    // Reads `format` as DirectSound does: 18 bytes, and for any tag but PCM
    // the cbSize extension bytes after them.
    FakeBuffer(DWORD bytes, const WAVEFORMATEX* format);

    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE GetCurrentPosition(LPDWORD play_cursor, LPDWORD write_cursor) override;
    HRESULT STDMETHODCALLTYPE GetFrequency(LPDWORD frequency) override;
    HRESULT STDMETHODCALLTYPE GetPan(LPLONG pan) override;
    HRESULT STDMETHODCALLTYPE GetStatus(LPDWORD status) override;
    HRESULT STDMETHODCALLTYPE GetVolume(LPLONG volume) override;
    HRESULT STDMETHODCALLTYPE Lock(DWORD offset, DWORD bytes, LPVOID* ptr1, LPDWORD bytes1, LPVOID* ptr2,
                                   LPDWORD bytes2, DWORD flags) override;
    HRESULT STDMETHODCALLTYPE Play(DWORD reserved, DWORD priority, DWORD flags) override;
    HRESULT STDMETHODCALLTYPE SetCurrentPosition(DWORD position) override;
    HRESULT STDMETHODCALLTYPE SetFrequency(DWORD frequency) override;
    HRESULT STDMETHODCALLTYPE SetPan(LONG pan) override;
    HRESULT STDMETHODCALLTYPE SetVolume(LONG volume) override;
    HRESULT STDMETHODCALLTYPE Stop() override;
    HRESULT STDMETHODCALLTYPE Unlock(LPVOID ptr1, DWORD bytes1, LPVOID ptr2, DWORD bytes2) override;
    HRESULT STDMETHODCALLTYPE Restore() override;
#if defined(_WIN32)
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** object) override {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
    HRESULT STDMETHODCALLTYPE GetCaps(LPDSBCAPS) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetFormat(LPWAVEFORMATEX, DWORD, LPDWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Initialize(LPDIRECTSOUND, LPCDSBUFFERDESC) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetFormat(LPCWAVEFORMATEX) override { return E_NOTIMPL; }
#endif

    // Scripting, from the test's thread.
    void ScriptCursors(std::vector<DWORD> cursors);  // one per GetCurrentPosition, the last repeats
    // From now on the play cursor runs with the clock from where Play (or
    // SetCurrentPosition) put it, at the buffer's frequency; a buffer played
    // once stops at its end, as DirectSound's do.
    void RunCursorWithClock();
    void SetPlaying(bool playing);                   // what GetStatus reports from now on
    // The write cursor stands this many bytes past the play cursor (no
    // further than the buffer's end), as what a device has already mixed.
    void LeadWriteCursor(DWORD bytes);
    // GetStatus reports the buffer lost until those Locks have failed.
    void LoseNextLocks(int count, HRESULT restore_status = DS_OK);
    void FailSetVolumeCall(int index);  // the index-th SetVolume call (0-based) fails
    void FailNext(const std::string& op, HRESULT status);
    // The next GetStatus, once recorded, waits inside the fake, as a slow
    // DirectSound call would, until LetHeldCallGo().
    void HoldNextGetStatus();
    bool WaitUntilHeld();  // false after 10 s
    void LetHeldCallGo();

    std::vector<BufferCall> Calls();
    std::vector<LONG> Volumes();  // the values of every SetVolume call
    std::vector<BYTE> Memory();
    bool released();
    const DWORD size;
    const WAVEFORMATEX format;
    const std::vector<BYTE> record;  // the whole format record as handed over
    // Waits until `predicate(calls)` holds; false after 10 s.
    bool WaitFor(const std::function<bool(const std::vector<BufferCall>&)>& predicate);
    bool WaitForCall(const std::string& op);

private:
    ~FakeBuffer() = default;
    friend class FakeDirectSound;
    HRESULT Record(const std::string& op, std::int64_t a = 0, std::int64_t b = 0);
    void AdvanceClockedCursor();  // under mutex_

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<BufferCall> calls_;
    std::vector<BYTE> memory_;
    std::deque<DWORD> cursors_;
    DWORD last_cursor_ = 0;
    DWORD write_lead_ = 0;
    bool playing_ = false;
    bool released_ = false;
    int lost_locks_ = 0;
    HRESULT restore_status_ = DS_OK;
    int set_volume_calls_ = 0;
    std::vector<int> failing_set_volume_;
    std::string fail_op_;
    HRESULT fail_status_ = DS_OK;
    bool hold_get_status_ = false;
    bool holding_ = false;
    LONG volume_ = 0;
    LONG pan_ = 0;
    DWORD frequency_ = 0;
    bool clocked_ = false;
    bool looping_ = false;
    double clocked_from_ = 0;  // bytes, at clocked_since_
    std::chrono::steady_clock::time_point clocked_since_{};
};

class FakeDirectSound final : public IDirectSound {
public:
    FakeDirectSound() = default;
    ~FakeDirectSound();

    // Owned by the test; counted, so that a test can wait for a thread's
    // last touch of the object before the object goes.
    ULONG STDMETHODCALLTYPE Release() override {
        ++releases;
        return 1;
    }
    std::atomic<int> releases{0};
#if !defined(_WIN32)
    ULONG AddRef() override { return 1; }
#endif
    HRESULT STDMETHODCALLTYPE CreateSoundBuffer(LPCDSBUFFERDESC description, LPDIRECTSOUNDBUFFER* buffer,
                                                LPUNKNOWN outer) override;
    HRESULT STDMETHODCALLTYPE SetCooperativeLevel(HWND, DWORD) override { return DS_OK; }
#if defined(_WIN32)
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** object) override {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
    HRESULT STDMETHODCALLTYPE GetCaps(LPDSCAPS) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE DuplicateSoundBuffer(LPDIRECTSOUNDBUFFER, LPLPDIRECTSOUNDBUFFER) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Compact() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetSpeakerConfig(LPDWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetSpeakerConfig(DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Initialize(LPCGUID) override { return E_NOTIMPL; }
#endif

    void FailNextCreation(int skip = 0) { fail_creation_in_ = skip; }
    // Every buffer made, in order; released ones stay for inspection.
    std::vector<FakeBuffer*> buffers();
    FakeBuffer* last();

private:
    std::mutex mutex_;
    std::vector<FakeBuffer*> buffers_;
    int fail_creation_in_ = -1;
};

}  // namespace zarndsnd::testing
