// --sequence: one sound after another, without a gap. The order of its
// steps (open the next one while the one before plays, prime it, start it
// when the last frame before it is due) is kept apart from the library and
// the clock, so that a test can drive it with a clock of its own and see
// what was asked for when.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>

#include "zarndsnd.h"

namespace zarnplay {

// What the sequence asks of the player, on the main thread.
class SequenceSteps {
public:
    using Clock = std::chrono::steady_clock;
    virtual ~SequenceSteps() = default;

    virtual std::size_t Tracks() const = 0;
    // A track refused once is not tried again, in a later round of --loop.
    virtual bool Refused(std::size_t track) const = 0;
    // Ctrl-C or --seconds: nothing more is opened or started.
    virtual bool Stopping() const = 0;
    virtual Clock::time_point Now() const = 0;

    // `track`'s sound, or null once its failure has been reported.
    virtual DSNDSOUND Open(std::size_t track) = 0;
    // A silent start and stop, which fills the sound's buffer now rather
    // than at its real start.
    virtual void Prime(DSNDSOUND sound) = 0;
    // Waits, for a bounded time, until the priming has ended, and gives the
    // sound its own volume back.
    virtual void EndPriming(DSNDSOUND sound) = 0;
    // Starts `track`'s sound; false once the failure has been reported and
    // the sound closed.
    virtual bool Start(std::size_t track, DSNDSOUND sound) = 0;
    // How long `track` lasts at its playback rate, once started; nothing
    // when the rate is unknown.
    virtual std::optional<Clock::duration> Length(std::size_t track, DSNDSOUND sound) = 0;
    // Shows `track` playing until it ends, a stop ends it, or `hand_over`
    // comes.
    virtual void Play(std::size_t track, DSNDSOUND sound, std::optional<Clock::time_point> hand_over) = 0;
    virtual bool IsPlaying(DSNDSOUND sound) = 0;
    virtual void Close(DSNDSOUND sound) = 0;
    // A short pause while a sound handed over plays out its last frames.
    virtual void Pause() = 0;
};

// Plays every track that opens, in order (round again and again with
// `loop`, while any of a round played). Each next one is opened and primed
// while the one before plays and started when that one's last frame is due,
// by the clock from its start and its length at its playback rate: waiting
// for the library to see the end (it looks every 50 ms) would leave a gap
// one can hear, and so would the filling of a long sound's buffer, which
// the priming does ahead. The one before, handed over, is closed once it
// has ended.
void PlaySequence(SequenceSteps& steps, bool loop);

}  // namespace zarnplay
