// A sound loaded on a device: its samples in memory, a copy of its format,
// one secondary buffer, and (through its WorkerThread part) at most one
// playback thread at a time.
//
// Threads: loading, control and destruction run on the caller's thread. The
// playback thread reads data, data_size, format, tail_size and buffer, which
// the caller changes only while no playback thread runs; the fields that
// both threads touch while one runs are atomics. A restart in place calls
// the buffer from the caller's thread while it holds the sleeping thread
// (PlaybackTicket::Claim), which touches nothing until it is let go.
//
// Lifetime: the table that stands for the handle holds the sound, and so
// does its playback thread while it may still touch it (`life`). A thread
// that has not ended within the bound of a close is left to end on its own:
// the close returns, and the thread frees the sound when it leaves.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

#include "platform/audio.h"
#include "platform/types.h"
#include "sound/playback_life.h"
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
    // Waits for a playback thread for as long as it takes; the table lets go
    // of its sounds through Discard, which never waits past its bound.
    ~Sound();

    // How a table lets go of a sound; see PlaybackLife::Discard.
    static void Discard(Sound* sound) { PlaybackLife::Discard(sound); }

    // Loading (caller's thread, once, right after construction).
    int LoadFile(LPDIRECTSOUND direct_sound, const char* path);
    int LoadMemory(LPDIRECTSOUND direct_sound, const void* image, std::int32_t size);
    // `buffer_format` must hold 18 bytes and the extension its cbSize
    // declares, as `format` does.
    LPDIRECTSOUNDBUFFER CreateBuffer(LPDIRECTSOUND direct_sound, WAVEFORMATEX* buffer_format, DWORD bytes);
    void Unload();

    // Playback control (caller's thread).
    int Play(std::int32_t loop) { return life.Play(*this, loop); }
    std::int32_t Stop(std::int32_t fade_ms);
    // 1 while the playback thread lives. A thread with nothing due sleeps
    // for up to a second (a loop whose buffer tells it of a stop: until
    // woken); asking is taken as a moment for it to look at its buffer (when
    // it has not looked for kLookGapMs and will not within as long), so that
    // a buffer that stopped by itself or whose calls fail is seen soon after.
    // A one-shot whose buffer tells it of a stop is not asked to look.
    int IsPlaying();
    int SetVolume(LONG value);
    int SetPan(LONG pan);
    int SetFrequency(DWORD frequency);
    LONG GetVolume();
    LONG GetPan();
    DWORD GetFrequency();

    // Playback thread side, or the caller's while it holds a sleeping
    // playback thread (a restart in place).
    int FillData(const void* source, DWORD count);
    // The start of a playback: the buffer written where it must be, rewound,
    // set to the sound's volume and played. DSND_OK or DSND_ERR_FAILED.
    std::int32_t StartBuffer();
    // How long a playback just started may sleep before its first look.
    DWORD FirstLookMs();
    // Stores a stop request for the thread to find: the fade length, 0 for
    // an immediate stop.
    void RequestStop(std::int32_t fade_ms);

    static constexpr std::uint32_t kLookGapMs = 50;
    // The longest a playback sleeps before it looks at its buffer on its
    // own, unless its buffer tells it of a stop.
    static constexpr std::uint32_t kLongestLookMs = 1000;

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
    // The event the buffer sets when it stops by itself (the current
    // ticket's), or null when it has none; set by the caller while no
    // playback thread runs. `stop_notice` is 1 while the buffer takes it, so
    // that a looped playback need not look at its buffer on its own.
    HANDLE stop_event = nullptr;
    std::atomic<std::int32_t> stop_notice{0};
    // The buffer refused a stop notice: it is not asked again until it is
    // made anew.
    bool stop_notice_refused = false;
    // Start, dismissal, end and hand-over of its playbacks, and the fields
    // only they use.
    PlaybackLife life;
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
};

// A millisecond count of the steady clock that wraps, for intervals shorter
// than weeks: now, or at `when`.
std::uint32_t MillisecondTicks();
std::uint32_t MillisecondTicks(std::chrono::steady_clock::time_point when);

// Half a second of sound, in bytes: average bytes per second × 500 / 1000 in
// unsigned 32-bit arithmetic, not rounded to whole frames.
DWORD TailSize(const WAVEFORMATEX& format);

// Writes `count` bytes of silence for `bits_per_sample` into `buffer` from
// `offset`. Runs on the playback thread.
int FillSilence(LPDIRECTSOUNDBUFFER buffer, DWORD offset, DWORD count, DWORD bits_per_sample);

// The playback routine; `argument` is the PlaybackTicket. Its exit code is
// the sound's last_error (0 for a thread that was dismissed).
DWORD WINAPI PlaybackThread(LPVOID argument);

}  // namespace zarndsnd
