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
// does its playback thread while it may still touch it (`holders`). A thread
// that has not ended within the bound of a close is left to end on its own:
// the close returns, and the thread frees the sound when it leaves.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

#include "platform/audio.h"
#include "platform/types.h"
#include "thread/worker_thread.h"

namespace zarndsnd {

namespace decode {
struct EncodedFormat;
}
class PlaybackTicket;

class Sound : public WorkerThread {
public:
    Sound();
    Sound(const Sound&) = delete;
    Sound& operator=(const Sound&) = delete;
    // Waits for a playback thread for as long as it takes; the table lets go
    // of its sounds through Discard, which never waits past its bound.
    ~Sound();

    // How a table lets go of a sound (caller's thread): it is stopped and
    // destroyed, or, when its thread has not ended within kCloseWaitMs (inside a
    // buffer call that does not return), handed over to that thread, which
    // destroys it as it leaves. The sound then keeps its DirectSound object
    // alive too, so that its buffer outlives the device.
    static void Discard(Sound* sound);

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
    // The thread's last touch of the sound: it gives up its hold, and frees
    // the sound when the table gave it up before.
    void LetGo();

    static constexpr std::uint32_t kLookGapMs = 50;
    // How long a play waits for the earlier playback's thread to leave the
    // buffer, and a close for its sound's.
    static constexpr DWORD kPlayWaitMs = 2000;
    static constexpr DWORD kCloseWaitMs = 1000;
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
    // The current (or last) playback's link to its thread; null before the
    // first play.
    PlaybackTicket* ticket = nullptr;
    // The table's hold, and the playback thread's while it may touch the
    // sound.
    std::atomic<std::int32_t> holders{1};
    // When the buffer was last looked at (by the thread, or asked for by the
    // caller) and when the thread will look next, in MillisecondTicks.
    std::atomic<std::uint32_t> last_look{0};
    std::atomic<std::uint32_t> next_look{0};
    // The handle of a thread dismissed by an immediate stop and left to wake
    // at its own time (its ticket is still `ticket`); woken and waited for by
    // the next play or the close.
    HANDLE leaving = nullptr;
    DWORD leaving_id = 0;
    // The handle of a dismissed thread woken to leave, kept until it is known
    // to have left, so that a close leaves no thread of the sound behind.
    HANDLE departing = nullptr;
    // A reference on the device's DirectSound object, taken when the sound is
    // handed over to its thread: buffers go before the object that made them.
    LPDIRECTSOUND kept_direct_sound = nullptr;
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
    // Ends the playback under way, if any, as a stop would: a sleeping thread
    // is dismissed, woken to leave, and its end step done here; a busy one is
    // asked to stop and waited for up to `bound_ms`. True once no playback
    // thread can touch the sound; false if one is still busy past the bound.
    // The handle of a dismissed thread, still on its way out, is handed to
    // the caller in `out` (who closes it).
    bool EndPlayback(DWORD bound_ms, HANDLE* out);
    // Keeps `thread`, a dismissed thread woken to leave, as `departing`; the
    // one kept before has left by now (it is waited for if not).
    void Departing(HANDLE thread);
    // A sleeping playback's end step, done on the caller's thread once its
    // thread has been dismissed; the thread's handle goes to `out`.
    void EndDismissed(HANDLE* out);
    // An immediate stop of a playback asleep with nothing under way, done
    // here as its thread would do it, rather than by waking the thread: a
    // wake-up costs the caller more than the stop itself. The thread leaves
    // at its own time, or when the next play or the close wakes it. False
    // when there is no such playback.
    bool DismissAsleep();
    // Stores a stop request for the thread to find: the fade length, 0 for
    // an immediate stop.
    void RequestStop(std::int32_t fade_ms);
    // A new playback of the same mode started by the caller while the
    // current (or a stopped) playback's thread sleeps, which then goes on as
    // the new playback's thread. False, with nothing changed, when the thread
    // is busy or gone, or the mode changes.
    bool RestartInPlace(std::int32_t loop);
    // Play once the earlier playback has ended: the buffer made anew for a
    // new mode, and the thread started.
    int Launch(std::int32_t loop);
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
