// The mixer of one device object: mixes every playing secondary buffer into
// interleaved float stereo at the output's rate, unclipped (values beyond
// ±1 stand; an integer output limits them), and reports back to each buffer
// what the listener has heard. It knows nothing of outputs: whatever drives
// it (the output thread, or a test rendering on demand) calls Render for
// each period and Taken once the output holds what Render gave, saying how
// much of it is not heard yet.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/linux/engine/buffer_state.h"
#include "platform/linux/engine/gain.h"

namespace zarndsnd::engine {

class Mixer {
public:
    explicit Mixer(std::uint32_t rate);

    std::uint32_t rate() const { return rate_; }
    // The longest stretch the mixing thread renders at once: at most 10 ms.
    std::uint32_t period_frames() const { return period_frames_; }

    // Any thread: hands a new buffer's state to the mixer, which keeps it
    // until the buffer is released and silent. False without memory.
    bool Add(std::shared_ptr<BufferState> state);

    // The mixing thread only (one thread at a time): mixes the next `count`
    // frames into `frames` (2 × count values).
    void Render(float* frames, std::uint32_t count);
    // The mixing thread only: the output holds everything rendered so far,
    // and its last `unheard` frames are still to be heard. Each buffer's play
    // cursor and end, as of what is heard, are visible to callers from now
    // on (applied by whoever takes the buffer's mutex next). A device that
    // holds more than the buffers keep reports for counts as holding that.
    void Taken(std::uint32_t unheard);
    // The mixing thread only, after Taken: nothing is left to render. No
    // buffer plays and no ramp or held frame still sounds, so every further
    // period would be silence until a buffer starts (Play) or moves.
    bool Idle() const;

private:
    static constexpr std::uint32_t kChunkFrames = 1024;
    static constexpr std::uint32_t kSourceFrames = 4096;

    // A glide of the gains, on a smooth curve so that it adds no step.
    struct Ramp {
        float from[2] = {0, 0};
        float to[2] = {0, 0};
        std::uint32_t done = 0;
        std::uint32_t length = 0;
        float per_frame = 0;  // 1 / length
        bool active() const { return done < length; }
        float At(int channel, std::uint32_t ahead) const;  // the gain `ahead` frames from now
        void Start(const float target[2], std::uint32_t frames);
        void Jump(const float target[2]);
    };

    // What the mixer keeps for one buffer. Touched by the mixing thread only.
    struct Voice {
        std::shared_ptr<BufferState> state;
        std::uint32_t generation = 0;
        std::uint32_t content_version = 0;
        bool sounding = false;
        bool fading_out = false;  // stopped or released: ramps to silence, then stops sounding
        bool released = false;
        // All the resampler keeps of a voice: its filter reads the frames
        // around the position from the buffer itself, each period.
        std::uint64_t position = 0;  // 32.32 source frames
        std::uint64_t step = 0;      // 32.32 source frames per output frame
        DWORD frequency = 0;
        LONG volume = 1;  // impossible values: the first sync computes the gains
        LONG pan = 1;
        StereoGain target{0, 0};
        Ramp gain;
        float last[2] = {0, 0};  // the last source frame mixed, before gain
        // A held frame fading to silence, for a sound cut off where its
        // samples cannot be read (locked, rewritten or restarted).
        Ramp hold;
        float hold_value[2] = {0, 0};
    };

    void AdoptNewVoices();
    void RenderChunk(float* frames, std::uint32_t count);
    void Sync(Voice& voice);
    void CutOff(Voice& voice);
    void MixVoice(Voice& voice, std::uint32_t count);
    void MixHold(Voice& voice, std::uint32_t count);
    // Advances without reading: a locked buffer, or one at silence.
    void Skip(Voice& voice, std::uint32_t count, bool& ended);
    void MixDirect(Voice& voice, std::uint32_t count, bool& ended);
    void MixGeneral(Voice& voice, std::uint32_t count, bool& ended);
    void Gather(const BufferState& state, std::int64_t first, std::uint32_t count, bool looping);

    const std::uint32_t rate_;
    const std::uint32_t period_frames_;
    const std::uint32_t ramp_out_frames_;

    std::mutex pending_mutex_;
    std::vector<std::shared_ptr<BufferState>> pending_;  // guarded by pending_mutex_

    std::atomic<std::uint32_t> heard_{0};  // frames heard, modulo 2^32; read by callers
    std::uint32_t rendered_ = 0;           // frames rendered, modulo 2^32; the mixing thread only
    std::uint32_t last_render_ = 0;        // frames of the last Render; the mixing thread only

    std::vector<Voice> voices_;
    // Buffers whose one-shot ended in a period not yet heard: each Taken
    // applies what has been heard of them, so that whoever waits on their
    // stop event is told as soon as the end is heard, and keeps them until
    // it has. Room is kept so that the mixing thread does not allocate; one
    // that finds none is told when its buffer is next asked.
    std::vector<std::shared_ptr<BufferState>> ending_;
    std::vector<float> mix_;            // 2 × kChunkFrames, interleaved; silent between chunks
    std::vector<float> source_[2];      // kSourceFrames per channel: decoded frames the resampler reads
    std::vector<float> resampled_[2];   // kChunkFrames per channel
};

}  // namespace zarndsnd::engine
