// Drives the 14 interface functions with calls chosen at random and checks
// every answer against a model of what each handle is: a device or a sound
// that stands, one that is gone (stale), or something that never was a
// handle (foreign). Shared by the call-sequence fuzz target (choices from the
// fuzzer's bytes, one device) and the stress test (choices from a seeded
// generator, several devices, terminated and made anew).
//
// Runs on the caller's thread only, as the interface requires; the library's
// playback and mixing threads run beside it. Uses no GoogleTest, so that the
// fuzz build compiles it as it stands.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/types.h"
#include "support/temp_file.h"
#include "support/wave_builder.h"
#include "zarndsnd.h"

namespace zarndsnd::testing {

// Where the model's choices come from.
class Choices {
public:
    virtual ~Choices() = default;
    // A value in [0, count); count > 0.
    virtual std::uint32_t Below(std::uint32_t count) = 0;
    // Any 32-bit value.
    virtual std::uint32_t Any() = 0;
};

// Choices from a seeded generator: the same seed, the same calls.
class SeededChoices final : public Choices {
public:
    explicit SeededChoices(std::uint64_t seed) : random_(seed) {}
    std::uint32_t Below(std::uint32_t count) override {
        return std::uniform_int_distribution<std::uint32_t>(0, count - 1)(random_);
    }
    std::uint32_t Any() override { return static_cast<std::uint32_t>(random_()); }

private:
    std::mt19937_64 random_;
};

// The calls the model makes, each with a weight in ApiModel::Weights.
enum class ApiCall : int {
    Open,         // DSoundOpenMem, or DSoundOpen on a file
    Play,         // once or looped
    Stop,         // with a fade taken from FadeChoice
    IsPlaying,
    Volume,       // set, then read back where nothing can change it
    Pan,
    Frequency,
    Getters,
    Close,
    Stale,        // every function with a handle that is gone
    Foreign,      // every function with something that never was a handle
    SameWindow,   // DSoundInitialize again: the same device
    Renew,        // DSoundTerminate a device with its sounds, then make it anew
    Sweep,        // every handle known, stale or standing, asked once
    Idle,         // no call for Options::idle_ms: parked workers retire meanwhile
    Count
};

class ApiModel {
public:
    using Weights = std::array<std::uint32_t, static_cast<int>(ApiCall::Count)>;
    // Immediate stops, short fades, out-of-range and arbitrary values.
    struct FadeWeights {
        std::uint32_t immediate = 1;
        std::uint32_t short_fade = 1;  // 1 to 200 ms
        std::uint32_t out_of_range = 1;
        std::uint32_t longest = 1;  // 65535 ms
        std::uint32_t any = 1;
    };
    struct Options {
        int devices = 1;
        Weights weights{};  // all 0: every call alike
        FadeWeights fades{};
        // Makes the devices through this identifier (the null output's, say).
        const void* device_id = nullptr;
        // How long an Idle step waits.
        std::uint32_t idle_ms = 0;
    };

    // `fail` is told of every answer that differs from the model; it may
    // return (the model goes on) or not.
    ApiModel(Choices& choices, std::function<void(const std::string&)> fail, const Options& options);
    ApiModel(const ApiModel&) = delete;
    ApiModel& operator=(const ApiModel&) = delete;
    // Terminates its devices.
    ~ApiModel();

    // Opens sounds on every device until each table is full.
    void FillTables();
    // One call, chosen by the weights, and its answer checked.
    void Step();
    // Closes every sound and forgets the closed ones; the devices stay.
    void CloseAll();
    // Terminates every device; nothing of the model's stands afterwards.
    void TerminateAll();

    std::uint64_t calls() const { return calls_; }
    DSNDDEVICE device(int index) const { return devices_[index].handle; }

private:
    struct Image {
        Bytes bytes;
        bool loads;     // opens at all
        bool loopable;  // its data alone make a buffer, as a looped play needs
        DWORD rate;
    };
    struct SoundState {
        DSNDSOUND handle;
        const Image* image;
        std::int32_t looping = 0;
        // Looped with no stop asked for since it started: it cannot have ended.
        bool surely_playing = false;
    };
    struct DeviceState {
        void* window;
        DSNDDEVICE handle = nullptr;
        std::vector<SoundState> sounds;
    };

    void Expect(bool condition, const char* what);
    void MakeDevice(DeviceState& device);
    DeviceState& PickDevice();
    SoundState* PickSound();
    bool IsLiveSound(const void* handle) const;
    bool IsLiveDevice(const void* handle) const;
    void CheckRejected(DSNDSOUND sound);
    void CheckTables();
    std::int32_t Fade();
    std::int32_t Either(std::int32_t low, std::int32_t high);

    void Open(DeviceState& device);
    void Play();
    void Stop();
    void IsPlaying();
    void Volume();
    void Pan();
    void Frequency();
    void Getters();
    void Close();
    void Stale();
    void Foreign();
    void SameWindow();
    void Renew();
    void Sweep();
    void Idle();
    DSNDSOUND ForeignHandle();

    Choices& choices_;
    std::function<void(const std::string&)> fail_;
    Options options_;
    std::uint32_t weight_total_ = 0;
    std::uint32_t fade_total_ = 0;
    std::vector<Image> images_;
    std::unique_ptr<TempFile> file_;  // holds images_[1]
    std::vector<DeviceState> devices_;
    std::vector<DSNDSOUND> stale_sounds_;
    std::vector<DSNDDEVICE> stale_devices_;
    std::uint64_t calls_ = 0;
};

}  // namespace zarndsnd::testing
