// A sound loaded on a device: its samples in memory, a copy of its format,
// one secondary buffer, and (through its WorkerThread part) at most one
// playback thread at a time.
//
// Threads: loading, control and destruction run on the caller's thread. The
// playback thread reads data, data_size, format, tail_size and buffer, which
// the caller changes only while no playback thread runs; the fields that
// both threads touch while one runs are atomics.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/audio.h"
#include "platform/types.h"
#include "thread/worker_thread.h"

namespace zarndsnd {

namespace decode {
struct EncodedFormat;
}

class Sound : public WorkerThread {
public:
    Sound();
    Sound(const Sound&) = delete;
    Sound& operator=(const Sound&) = delete;
    ~Sound();

    // Loading (caller's thread, once, right after construction).
    int LoadFile(LPDIRECTSOUND direct_sound, const char* path);
    int LoadMemory(LPDIRECTSOUND direct_sound, const void* image, std::int32_t size);
    // `buffer_format` must hold 18 bytes and the extension its cbSize
    // declares, as `format` does.
    LPDIRECTSOUNDBUFFER CreateBuffer(LPDIRECTSOUND direct_sound, WAVEFORMATEX* buffer_format, DWORD bytes);
    void Unload();

    // Playback control (caller's thread).
    int Play(std::int32_t loop);
    std::int32_t Stop(std::int32_t fade_ms);
    int SetVolume(LONG value);
    int SetPan(LONG pan);
    int SetFrequency(DWORD frequency);
    LONG GetVolume();
    LONG GetPan();
    DWORD GetFrequency();

    // Playback thread side.
    int FillData(const void* source, DWORD count);
    // Sleeps up to `milliseconds` (INFINITE: until woken), or less when the
    // caller sets `wake`. Without an event it never sleeps longer than one
    // poll interval, so that nothing asked of it waits for ever.
    void WaitForWake(DWORD milliseconds);

    // The samples as the buffer takes them: the source's data, or for an
    // encoded source (µ-law, A-law, IMA or Microsoft ADPCM) the 16-bit PCM
    // decoded from it.
    BYTE* data = nullptr;
    DWORD data_size = 0;
    // The whole format record of `data`: 18 bytes and the cbSize extension
    // bytes after them, as the reader read them, or the 16-bit PCM record of
    // a decoded sound; null when not loaded.
    WAVEFORMATEX* format = nullptr;
    LPDIRECTSOUND direct_sound = nullptr;  // borrowed from the device
    LPDIRECTSOUNDBUFFER buffer = nullptr;
    std::atomic<std::int32_t> last_error{0};
    std::atomic<std::int32_t> volume{0};
    std::atomic<std::int32_t> fade_left{0};
    // -1 while a playback runs with no stop requested; 0 for an immediate stop.
    std::atomic<std::int32_t> fade_total{0};
    std::atomic<std::int32_t> looping{0};
    std::atomic<std::uint32_t> last_play_pos{0};
    DWORD tail_size = 0;
    // 1 while the buffer holds the samples (and, for one-shot play, the
    // silence tail) as the last playback wrote them, so that a start need not
    // copy them again. Cleared by the caller when it makes a new buffer;
    // written by the playback thread around its fill.
    std::atomic<std::int32_t> filled{0};
    // Auto-reset event that the caller sets for everything the playback
    // thread must see at once (a stop, a new play, a close, a new frequency),
    // since the thread sleeps on it with no time limit while nothing is due;
    // null if it could not be made, and then the thread polls instead.
    HANDLE wake = nullptr;
    // Why the last load was refused, in words, where the loader can say
    // more than its error code: a rate out of range, an encoded format or
    // block that cannot be decoded. Static text (or the calling thread's
    // last decoder refusal), so it outlives the sound; null otherwise.
    const char* load_failure = nullptr;

private:
    struct Source;
    int Load(LPDIRECTSOUND device_sound, const Source& source);
    int ReadWave(const Source& source);
    // Replaces the encoded `data` and `format` with their 16-bit PCM; on
    // failure leaves both as they were. A DSND_ code.
    int DecodeData(const decode::EncodedFormat& encoded, DWORD fact_frames);
    // Gives the format copy back and sets `format` to null.
    void FreeFormat();
    // Waits until the playback thread, if any, has ended: normally within
    // `expected_ms` of the stop request, but for as long as it takes.
    void WaitForThreadEnd(DWORD expected_ms);
};

// Half a second of sound, in bytes: average bytes per second × 500 / 1000 in
// unsigned 32-bit arithmetic, not rounded to whole frames.
DWORD TailSize(const WAVEFORMATEX& format);

// Writes `count` bytes of silence for `bits_per_sample` into `buffer` from
// `offset`. Runs on the playback thread.
int FillSilence(LPDIRECTSOUNDBUFFER buffer, DWORD offset, DWORD count, DWORD bits_per_sample);

// The playback routine; `argument` is the Sound. Its exit code is the
// sound's last_error.
DWORD WINAPI PlaybackThread(LPVOID argument);

}  // namespace zarndsnd
