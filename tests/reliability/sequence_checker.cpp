// A randomised checker of the interface: one caller makes a seeded sequence
// of calls over the 14 functions (tests/support/api_model.h) for a bounded
// time, every answer checked against the model of each handle: sounds
// played, looped, stopped with any fade, closed and asked again, devices
// terminated and made anew, handles that never were, and pauses long enough
// for the parked workers under ended threads to retire (shortened through
// the platform's seam). Run under the sanitizers, a fault behind an answer
// that still looks right is caught too.
//
//     sequence_checker [--seconds N] [--seed S] [--calls N]
//
// It prints its seed first, so that a run that fails (or that a sanitizer
// stops) can be repeated; ZARNDSND_CHECK_SEED gives the seed too.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "platform/linux/seams.h"
#include "support/api_model.h"
#include "support/ledger.h"

namespace {

using namespace zarndsnd;
using testing::ApiCall;

// Parked workers retire after this; an Idle step waits a few times as long.
constexpr std::uint32_t kRetireMs = 20;
constexpr int kMostReported = 20;

std::uint64_t Number(const char* text) { return std::strtoull(text, nullptr, 10); }

}  // namespace

int main(int argc, char** argv) {
    double seconds = 10;
    std::uint64_t most_calls = UINT64_MAX;
    const char* seed_variable = std::getenv("ZARNDSND_CHECK_SEED");
    std::uint64_t seed = seed_variable != nullptr && *seed_variable != '\0' ? Number(seed_variable)
                                                                           : std::random_device{}();
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--seconds") == 0) {
            seconds = std::strtod(argv[i + 1], nullptr);
        } else if (std::strcmp(argv[i], "--seed") == 0) {
            seed = Number(argv[i + 1]);
        } else if (std::strcmp(argv[i], "--calls") == 0) {
            most_calls = Number(argv[i + 1]);
        } else {
            std::fprintf(stderr, "usage: %s [--seconds N] [--seed S] [--calls N]\n", argv[0]);
            return 2;
        }
    }
    std::printf("sequence checker: seed %llu (replay: --seed %llu), for %.0f s\n",
                static_cast<unsigned long long>(seed), static_cast<unsigned long long>(seed), seconds);
    std::fflush(stdout);
    platform::seams::SetParkedMilliseconds(kRetireMs);

    testing::ApiModel::Options options;
    options.devices = 2;
    options.idle_ms = 5 * kRetireMs;
    // What a program does all the time, with pauses now and then and,
    // seldom, a device made anew (each costs a mixing thread).
    auto weight = [&](ApiCall call, std::uint32_t w) { options.weights[static_cast<int>(call)] = w; };
    weight(ApiCall::Open, 40);
    weight(ApiCall::Play, 150);
    weight(ApiCall::Stop, 120);
    weight(ApiCall::IsPlaying, 60);
    weight(ApiCall::Volume, 40);
    weight(ApiCall::Pan, 30);
    weight(ApiCall::Frequency, 30);
    weight(ApiCall::Getters, 30);
    weight(ApiCall::Close, 40);
    weight(ApiCall::Stale, 20);
    weight(ApiCall::Foreign, 20);
    weight(ApiCall::SameWindow, 5);
    weight(ApiCall::Renew, 2);
    weight(ApiCall::Sweep, 2);
    weight(ApiCall::Idle, 12);
    options.fades = {.immediate = 10, .short_fade = 6, .out_of_range = 2, .longest = 1, .any = 1};

    int differences = 0;
    const testing::Ledger ledger;
    testing::SeededChoices choices(seed);
    std::uint64_t calls = 0;
    const auto start = std::chrono::steady_clock::now();
    {
        testing::ApiModel* current = nullptr;
        testing::ApiModel model(
            choices,
            [&](const std::string& what) {
                if (++differences <= kMostReported)
                    std::printf("difference at operation %llu: %s\n",
                                static_cast<unsigned long long>(current != nullptr ? current->calls() : 0),
                                what.c_str());
            },
            options);
        current = &model;
        const auto until = start + std::chrono::duration<double>(seconds);
        while (differences == 0 && model.calls() < most_calls && std::chrono::steady_clock::now() < until)
            model.Step();
        calls = model.calls();
        model.TerminateAll();
    }
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const testing::Outstanding held = ledger.Since();
    const bool clean = held == testing::Outstanding{} && testing::LiveThreads() == 0;
    if (!clean) std::printf("held after every device was terminated: threads %lld, devices %lld, buffers %lld\n",
                            static_cast<long long>(held.threads), static_cast<long long>(held.devices),
                            static_cast<long long>(held.buffers));
    std::printf("sequence checker: seed %llu, %llu operations in %.1f s, %d differences from the model\n",
                static_cast<unsigned long long>(seed), static_cast<unsigned long long>(calls), took, differences);
    return differences == 0 && clean ? 0 : 1;
}
