#include "platform/linux/engine/outputs/alsa_output.h"

#include <assert.h>
#include <endian.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <unistd.h>

// alsa/error.h declares snd_lib_error_set_local outside its extern "C"
// block; with the C headers it includes already in, this gives it C linkage.
extern "C" {
#include <alsa/asoundlib.h>
}

#include <cerrno>
#include <cstring>
#include <new>
#include <vector>

#include "log/failure_log.h"
#include "platform/linux/engine/limiter.h"
#include "platform/linux/engine/seams.h"

namespace zarndsnd::engine {

namespace {

constexpr unsigned kWantedRate = 48000;
constexpr unsigned kLowestRate = 8000;
constexpr unsigned kHighestRate = 192000;
constexpr int kWaitMilliseconds = 100;
// A device that takes nothing for this long has gone away.
constexpr int kStalledWaits = 20;
// The most frames one Write converts at a time.
constexpr std::uint32_t kMostConvertFrames = 1024;

// The sample formats tried, best first: float and 32-bit keep the mix as
// it stands; 16-bit is what every device takes.
constexpr snd_pcm_format_t kFormats[] = {SND_PCM_FORMAT_FLOAT, SND_PCM_FORMAT_S32, SND_PCM_FORMAT_S16};

class AlsaOutput final : public Output {
public:
    AlsaOutput(snd_pcm_t* pcm, std::uint32_t rate, snd_pcm_format_t format)
        : Output(rate), pcm_(pcm), format_(format), paced_by_clock_(snd_pcm_type(pcm) == SND_PCM_TYPE_NULL) {}
    ~AlsaOutput() override {
        snd_pcm_drop(pcm_);
        snd_pcm_close(pcm_);
    }

    // Room for the converted samples of one Write, before the device opens
    // for it.
    bool Reserve() {
        try {
            converted_.resize(2 * std::size_t{kMostConvertFrames} * sizeof(std::int32_t));
            if (format_ != SND_PCM_FORMAT_FLOAT) limited_.resize(2 * std::size_t{kMostConvertFrames});
            return true;
        } catch (...) {
            return false;
        }
    }

    WriteResult Write(const float* frames, std::uint32_t count, const std::atomic<bool>& stopping) override {
        while (count > 0) {
            const std::uint32_t part = std::min(count, kMostConvertFrames);
            const WriteResult result = WriteConverted(Convert(frames, part), part, stopping);
            if (result != WriteResult::Written) return result;
            frames += 2 * std::size_t{part};
            count -= part;
        }
        return WriteResult::Written;
    }

    bool Recover() override { return snd_pcm_recover(pcm_, last_error_, 1) == 0; }

    // What the device holds and has not played yet. A PCM that takes frames
    // as fast as they come holds nothing: the clock paces it.
    std::uint32_t Unheard() override {
        if (paced_by_clock_) return 0;
        snd_pcm_sframes_t delay = 0;
        if (snd_pcm_state(pcm_) != SND_PCM_STATE_RUNNING || snd_pcm_delay(pcm_, &delay) < 0 || delay <= 0) return 0;
        return static_cast<std::uint32_t>(delay);
    }

    // What the device held has played out, ending in silence (the mixer
    // goes idle only after its ramps), so stopping adds no click. Stopped,
    // the device takes no interrupts and the thread no wake-ups.
    std::uint32_t Pause() override {
        if (const std::uint32_t left = Unheard(); left > 0) return left;
        snd_pcm_drop(pcm_);
        paused_ = true;
        return 0;
    }

    // Prepared again, the device starts once the first period is written,
    // as it did at the start: the first sound waits one period, no more. A
    // device woken before it was paused may have run dry meanwhile.
    WriteResult Resume(std::uint64_t) override {
        const snd_pcm_state_t state = snd_pcm_state(pcm_);
        if (!paused_ && state != SND_PCM_STATE_XRUN && state != SND_PCM_STATE_SETUP) return WriteResult::Written;
        paused_ = false;
        return snd_pcm_prepare(pcm_) < 0 ? WriteResult::Gone : WriteResult::Written;
    }

    bool PacedByClock() const override { return paced_by_clock_; }

private:
    const std::uint8_t* Convert(const float* frames, std::uint32_t count) {
        const std::size_t samples = 2 * std::size_t{count};
        switch (format_) {
        case SND_PCM_FORMAT_FLOAT: std::memcpy(converted_.data(), frames, samples * sizeof(float)); break;
        case SND_PCM_FORMAT_S32:
            EncodeLimited(limiter_, frames, count, reinterpret_cast<std::int32_t*>(converted_.data()), limited_.data());
            break;
        default:
            EncodeLimited(limiter_, frames, count, reinterpret_cast<std::int16_t*>(converted_.data()), limited_.data());
            break;
        }
        return converted_.data();
    }

    WriteResult WriteConverted(const std::uint8_t* frames, std::uint32_t count, const std::atomic<bool>& stopping) {
        const std::size_t frame_bytes = 2 * std::size_t(snd_pcm_format_physical_width(format_) / 8);
        int stalled = 0;
        while (count > 0 && !stopping.load(std::memory_order_relaxed)) {
            snd_pcm_sframes_t written = snd_pcm_writei(pcm_, frames, count);
            if (written == -EAGAIN) {
                seams::CountTimedWait();
                const int ready = snd_pcm_wait(pcm_, kWaitMilliseconds);
                if (ready > 0) continue;
                if (ready == 0) {
                    if (++stalled > kStalledWaits) return WriteResult::Gone;
                    continue;
                }
                written = ready;
            }
            if (written == -EINTR) continue;
            if (written == -EPIPE || written == -ESTRPIPE) {
                last_error_ = static_cast<int>(written);
                return WriteResult::Underrun;
            }
            if (written < 0) return WriteResult::Gone;
            stalled = 0;
            frames += frame_bytes * static_cast<std::size_t>(written);
            count -= static_cast<std::uint32_t>(written);
        }
        return WriteResult::Written;
    }

    snd_pcm_t* const pcm_;
    const snd_pcm_format_t format_;
    std::vector<std::uint8_t> converted_;  // one Write's samples as the device takes them
    const bool paced_by_clock_;  // ALSA's null PCM takes everything at once
    int last_error_ = -EPIPE;
    bool paused_ = false;  // dropped by Pause; prepared again by Resume
    // An integer device's guard against a mix beyond full scale, and the
    // frames it turned down; unused by a float device, which takes the mix
    // as it stands.
    std::vector<float> limited_;
    Limiter limiter_{rate()};
};

// ALSA reports a missing card or PCM on stderr; the library shows nothing,
// so the opening thread hears nothing from it while it opens.
void Silent(const char*, int, const char*, int, const char*, va_list) {}

class QuietAlsa {
public:
    QuietAlsa() : previous_(snd_lib_error_set_local(&Silent)) {}
    ~QuietAlsa() { snd_lib_error_set_local(previous_); }

private:
    snd_local_error_handler_t previous_;
};

bool Configure(snd_pcm_t* pcm, unsigned* rate, snd_pcm_format_t* format) {
    snd_pcm_hw_params_t* hw;
    snd_pcm_hw_params_alloca(&hw);
    if (snd_pcm_hw_params_any(pcm, hw) < 0) return false;
    if (snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED) < 0) return false;
    *format = SND_PCM_FORMAT_UNKNOWN;
    for (snd_pcm_format_t candidate : kFormats) {
        if (snd_pcm_hw_params_test_format(pcm, hw, candidate) == 0) {
            *format = candidate;
            break;
        }
    }
    if (*format == SND_PCM_FORMAT_UNKNOWN || snd_pcm_hw_params_set_format(pcm, hw, *format) < 0) return false;
    if (snd_pcm_hw_params_set_channels(pcm, hw, 2) < 0) return false;
    *rate = kWantedRate;
    if (snd_pcm_hw_params_set_rate_near(pcm, hw, rate, nullptr) < 0) return false;
    if (*rate < kLowestRate || *rate > kHighestRate) return false;
    // Periods of 10 ms, four of them in the device's buffer.
    snd_pcm_uframes_t period = *rate / 100;
    snd_pcm_hw_params_set_period_size_near(pcm, hw, &period, nullptr);
    snd_pcm_uframes_t buffer = 4 * period;
    snd_pcm_hw_params_set_buffer_size_near(pcm, hw, &buffer);
    if (snd_pcm_hw_params(pcm, hw) < 0) return false;
    // The device runs once it holds a whole period, so that it starts from
    // the first frame rather than from whatever part of it came first.
    snd_pcm_hw_params_get_period_size(hw, &period, nullptr);
    snd_pcm_sw_params_t* sw;
    snd_pcm_sw_params_alloca(&sw);
    if (snd_pcm_sw_params_current(pcm, sw) < 0 || snd_pcm_sw_params_set_start_threshold(pcm, sw, period) < 0 ||
        snd_pcm_sw_params(pcm, sw) < 0)
        return false;
    return snd_pcm_prepare(pcm) >= 0;
}

}  // namespace

std::unique_ptr<Output> OpenAlsaOutput(const std::string& name) {
    const QuietAlsa quiet;
    snd_pcm_t* pcm = nullptr;
    const char* pcm_name = name.empty() ? "default" : name.c_str();
    if (const int opened = snd_pcm_open(&pcm, pcm_name, SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK); opened < 0) {
        log::Why("ALSA cannot open PCM \"%s\" (%s)", pcm_name, snd_strerror(opened));
        return nullptr;
    }
    unsigned rate = 0;
    snd_pcm_format_t format = SND_PCM_FORMAT_UNKNOWN;
    if (!Configure(pcm, &rate, &format)) {
        log::Why("ALSA PCM \"%s\" takes no stereo stream in float, 32 or 16 bits", pcm_name);
        snd_pcm_close(pcm);
        return nullptr;
    }
    auto* output = new (std::nothrow) AlsaOutput(pcm, rate, format);
    if (output == nullptr) {
        snd_pcm_close(pcm);
        return nullptr;
    }
    std::unique_ptr<Output> owned(output);
    if (!output->Reserve()) return nullptr;
    return owned;
}

}  // namespace zarndsnd::engine
