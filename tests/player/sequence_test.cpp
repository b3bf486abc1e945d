// --sequence's steps driven by a device of the test's own, whose clock moves
// only as the steps take time: opening and priming take what a slow machine
// takes, the sounds play for their length. What the player asked for, and
// when by that clock, is what is judged; no wall clock comes into it.
#include "sequence.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace zarnplay {
namespace {

using namespace std::chrono_literals;
using Clock = SequenceSteps::Clock;
using Ms = std::chrono::milliseconds;

struct FakeTrack {
    Ms length;
    Ms open_cost = 0ms;   // reading and decoding it
    Ms prime_cost = 0ms;  // filling its buffer, in its playback thread
    bool opens = true;
    bool starts = true;
};

class FakeDevice : public SequenceSteps {
public:
    explicit FakeDevice(std::vector<FakeTrack> tracks) : tracks_(std::move(tracks)) {}

    std::size_t Tracks() const override { return tracks_.size(); }
    bool Refused(std::size_t track) const override { return refused_.count(track) != 0; }
    bool Stopping() const override { return stop_at_ && now_ >= *stop_at_; }
    Clock::time_point Now() const override { return now_; }

    DSNDSOUND Open(std::size_t track) override {
        now_ += tracks_[track].open_cost;
        if (!tracks_[track].opens) {
            Log("refused", track);
            refused_[track] = true;
            return nullptr;
        }
        auto sound = reinterpret_cast<DSNDSOUND>(++made_);
        sounds_[sound] = Sound{track, std::nullopt, std::nullopt};
        Log("open", track);
        return sound;
    }
    void Prime(DSNDSOUND sound) override {
        Sound& s = sounds_.at(sound);
        s.primed_at = now_ + tracks_[s.track].prime_cost;  // its thread fills the buffer meanwhile
        Log("prime", s.track);
    }
    void EndPriming(DSNDSOUND sound) override {
        Sound& s = sounds_.at(sound);
        if (s.primed_at && *s.primed_at > now_) now_ = *s.primed_at;
        Log("primed", s.track);
    }
    bool Start(std::size_t track, DSNDSOUND sound) override {
        Sound& s = sounds_.at(sound);
        EXPECT_EQ(s.track, track);
        if (!tracks_[track].starts) {
            Log("failed", track);
            sounds_.erase(sound);
            return false;
        }
        // Unprimed, the buffer is filled now, before it starts.
        if (!s.primed_at) now_ += tracks_[track].prime_cost;
        s.ends_at = now_ + tracks_[track].length;
        Log("start", track);
        return true;
    }
    std::optional<Clock::duration> Length(std::size_t track, DSNDSOUND) override { return tracks_[track].length; }
    void Play(std::size_t track, DSNDSOUND sound, std::optional<Clock::time_point> hand_over) override {
        Clock::time_point until = *sounds_.at(sound).ends_at;
        if (hand_over) until = *hand_over;
        if (stop_at_ && *stop_at_ < until) until = *stop_at_;
        if (until > now_) now_ = until;
        Log("handed over", track);
    }
    bool IsPlaying(DSNDSOUND sound) override {
        const Sound& s = sounds_.at(sound);
        // The library sees the end at its next look, up to 50 ms later.
        return s.ends_at && now_ < *s.ends_at + 50ms && !(stop_at_ && now_ >= *stop_at_);
    }
    void Close(DSNDSOUND sound) override {
        Log("close", sounds_.at(sound).track);
        sounds_.erase(sound);
    }
    void Pause() override { now_ += 5ms; }

    // "start 1 @1000": what was asked for, in order, with the device's time.
    std::vector<std::string> log;
    void StopAt(Ms at) { stop_at_ = Clock::time_point(at); }
    std::size_t open_sounds() const { return sounds_.size(); }

private:
    struct Sound {
        std::size_t track = 0;
        std::optional<Clock::time_point> primed_at;
        std::optional<Clock::time_point> ends_at;
    };
    void Log(const char* what, std::size_t track) {
        log.push_back(std::string(what) + " " + std::to_string(track) + " @" +
                      std::to_string(std::chrono::duration_cast<Ms>(now_.time_since_epoch()).count()));
    }

    std::vector<FakeTrack> tracks_;
    Clock::time_point now_{};
    std::optional<Clock::time_point> stop_at_;
    std::map<DSNDSOUND, Sound> sounds_;
    std::map<std::size_t, bool> refused_;
    std::uintptr_t made_ = 0;
};

using Log = std::vector<std::string>;

// The next file is opened and primed as soon as the one before has started,
// and started at the moment the last frame before it is due.
TEST(Sequence, TheNextIsOpenedAndPrimedAheadAndStartedWhenTheLastFrameIsDue) {
    FakeDevice device({{1000ms, 20ms, 30ms}, {500ms, 20ms, 30ms}, {200ms, 20ms, 30ms}});
    PlaySequence(device, false);
    EXPECT_EQ(device.log, (Log{"open 0 @20", "start 0 @50", "open 1 @70", "prime 1 @70", "handed over 0 @1050",
                               "primed 1 @1050", "start 1 @1050", "open 2 @1070", "prime 2 @1070",
                               "handed over 1 @1550", "close 0 @1550", "primed 2 @1550", "start 2 @1550",
                               "handed over 2 @1750", "close 1 @1750", "close 2 @1800"}))
        << "each closed once the library has seen its end";
    EXPECT_EQ(device.open_sounds(), 0u);
}

// A file of minutes after one of a second, on a machine so slow that
// opening and priming it takes longer than the second plays: it is still
// opened and primed while the one before plays, and started the moment its
// priming ends, which is all the player can do; nothing else waits.
TEST(Sequence, ASlowMachineStartsTheNextTheMomentItIsReady) {
    FakeDevice device({{1000ms}, {240000ms, 900ms, 400ms}});
    device.StopAt(1300ms);  // --seconds 1.3
    PlaySequence(device, false);
    EXPECT_EQ(device.log, (Log{"open 0 @0", "start 0 @0", "open 1 @900", "prime 1 @900", "handed over 0 @1000",
                               "primed 1 @1300", "start 1 @1300", "handed over 1 @1300", "close 0 @1300",
                               "close 1 @1300"}));
}

// A file that will not open is reported and skipped, and so is one that
// does not start; the next in line takes its turn. With --loop the list goes
// round again without the refused one, until a stop.
TEST(Sequence, WhatFailsIsSkippedAndALoopGoesRoundWithoutIt) {
    FakeDevice once({{300ms}, {300ms, 0ms, 0ms, false}, {300ms, 0ms, 0ms, true, false}, {300ms}});
    PlaySequence(once, false);
    EXPECT_EQ(once.log, (Log{"open 0 @0", "start 0 @0", "refused 1 @0", "open 2 @0", "prime 2 @0",
                             "handed over 0 @300", "primed 2 @300", "failed 2 @300", "open 3 @300",
                             "start 3 @300", "handed over 3 @600", "close 0 @600", "close 3 @650"}))
        << "the one after a failed start is not primed: nothing plays to prime it behind";

    FakeDevice looped({{400ms}, {300ms, 0ms, 0ms, false}});
    looped.StopAt(1000ms);
    PlaySequence(looped, true);
    EXPECT_EQ(looped.log, (Log{"open 0 @0", "start 0 @0", "refused 1 @0", "open 0 @0", "prime 0 @0",
                               "handed over 0 @400", "primed 0 @400", "start 0 @400", "open 0 @400",
                               "prime 0 @400", "handed over 0 @800", "close 0 @800", "primed 0 @800",
                               "start 0 @800", "open 0 @800", "prime 0 @800", "handed over 0 @1000",
                               "close 0 @1000", "close 0 @1000", "close 0 @1000"}))
        << "opened once more for each round, tried once only where it was refused";
    EXPECT_EQ(looped.open_sounds(), 0u);

    FakeDevice none({{300ms, 0ms, 0ms, false}});
    PlaySequence(none, true);
    EXPECT_EQ(none.log, (Log{"refused 0 @0"})) << "a loop of nothing that plays ends";
}

}  // namespace
}  // namespace zarnplay
