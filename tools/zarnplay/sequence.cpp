#include "sequence.h"

#include <algorithm>
#include <vector>

namespace zarnplay {

void PlaySequence(SequenceSteps& steps, bool loop) {
    struct Opened {
        std::size_t track = 0;
        DSNDSOUND sound = nullptr;
    };
    std::size_t cursor = 0;   // the next track to try
    bool any_played = false;  // in this round of the list
    auto open_next = [&]() -> std::optional<Opened> {
        for (;;) {
            if (cursor == steps.Tracks()) {
                if (!loop || !any_played) return std::nullopt;
                cursor = 0;
                any_played = false;
            }
            if (steps.Stopping()) return std::nullopt;
            const std::size_t track = cursor++;
            if (steps.Refused(track)) continue;
            if (DSNDSOUND sound = steps.Open(track)) return Opened{track, sound};
        }
    };
    // Sounds handed over, still playing their last frames; with --loop the
    // same track's next sound may already be open beside its last one.
    std::vector<DSNDSOUND> ending;
    auto close_ended = [&](bool wait) {
        std::erase_if(ending, [&](DSNDSOUND sound) {
            while (wait && steps.IsPlaying(sound)) steps.Pause();
            if (steps.IsPlaying(sound)) return false;
            steps.Close(sound);
            return true;
        });
    };

    std::optional<Opened> next = open_next();
    bool primed = false;
    while (next && !steps.Stopping()) {
        const Opened current = *next;
        next.reset();
        if (primed) steps.EndPriming(current.sound);
        if (!steps.Start(current.track, current.sound)) {
            next = open_next();
            primed = false;
            continue;
        }
        const SequenceSteps::Clock::time_point started = steps.Now();
        any_played = true;
        next = open_next();
        primed = next.has_value();
        if (primed) steps.Prime(next->sound);
        std::optional<SequenceSteps::Clock::time_point> due;
        if (next) {
            if (const std::optional<SequenceSteps::Clock::duration> length = steps.Length(current.track, current.sound))
                due = started + *length;
        }
        steps.Play(current.track, current.sound, due);
        ending.push_back(current.sound);
        close_ended(false);
    }
    if (next) steps.Close(next->sound);  // its turn never came
    close_ended(true);
}

}  // namespace zarnplay
