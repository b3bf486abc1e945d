// What the thread tests' routines report: a routine gets a Probe, marks what
// it reached, and the test looks at the marks once the thread has ended.
#pragma once

#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "platform/threads.h"

namespace zarndsnd::testing {

// A loose bound for what happens at once on an idle machine.
inline constexpr DWORD kPatience = 10000;

struct Probe {
    Probe()
        : started(CreateEventA(nullptr, TRUE, FALSE, nullptr)),
          release(CreateEventA(nullptr, FALSE, FALSE, nullptr)) {}
    Probe(const Probe&) = delete;
    Probe& operator=(const Probe&) = delete;
    ~Probe() {
        CloseHandle(started);
        CloseHandle(release);
    }

    HANDLE started;  // set by a routine once it runs
    HANDLE release;  // what a routine waits for, when it waits
    std::atomic<bool> ran{false};
    std::atomic<bool> finished{false};  // reached the end of its routine
    std::atomic<bool> unwound{false};   // its locals were destroyed
    std::atomic<bool> spin{false};      // busy until cleared
    std::atomic<bool> stop{false};      // a polling routine returns once set
    int input = 0;                      // written before the thread runs
    int output = 0;                     // read after it has ended
};

// A local of a routine: marks the probe when the routine's frame goes,
// whether it returned or was unwound.
struct Unwinding {
    Probe* probe;
    ~Unwinding() { probe->unwound = true; }
};

inline bool Eventually(const std::atomic<bool>& flag) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPatience);
    while (!flag) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

inline DWORD ExitCode(HANDLE thread) {
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(thread, &code));
    return code;
}

}  // namespace zarndsnd::testing
