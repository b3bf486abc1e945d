#include "platform/linux/engine/mixer.h"

#include <algorithm>
#include <cmath>

#include "platform/linux/engine/resampler.h"
#include "platform/linux/engine/decimating_table.h"
#include "platform/linux/engine/upsampling_table.h"
#include "platform/linux/engine/sample_decoding.h"
#include "platform/linux/engine/sinc_table.h"

namespace zarndsnd::engine {

namespace {

// The part of a 32.32 position that lies between two source frames.
constexpr std::uint64_t kFractionMask = kPositionOne - 1;
constexpr float kSilent[2] = {0.0f, 0.0f};
constexpr float kFull[2] = {1.0f, 1.0f};

// 0 to 1 with no slope at either end.
inline float Smooth(float x) { return x * x * (3.0f - 2.0f * x); }

// Hands the mix on as it stands, beyond full scale included: a float output
// carries it whole, and an integer output's limiter brings it within range
// (limiter.h). Clears the mix behind it, so that the next chunk starts from
// silence.
void CopyOut(float* __restrict mix, float* __restrict out, std::size_t count) {
    // One pass, which the vectorizer makes a load and two stores.
    for (std::size_t i = 0; i < count; ++i) {
        out[i] = mix[i];
        mix[i] = 0.0f;
    }
}

}  // namespace

float Mixer::Ramp::At(int channel, std::uint32_t ahead) const {
    // The + 1 makes the first frame of a ramp already one step along, and its last frame land
    // exactly on the target.
    const std::uint32_t at = done + ahead + 1;
    if (at >= length) return to[channel];
    return from[channel] + (to[channel] - from[channel]) * Smooth(static_cast<float>(at) * per_frame);
}

void Mixer::Ramp::Start(const float target[2], std::uint32_t frames) {
    for (int c = 0; c < 2; ++c) {
        // Starts from the gain of the last frame mixed, even in the middle of another ramp, so a
        // change of target makes no jump. This uses done without At's + 1, because done already
        // counts that frame.
        from[c] = done >= length ? to[c] : from[c] + (to[c] - from[c]) * Smooth(static_cast<float>(done) * per_frame);
        to[c] = target[c];
    }
    done = 0;
    length = frames;
    // The length must not be 0; the constructor keeps both ramp lengths at 1 or more.
    per_frame = 1.0f / static_cast<float>(frames);
}

void Mixer::Ramp::Jump(const float target[2]) {
    for (int c = 0; c < 2; ++c) from[c] = to[c] = target[c];
    // A length of 0 makes the ramp inactive, and readers then take the gain from `to`.
    done = length = 0;
}

Mixer::Mixer(std::uint32_t rate)
    : rate_(rate),
      period_frames_(std::max<std::uint32_t>(1, std::min(rate / 100, kChunkFrames))),
      ramp_out_frames_(std::max<std::uint32_t>(1, std::min(rate / 250, period_frames_))),
      mix_(2 * kChunkFrames),
      source_{std::vector<float>(kSourceFrames), std::vector<float>(kSourceFrames)},
      resampled_{std::vector<float>(kChunkFrames), std::vector<float>(kChunkFrames)} {
    // The filters' tables take a millisecond or two to build, once: here,
    // on the thread making the device object, not in a mixing period.
    Sinc();
    Upsampling();
    Decimating();
}

bool Mixer::Add(std::shared_ptr<BufferState> state) {
    try {
        std::lock_guard lock(pending_mutex_);
        // Buffers made and released while nothing mixes leave nothing behind.
        std::erase_if(pending_, [](const std::shared_ptr<BufferState>& waiting) {
            std::lock_guard state_lock(waiting->mutex);
            return waiting->released;
        });
        state->heard = &heard_;
        pending_.push_back(std::move(state));
        return true;
    } catch (...) {
        return false;
    }
}

void Mixer::AdoptNewVoices() {
    std::lock_guard lock(pending_mutex_);
    if (pending_.empty()) return;
    try {
        voices_.reserve(voices_.size() + pending_.size());
    } catch (...) {
        return;  // tried again next period
    }
    try {
        ending_.reserve(voices_.size() + pending_.size());
    } catch (...) {
        // Ends are told a period later meanwhile.
    }
    for (std::shared_ptr<BufferState>& state : pending_) {
        Voice voice;
        voice.state = std::move(state);
        voices_.push_back(std::move(voice));
    }
    pending_.clear();
}

void Mixer::Render(float* frames, std::uint32_t count) {
    // The period's reports hold once its last frame is heard.
    rendered_ += count;
    last_render_ = count;
    AdoptNewVoices();
    while (count > 0) {
        const std::uint32_t chunk = std::min(count, kChunkFrames);
        RenderChunk(frames, chunk);
        frames += 2 * chunk;
        count -= chunk;
    }
}

void Mixer::RenderChunk(float* frames, std::uint32_t count) {
    for (Voice& voice : voices_) {
        BufferState& state = *voice.state;
        // The one lock of this buffer in this period: last period's report
        // is applied and this one's left, for Taken to make visible.
        std::lock_guard lock(state.mutex);
        state.Settle();
        Sync(voice);
        MixHold(voice, count);
        if (!voice.sounding) continue;
        const bool playing = !voice.fading_out;
        MixVoice(voice, count);
        if (playing) {
            const bool ended = !voice.sounding;
            MixerReport& report = state.NextReport(rendered_);
            report.pending = true;
            report.ended = ended;
            report.generation = voice.generation;
            report.heard_at = rendered_;
            report.position = ended ? 0 : static_cast<DWORD>((voice.position >> 32) * state.format.block_align);
            state.write_position = report.position;
            if (ended && ending_.size() < ending_.capacity()) ending_.push_back(voice.state);
        }
    }
    std::erase_if(voices_, [](const Voice& voice) {
        return voice.released && !voice.sounding && !voice.hold.active();
    });
    CopyOut(mix_.data(), frames, 2 * std::size_t{count});
}

void Mixer::Taken(std::uint32_t unheard) {
    const std::uint32_t most = (BufferState::kReports - 1) * last_render_;
    heard_.store(rendered_ - std::min(unheard, most), std::memory_order_release);
    std::erase_if(ending_, [](const std::shared_ptr<BufferState>& state) {
        std::lock_guard lock(state->mutex);
        state->Settle();
        return !state->EndPending();
    });
}

bool Mixer::Idle() const {
    // A buffer playing at zero volume still counts as sounding, because its cursor has to move on.
    return std::none_of(voices_.begin(), voices_.end(),
                        [](const Voice& voice) { return voice.sounding || voice.hold.active(); });
}

// Compares the shared state with what the voice last saw and turns differences into a start, a
// fade, a cut or a glide. Expects the buffer's mutex to be held.
void Mixer::Sync(Voice& voice) {
    BufferState& state = *voice.state;
    if (state.frequency != voice.frequency) {
        voice.frequency = state.frequency;
        // Source frames per output frame: 24000 Hz into 48000 gives 0.5, and equal rates give
        // exactly 1, which MixVoice tests for its direct path.
        voice.step = (static_cast<std::uint64_t>(state.frequency) << 32) / rate_;
    }
    bool gains_changed = false;
    if (state.volume != voice.volume || state.pan != voice.pan) {
        voice.volume = state.volume;
        voice.pan = state.pan;
        voice.target = GainFor(state.volume, state.pan);
        gains_changed = true;
    }
    const float target[2] = {voice.target.left, voice.target.right};
    // The samples under the cursor are still the ones mixed last period.
    const bool readable = state.locks_out == 0 && state.content_version == voice.content_version;
    // Must follow the comparison above. A rewrite then counts as unreadable in one sync only, and
    // later ones read the new samples.
    voice.content_version = state.content_version;
    const bool stopping = state.released || state.lost || !state.playing;

    auto fade_out = [&] {
        // Sync runs for every chunk; without this check, chunks shorter than the ramp would start
        // it again each time and draw out the fade.
        if (voice.fading_out) return;
        voice.fading_out = true;
        voice.gain.Start(kSilent, ramp_out_frames_);
    };

    // With a new generation the voice's own position no longer holds. The old sound is ended
    // first, then a buffer that plays starts afresh from its play cursor.
    if (state.generation != voice.generation) {
        voice.generation = state.generation;
        if (voice.sounding) {
            // A fade goes on reading at the old position, so it is possible only if no new sound
            // needs the voice. A restart leaves the old sound as a held frame instead.
            if (stopping && readable) fade_out();
            else CutOff(voice);
        }
        if (!stopping) {
            voice.sounding = true;
            voice.fading_out = false;
            // Rounds down to a whole frame: byte 402 with 4-byte frames starts at frame 100.
            voice.position = static_cast<std::uint64_t>(state.play_position / state.format.block_align) << 32;
            // A new sound begins at its gain at once, and whatever ramp was running is dropped.
            voice.gain.Jump(target);
        }
    } else if (voice.sounding) {
        // A fade-out has to read samples. A voice that goes on playing is not cut here; MixVoice
        // handles its locks.
        if (!readable && (voice.fading_out || stopping)) {
            CutOff(voice);
        } else if (stopping) {
            fade_out();
        } else if (gains_changed && !voice.fading_out) {
            // Not during a fade-out, which a new volume would otherwise pull back up.
            voice.gain.Start(target, period_frames_);
        }
    }
    // Copied so that RenderChunk can decide about erasing without the buffer's mutex.
    if (state.released) voice.released = true;
}

void Mixer::CutOff(Voice& voice) {
    for (int c = 0; c < 2; ++c) {
        // What remains of an earlier held frame is folded into the new one, as there is room for
        // one only: 0.2 at gain 0.5 plus a last frame of 0.4 at gain 0.5 holds 0.3.
        const float held = voice.hold.active() ? voice.hold_value[c] * voice.hold.At(c, 0) : 0.0f;
        const float gain = voice.gain.active() ? voice.gain.At(c, 0) : voice.gain.to[c];
        voice.hold_value[c] = held + voice.last[c] * gain;
    }
    // Start begins from the ramp's current value, which is 0 after a finished hold; the jump to
    // full makes the new one audible.
    voice.hold.Jump(kFull);
    voice.hold.Start(kSilent, ramp_out_frames_);
    voice.sounding = false;
    voice.fading_out = false;
}

void Mixer::MixHold(Voice& voice, std::uint32_t count) {
    if (!voice.hold.active()) return;
    const std::uint32_t frames = std::min(count, voice.hold.length - voice.hold.done);
    float* mix = mix_.data();
    for (std::uint32_t i = 0; i < frames; ++i) {
        mix[2 * i] += voice.hold_value[0] * voice.hold.At(0, i);
        mix[2 * i + 1] += voice.hold_value[1] * voice.hold.At(1, i);
    }
    // Advanced only after the loop, because At already adds i to done.
    voice.hold.done += frames;
}

void Mixer::MixVoice(Voice& voice, std::uint32_t count) {
    const BufferState& state = *voice.state;
    // A fade-out needs only its own length; after it the buffer is silent.
    if (voice.fading_out) count = std::min(count, voice.gain.length - voice.gain.done);
    bool ended = false;
    if (state.locks_out > 0) {
        // The caller is writing under the cursor: what was heard fades, and
        // the buffer goes on silently until it is unlocked.
        if (voice.fading_out) {
            CutOff(voice);
            return;
        }
        if (!voice.hold.active() && (voice.last[0] != 0.0f || voice.last[1] != 0.0f)) {
            CutOff(voice);
            // CutOff ends the voice, but this buffer still plays and its cursor must keep moving.
            voice.sounding = true;
        }
        // Cleared so that further locked chunks start no second hold from the same frame.
        voice.last[0] = voice.last[1] = 0.0f;
        Skip(voice, count, ended);
    } else if (!voice.gain.active() && voice.gain.to[0] == 0.0f && voice.gain.to[1] == 0.0f) {
        // Nothing would be heard, so the samples are not read and only the position advances.
        Skip(voice, count, ended);
    } else if (voice.step == kPositionOne && (voice.position & kFractionMask) == 0 && !voice.gain.active()) {
        // At the output's own rate, on a whole frame and at a steady gain, frames are added
        // without resampling.
        MixDirect(voice, count, ended);
    } else {
        MixGeneral(voice, count, ended);
    }
    // The mixing paths leave the ramp where it was and only look ahead in it; it moves on here,
    // once per chunk.
    voice.gain.done = std::min(voice.gain.length, voice.gain.done + count);
    if (ended || (voice.fading_out && !voice.gain.active())) {
        voice.sounding = false;
        voice.fading_out = false;
    }
}

void Mixer::Skip(Voice& voice, std::uint32_t count, bool& ended) {
    const BufferState& state = *voice.state;
    const std::uint64_t end = static_cast<std::uint64_t>(state.frames) << 32;
    voice.position += voice.step * count;
    if (voice.position >= end) {
        // The remainder covers several turns of a short loop: 100 frames, from 90 on by 480, gives
        // 570 and so 70.
        if (state.looping) voice.position %= end;
        else ended = true;
    }
}

void Mixer::MixDirect(Voice& voice, std::uint32_t count, bool& ended) {
    const BufferState& state = *voice.state;
    const BufferFormat& format = state.format;
    std::uint32_t index = static_cast<std::uint32_t>(voice.position >> 32);
    std::uint32_t done = 0;
    while (done < count) {
        // Stops at the buffer's end. A 100-frame loop entered at 90 for 480 frames runs 10, four
        // times 100, then 70.
        const std::uint32_t run = std::min(count - done, state.frames - index);
        MixFrames(format, state.samples + std::size_t{index} * format.block_align, run, voice.gain.to[0],
                  voice.gain.to[1], mix_.data() + 2 * done);
        done += run;
        index += run;
        if (index == state.frames) {
            if (!state.looping) {
                ended = true;
                break;
            }
            index = 0;
        }
    }
    // An index of 0 means that the loop has just wrapped, so the last frame mixed was the buffer's
    // final one.
    const std::uint32_t last = (index == 0 ? state.frames : index) - 1;
    LastFrame(format, state.samples + std::size_t{last} * format.block_align, &voice.last[0], &voice.last[1]);
    voice.position = static_cast<std::uint64_t>(index) << 32;
}

void Mixer::MixGeneral(Voice& voice, std::uint32_t count, bool& ended) {
    const BufferState& state = *voice.state;
    const bool stereo = state.format.channels > 1;
    const std::uint64_t end = static_cast<std::uint64_t>(state.frames) << 32;
    const std::uint64_t step = voice.step;
    const bool cubic = CubicBaseline();
    // What the filter reads around each position; the cubic's is fixed.
    const SincReach reach = cubic ? SincReach{1, 2} : ReachAt(step);
    // How many output frames one Gather can feed from kSourceFrames: with a reach of 1 and 2 and a
    // step of 2.0, (4096 - 4) / 2 = 2046. At least 1, so that the loop advances.
    const std::uint32_t most = static_cast<std::uint32_t>(std::max<std::uint64_t>(
        1, (static_cast<std::uint64_t>(kSourceFrames - reach.before - reach.after - 1) << 32) / step));
    std::uint32_t done = 0;
    while (done < count) {
        std::uint32_t frames = std::min(count - done, most);
        if (!state.looping) {
            // Only output frames whose position lies before the end.
            const std::uint64_t before_end = (end - voice.position + step - 1) / step;
            // The division rounds up: with 10 frames, position 9 and step 0.5, two output frames
            // remain, at 9 and 9.5. A position before the end leaves at least one, which the read
            // of frames - 1 below needs.
            frames = static_cast<std::uint32_t>(std::min<std::uint64_t>(frames, before_end));
        }
        const std::uint64_t fraction = voice.position & kFractionMask;
        const std::int64_t frame = static_cast<std::int64_t>(voice.position >> 32);
        const float* left = resampled_[0].data();
        const float* right = stereo ? resampled_[1].data() : left;
        if (step == kPositionOne && fraction == 0) {
            // The output's own rate during a glide: the frames as they are,
            // exactly as the fast path mixes them.
            Gather(state, frame, frames, state.looping);
            left = source_[0].data();
            right = stereo ? source_[1].data() : left;
#if ZARNDSND_CUBIC_BASELINE
        } else if (cubic) {
            Gather(state, frame - 1, static_cast<std::uint32_t>(ResampleSpan(fraction, step, frames)), state.looping);
            ResampleCubic(source_[0].data(), stereo ? source_[1].data() : nullptr, fraction, step,
                          resampled_[0].data(), resampled_[1].data(), frames);
#endif
        } else {
            // The filter reads the frames around the position from the
            // buffer itself (silence outside a one-shot, the other end of a
            // loop across its wrap), so it needs no history of its own.
            Gather(state, frame - reach.before, static_cast<std::uint32_t>(SincSpan(reach, fraction, step, frames)),
                   state.looping);
            ResampleSinc(source_[0].data(), stereo ? source_[1].data() : nullptr, fraction, step,
                         resampled_[0].data(), resampled_[1].data(), frames);
        }

        float* mix = mix_.data() + 2 * done;
        if (voice.gain.active()) {
            for (std::uint32_t i = 0; i < frames; ++i) {
                // The ramp has not moved since the chunk began, so the offset counts from there
                // and includes done.
                mix[2 * i] += left[i] * voice.gain.At(0, done + i);
                mix[2 * i + 1] += right[i] * voice.gain.At(1, done + i);
            }
        } else {
            const float gain_left = voice.gain.to[0];
            const float gain_right = voice.gain.to[1];
            for (std::size_t i = 0; i < frames; ++i) {
                mix[2 * i] += left[i] * gain_left;
                mix[2 * i + 1] += right[i] * gain_right;
            }
        }
        // Kept without gain, since CutOff applies the gain itself.
        voice.last[0] = left[frames - 1];
        voice.last[1] = right[frames - 1];
        done += frames;
        voice.position += step * frames;
        if (voice.position >= end) {
            if (!state.looping) {
                ended = true;
                break;
            }
            // Keeps the fraction, so a loop of 100 frames goes from 100.25 to 0.25 without a shift
            // in time.
            voice.position %= end;
        }
    }
}

void Mixer::Gather(const BufferState& state, std::int64_t first, std::uint32_t count, bool looping) {
    const std::int64_t frames = state.frames;
    const BufferFormat& format = state.format;
    std::uint32_t done = 0;
    while (done < count) {
        std::int64_t index = first + done;
        std::uint32_t run;
        if (looping) {
            index %= frames;
            // The remainder keeps the sign in C++: frame -3 of a 100-frame loop becomes 97.
            if (index < 0) index += frames;
        }
        if (index < 0 || index >= frames) {
            // Before the start or past the end of a one-shot buffer: silence.
            run = index < 0 ? static_cast<std::uint32_t>(std::min<std::int64_t>(count - done, -index))
                            : count - done;
            // Reading 10 frames of a one-shot from -2 gives two silent frames, then frames 0 to 7.
            std::fill_n(source_[0].begin() + done, run, 0.0f);
            std::fill_n(source_[1].begin() + done, run, 0.0f);
        } else {
            run = static_cast<std::uint32_t>(std::min<std::int64_t>(count - done, frames - index));
            DecodeFrames(format, state.samples + static_cast<std::size_t>(index) * format.block_align, run,
                         source_[0].data() + done, source_[1].data() + done);
        }
        done += run;
    }
}

}  // namespace zarndsnd::engine
