// Random calls against playing sounds, from the one caller thread the
// interface allows, while playback threads and mixing threads run: every
// answer is checked against a model of each handle's state, and at the end
// no thread of the library is left and nothing is held. Also the full
// tables, closed while everything plays.
//
// ZARNDSND_STRESS_CALLS and ZARNDSND_STRESS_SEED change the run's length and
// its seed (printed, so that a failing run can be repeated).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "api/device_registry.h"
#include "support/api_model.h"
#include "support/ledger.h"
#include "support/registry_fixture.h"
#include "support/wave_builder.h"
#include "zarndsnd.h"

namespace zarndsnd::testing {
namespace {

std::uint64_t FromEnvironment(const char* name, std::uint64_t fallback) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? std::strtoull(value, nullptr, 10) : fallback;
}

using Stress = RegistryTest;

TEST_F(Stress, RandomCallsOnFourFullDevicesAnswerAsTheirHandlesStand) {
    const std::uint64_t calls = FromEnvironment("ZARNDSND_STRESS_CALLS", 100000);
    const std::uint64_t seed = FromEnvironment("ZARNDSND_STRESS_SEED", std::random_device{}());
    RecordProperty("seed", std::to_string(seed));
    std::cout << "stress seed " << seed << " (ZARNDSND_STRESS_SEED)" << std::endl;

    ApiModel::Options options;
    options.devices = 4;
    // Mostly what a program does all the time; seldom what tears down a
    // device (each costs a mixing thread's end and start).
    auto weight = [&](ApiCall call, std::uint32_t w) { options.weights[static_cast<int>(call)] = w; };
    weight(ApiCall::Open, 60);
    weight(ApiCall::Play, 150);
    weight(ApiCall::Stop, 120);
    weight(ApiCall::IsPlaying, 100);
    weight(ApiCall::Volume, 80);
    weight(ApiCall::Pan, 60);
    weight(ApiCall::Frequency, 60);
    weight(ApiCall::Getters, 60);
    weight(ApiCall::Close, 60);
    weight(ApiCall::Stale, 30);
    weight(ApiCall::Foreign, 30);
    weight(ApiCall::SameWindow, 10);
    weight(ApiCall::Renew, 1);
    weight(ApiCall::Sweep, 2);
    // Stops are mostly immediate or short, so that few fades run at once.
    options.fades = {.immediate = 12, .short_fade = 5, .out_of_range = 2, .longest = 1, .any = 1};

    const Ledger ledger;
    int failures = 0;
    SeededChoices choices(seed);
    {
        ApiModel model(choices, [&](const std::string& what) {
            if (++failures <= 20) ADD_FAILURE() << what << " (call " << model.calls() << ")";
        }, options);
        model.FillTables();
        const auto start = std::chrono::steady_clock::now();
        for (std::uint64_t i = 0; i < calls && failures == 0; ++i) model.Step();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::cout << model.calls() << " calls in " << seconds << " s: " << model.calls() / seconds << " calls/s"
                  << std::endl;
        RecordProperty("calls_per_second", std::to_string(static_cast<long long>(model.calls() / seconds)));
        model.TerminateAll();
    }
    EXPECT_EQ(LiveThreads(), 0);
    EXPECT_EQ(ledger.Since(), Outstanding{});
}

TEST_F(Stress, FullTablesClosedWhilePlaying) {
    const Bytes image = WaveBuilder().Format(Pcm(1, 8000, 16)).Data(Pattern(16000)).Build();
    const Ledger ledger;
    std::vector<DSNDDEVICE> devices;
    std::vector<std::vector<DSNDSOUND>> sounds(32);
    for (int d = 0; d < 32; ++d) {
        devices.push_back(DSoundInitialize(Window(100 + d), nullptr));
        ASSERT_NE(devices.back(), nullptr);
        for (int s = 0; s < 32; ++s) {
            sounds[d].push_back(DSoundOpenMem(devices.back(), image.data(), static_cast<int>(image.size())));
            ASSERT_NE(sounds[d].back(), nullptr);
            // Silent but one per device: a thousand voices mixed at full
            // cost would take more than real time under the sanitizers.
            if (s != 0) {
                ASSERT_EQ(DSoundSetVolume(sounds[d].back(), -10000), 1);
            }
            ASSERT_EQ(DSoundPlay(sounds[d].back(), 1), 1);
        }
        EXPECT_EQ(DSoundOpenMem(devices.back(), image.data(), static_cast<int>(image.size())), nullptr);
    }
    EXPECT_EQ(DSoundInitialize(Window(200), nullptr), nullptr);
    EXPECT_EQ(DeviceRegistry::Instance().last_error, DSND_ERR_NOSLOT);
    // Looped: every one of them still plays.
    EXPECT_EQ(ledger.Since().threads, 32 * 32);
    EXPECT_EQ(ledger.Since().mixing_threads, 32);

    // Half the devices lose their sounds one by one, some in mid-fade; the
    // other half go with all their sounds playing.
    for (int d = 0; d < 32; ++d) {
        if (d % 2 == 0) {
            for (int s = 0; s < 32; ++s) {
                if (s % 4 == 0) DSoundStop(sounds[d][s], 1000);
                DSoundClose(sounds[d][s]);
            }
        }
        DSoundTerminate(devices[d]);
        for (DSNDSOUND sound : sounds[d]) EXPECT_EQ(DSoundIsPlaying(sound), 0);
    }
    EXPECT_EQ(ledger.Since(), Outstanding{});
    EXPECT_EQ(LiveThreads(), 0);
}

}  // namespace
}  // namespace zarndsnd::testing
