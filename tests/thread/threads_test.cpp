// The platform's threads, events and critical sections as the core uses
// them, above all the forced end: it never cuts a thread off, it ends it at
// its next Sleep or wait, and a suspended thread never runs at all.
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "platform/linux/seams.h"
#include "platform/threads.h"
#include "thread/thread_probe.h"

namespace zarndsnd::testing {
namespace {

namespace seams = platform::seams;

// Returns 7 whatever the input, so an exit code of 7 means the routine ran to its return, while a
// thread ended before its start shows the code given to TerminateThread. `input` is read and
// `output` written without atomics, so a test may touch them only before the thread runs and after
// it has ended.
DWORD Double(LPVOID argument) {
    auto* probe = static_cast<Probe*>(argument);
    probe->ran = true;
    probe->output = probe->input * 2;
    return 7;
}

// The common waiting routine. A forced end leaves from inside the wait, so `finished` stays false
// and neither 11 nor 12 becomes the exit code, yet `unwinding` still marks the probe as the frame
// goes.
DWORD WaitForRelease(LPVOID argument) {
    auto* probe = static_cast<Probe*>(argument);
    Unwinding unwinding{probe};
    probe->ran = true;
    // Set before the wait, so a test that has seen `started` knows the routine runs, but not that
    // it is parked already.
    SetEvent(probe->started);
    const DWORD result = WaitForSingleObject(probe->release, INFINITE);
    probe->finished = true;
    return result == WAIT_OBJECT_0 ? 11 : 12;
}

// Nothing in the probe can wake this routine: a forced end is its one way out, and 13 would show
// only if the endless sleep returned.
DWORD SleepForever(LPVOID argument) {
    auto* probe = static_cast<Probe*>(argument);
    Unwinding unwinding{probe};
    probe->ran = true;
    SetEvent(probe->started);
    Sleep(INFINITE);
    probe->finished = true;
    return 13;
}

// Busy, outside any platform call, until `spin` is cleared; then sleeps once.
DWORD SpinThenSleep(LPVOID argument) {
    auto* probe = static_cast<Probe*>(argument);
    Unwinding unwinding{probe};
    probe->ran = true;
    SetEvent(probe->started);
    while (probe->spin) std::this_thread::yield();
    // The first platform call after the busy loop, and so the place where an end requested during
    // the loop takes effect. Without such a request the sleep returns after 1 ms and the routine
    // finishes with 14.
    Sleep(1);
    probe->finished = true;
    return 14;
}

// A local whose destructor waits, as cleanup code may.
struct WaitsWhenDestroyed {
    Probe* probe;
    // Runs while the stack is being unwound. Both calls ask for unlimited time and no test sets
    // `release` for it, so `unwound` is reached only if both return by themselves. Destructors are
    // noexcept by default: an exception leaving one of these calls would end the whole process.
    ~WaitsWhenDestroyed() {
        Sleep(INFINITE);
        WaitForSingleObject(probe->release, INFINITE);
        probe->unwound = true;
    }
};

// Leaves `ran` unset, so its test goes by `started`. The forced end strikes in the Sleep below,
// and `cleanup` is then destroyed as part of that end.
DWORD SleepWithCleanup(LPVOID argument) {
    auto* probe = static_cast<Probe*>(argument);
    WaitsWhenDestroyed cleanup{probe};
    SetEvent(probe->started);
    Sleep(INFINITE);
    probe->finished = true;
    return 15;
}

// The local sits one call below the thread's routine, so its mark shows that ExitThread unwinds
// inner frames too.
[[noreturn]] void LeaveFromDeepInside(Probe* probe) {
    Unwinding unwinding{probe};
    ExitThread(42);
}

// Has no return value of its own: the call below never comes back, and the exit code is the 42
// passed to ExitThread.
DWORD CallExitThread(LPVOID argument) {
    auto* probe = static_cast<Probe*>(argument);
    probe->ran = true;
    LeaveFromDeepInside(probe);
}

TEST(Threads, SuspendedThreadRunsAfterResumeAndSharesWhatWasWritten) {
    Probe probe;
    DWORD id = 0;
    HANDLE thread = CreateThread(nullptr, 0, Double, &probe, CREATE_SUSPENDED, &id);
    ASSERT_NE(thread, nullptr);
    EXPECT_NE(id, 0u);
    // A short timeout is enough to give a thread that wrongly ignored CREATE_SUSPENDED time to run
    // and be noticed by the checks below.
    EXPECT_EQ(WaitForSingleObject(thread, 20), WAIT_TIMEOUT);
    EXPECT_FALSE(probe.ran);
    EXPECT_EQ(ExitCode(thread), STILL_ACTIVE);

    probe.input = 21;  // plain fields: resuming and ending order them
    // ResumeThread reports the suspend count from before the call: 1 for a thread created
    // suspended, and 0 further down, where there is nothing left to resume.
    EXPECT_EQ(ResumeThread(thread), 1u);
    ASSERT_EQ(WaitForSingleObject(thread, kPatience), WAIT_OBJECT_0);
    EXPECT_EQ(probe.output, 42);
    EXPECT_EQ(ExitCode(thread), 7u);
    EXPECT_EQ(ResumeThread(thread), 0u);
    EXPECT_FALSE(TerminateThread(thread, 0));  // it has ended: no effect
    EXPECT_EQ(ExitCode(thread), 7u);
    EXPECT_TRUE(CloseHandle(thread));
}

// A thread whose routine has returned waits to run the next one: the next
// thread runs on the same operating-system thread, yet is a thread of its
// own, with its own identifier, suspended start, end and exit code.
DWORD RecordSystemThread(LPVOID argument) {
    *static_cast<pthread_t*>(argument) = pthread_self();
    return 5;
}

TEST(Threads, AnEndedThreadsSystemThreadRunsTheNextOneAsAThreadOfItsOwn) {
    pthread_t first{};
    DWORD first_id = 0;
    // The thread writes its system thread's identity straight into `first`, so that variable may
    // be read only after the wait below has succeeded.
    HANDLE a = CreateThread(nullptr, 64 * 1024, RecordSystemThread, &first, 0, &first_id);
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(WaitForSingleObject(a, kPatience), WAIT_OBJECT_0);
    EXPECT_EQ(ExitCode(a), 5u);
    // Parked once its end is signalled, a moment later.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    pthread_t second{};
    DWORD second_id = 0;
    HANDLE b = CreateThread(nullptr, 64 * 1024, RecordSystemThread, &second, CREATE_SUSPENDED, &second_id);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(second_id, first_id);
    EXPECT_EQ(WaitForSingleObject(b, 50), WAIT_TIMEOUT);
    // The system thread has already run a routine that returned 5. Seeing STILL_ACTIVE here shows
    // that the new thread does not start out with the old exit code.
    EXPECT_EQ(ExitCode(b), STILL_ACTIVE);
    EXPECT_EQ(ResumeThread(b), 1u);
    ASSERT_EQ(WaitForSingleObject(b, kPatience), WAIT_OBJECT_0);
    EXPECT_TRUE(pthread_equal(first, second));
    // `a` is still open and still answers for the first thread, although its system thread has run
    // another routine since.
    EXPECT_EQ(ExitCode(a), 5u);
    EXPECT_EQ(ExitCode(b), 5u);
    // Ended while suspended on a reused thread: its routine never runs.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    pthread_t never{};
    // The identifier is optional: a null pointer for it does not make the creation fail.
    HANDLE c = CreateThread(nullptr, 64 * 1024, RecordSystemThread, &never, CREATE_SUSPENDED, nullptr);
    ASSERT_NE(c, nullptr);
    // A successful request on a suspended thread makes its handle signalled without a resume, with
    // 3 as the exit code rather than the routine's 5.
    EXPECT_TRUE(TerminateThread(c, 3));
    ASSERT_EQ(WaitForSingleObject(c, kPatience), WAIT_OBJECT_0);
    EXPECT_EQ(ExitCode(c), 3u);
    EXPECT_FALSE(pthread_equal(never, first));  // still the zero value: never written
    for (HANDLE h : {a, b, c}) EXPECT_TRUE(CloseHandle(h));
}

TEST(Threads, ResumeReportsTheCountBefore) {
    Probe probe;
    HANDLE thread = CreateThread(nullptr, 0, WaitForRelease, &probe, CREATE_SUSPENDED, nullptr);
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(ResumeThread(thread), 1u);
    ASSERT_EQ(WaitForSingleObject(probe.started, kPatience), WAIT_OBJECT_0);
    EXPECT_EQ(ResumeThread(thread), 0u);
    // `release` is an auto-reset event that stays set until a wait takes it, so it does not matter
    // whether the routine has reached its wait yet.
    SetEvent(probe.release);
    ASSERT_EQ(WaitForSingleObject(thread, kPatience), WAIT_OBJECT_0);
    EXPECT_EQ(ExitCode(thread), 11u);
    CloseHandle(thread);

    Probe running;
    // Created without CREATE_SUSPENDED, the thread starts with a count of 0, so even the first
    // ResumeThread reports 0 and changes nothing.
    thread = CreateThread(nullptr, 0, WaitForRelease, &running, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    ASSERT_EQ(WaitForSingleObject(running.started, kPatience), WAIT_OBJECT_0);
    EXPECT_EQ(ResumeThread(thread), 0u);
    SetEvent(running.release);
    ASSERT_EQ(WaitForSingleObject(thread, kPatience), WAIT_OBJECT_0);
    CloseHandle(thread);
}

TEST(Threads, EndingASuspendedThreadNeverRunsIt) {
    Probe probe;
    HANDLE thread = CreateThread(nullptr, 0, Double, &probe, CREATE_SUSPENDED, nullptr);
    ASSERT_NE(thread, nullptr);
    // The code passed here becomes the exit code. A 7 below would mean that Double had run after
    // all.
    EXPECT_TRUE(TerminateThread(thread, 0));
    ASSERT_EQ(WaitForSingleObject(thread, kPatience), WAIT_OBJECT_0);
    EXPECT_EQ(ExitCode(thread), 0u);
    EXPECT_FALSE(probe.ran);
    CloseHandle(thread);
}

// The forced end never blocks the caller and reaches the thread at its next
// wait: at once when it is parked in one, later when it is busy.
TEST(Threads, EndingARunningThreadUnwindsItAtItsWait) {
    struct Case {
        LPTHREAD_START_ROUTINE routine;
        // Whether the thread is still outside any wait when its end is requested, and so must be
        // seen alive afterwards.
        bool busy;
    };
    for (const Case& test : {Case{SleepForever, false}, Case{WaitForRelease, false}, Case{SpinThenSleep, true}}) {
        Probe probe;
        // Set before the thread is created: it starts at once, and would run straight past the
        // loop if `spin` were still false.
        probe.spin = test.busy;
        HANDLE thread = CreateThread(nullptr, 0, test.routine, &probe, 0, nullptr);
        ASSERT_NE(thread, nullptr);
        ASSERT_EQ(WaitForSingleObject(probe.started, kPatience), WAIT_OBJECT_0);
        // TRUE means that the request was accepted, not that the thread has ended. That is why a
        // wait must follow before the exit code is read.
        EXPECT_TRUE(TerminateThread(thread, 0));
        if (test.busy) {
            // The loop makes no platform call, so the request stays pending for as long as `spin`
            // is set. These two checks cannot race with the end; they would once `spin` is
            // cleared.
            EXPECT_EQ(ExitCode(thread), STILL_ACTIVE);
            EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_TIMEOUT);
            probe.spin = false;
        }
        ASSERT_EQ(WaitForSingleObject(thread, kPatience), WAIT_OBJECT_0);
        // The code given to TerminateThread, not the 13, 11 or 14 that the three routines return
        // when they get to their end.
        EXPECT_EQ(ExitCode(thread), 0u);
        EXPECT_TRUE(probe.unwound);
        EXPECT_FALSE(probe.finished);
        CloseHandle(thread);
    }
}

// The end is asked for while the thread is on its way into a wait, on its
// own object, an event or another thread: whichever comes first, the wait
// ends. The threads run on small stacks, as playback threads do.
struct Racer {
    HANDLE event;
    HANDLE other;
    // Selects the wait: 0 sleeps, 1 waits for `event`, and other values wait for `other`.
    int kind;
};

DWORD WaitAsTold(LPVOID argument) {
    auto* racer = static_cast<Racer*>(argument);
    // With kind 0 the forced end leaves from this sleep, so the wait below, which would take
    // `other`, is not reached.
    if (racer->kind == 0) Sleep(INFINITE);
    WaitForSingleObject(racer->kind == 1 ? racer->event : racer->other, INFINITE);
    return 16;
}

TEST(Threads, AnEndRacingTheWaitIsNeverMissed) {
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    // `other` can be null here, since kind 1 waits for the event only.
    Racer parked{event, nullptr, 1};
    // This thread stays parked through all rounds, as the object that the racers of kind 2 wait
    // for.
    HANDLE other = CreateThread(nullptr, 64 * 1024, WaitAsTold, &parked, 0, nullptr);
    ASSERT_NE(other, nullptr);
    for (int round = 0; round < 300; ++round) {
        // The kind repeats every 3 rounds and the yield below every 2, so the 300 rounds try each
        // of the 6 combinations 50 times. The thread reads `racer` from this frame, which is why
        // the round waits for its end before going on.
        Racer racer{event, other, round % 3};
        HANDLE thread = CreateThread(nullptr, 64 * 1024, WaitAsTold, &racer, 0, nullptr);
        ASSERT_NE(thread, nullptr);
        // Odd rounds give the new thread a chance to get further, so that the request meets it at
        // different points: before it starts, on its way into the wait, or inside it.
        if (round % 2 != 0) std::this_thread::yield();
        EXPECT_TRUE(TerminateThread(thread, 0));
        // A missed request would leave the racer in an endless wait. The bounded wait turns that
        // into a failure that names the round.
        ASSERT_EQ(WaitForSingleObject(thread, kPatience), WAIT_OBJECT_0) << round;
        EXPECT_EQ(ExitCode(thread), 0u);
        CloseHandle(thread);
    }
    // The event wakes a single waiter. Every racer has ended by now, so the signal can only go to
    // the parked thread.
    SetEvent(event);
    ASSERT_EQ(WaitForSingleObject(other, kPatience), WAIT_OBJECT_0);
    // A normal return with 16 shows that ending the racers that waited for this thread did not end
    // the thread itself.
    EXPECT_EQ(ExitCode(other), 16u);
    CloseHandle(other);
    CloseHandle(event);
}

TEST(Threads, WaitsDuringTheUnwindingNeitherBlockNorThrow) {
    Probe probe;
    HANDLE thread = CreateThread(nullptr, 0, SleepWithCleanup, &probe, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    ASSERT_EQ(WaitForSingleObject(probe.started, kPatience), WAIT_OBJECT_0);
    EXPECT_TRUE(TerminateThread(thread, 0));
    // If the destructor's Sleep or wait blocked, the thread would never end and this bounded wait
    // would fail.
    ASSERT_EQ(WaitForSingleObject(thread, kPatience), WAIT_OBJECT_0);
    EXPECT_EQ(ExitCode(thread), 0u);
    // Set on the destructor's last line, so both waits in it have returned.
    EXPECT_TRUE(probe.unwound);
    EXPECT_FALSE(probe.finished);
    CloseHandle(thread);
}

TEST(Threads, ExitThreadUnwindsWithItsCode) {
    Probe probe;
    HANDLE thread = CreateThread(nullptr, 0, CallExitThread, &probe, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    ASSERT_EQ(WaitForSingleObject(thread, kPatience), WAIT_OBJECT_0);
    EXPECT_EQ(ExitCode(thread), 42u);
    EXPECT_TRUE(probe.unwound);
    CloseHandle(thread);
}

TEST(Threads, AThreadOutlivesItsClosedHandle) {
    Probe probe;
    HANDLE thread = CreateThread(nullptr, 0, WaitForRelease, &probe, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    ASSERT_EQ(WaitForSingleObject(probe.started, kPatience), WAIT_OBJECT_0);
    // Closing the handle gives up the test's access to the thread and does not end it: the routine
    // is still waiting for `release`.
    EXPECT_TRUE(CloseHandle(thread));
    SetEvent(probe.release);
    // With no handle to wait on, the test polls the probe. `unwound` is the routine's last use of
    // the probe, written after `finished`, so once it shows, `finished` can be checked and the
    // probe may be destroyed.
    EXPECT_TRUE(Eventually(probe.unwound));
    EXPECT_TRUE(probe.finished);
}

TEST(Threads, IdentifiersAreNonzeroAndDistinct) {
    std::set<DWORD> ids;
    HANDLE threads[8];
    // One probe serves all eight threads because none of them is ever resumed.
    Probe probe;
    for (HANDLE& thread : threads) {
        DWORD id = 0;
        // All eight exist at the same time before any is ended, so the identifiers compared belong
        // to living threads.
        thread = CreateThread(nullptr, 0, Double, &probe, CREATE_SUSPENDED, &id);
        ASSERT_NE(thread, nullptr);
        EXPECT_NE(id, 0u);
        ids.insert(id);
    }
    EXPECT_EQ(ids.size(), 8u);
    for (HANDLE thread : threads) {
        TerminateThread(thread, 0);
        EXPECT_EQ(WaitForSingleObject(thread, kPatience), WAIT_OBJECT_0);
        CloseHandle(thread);
    }
    EXPECT_FALSE(probe.ran);
}

TEST(Threads, FailedCreationLeavesNoThread) {
    Probe probe;
    // A marker value: the failed creation must leave the caller's variable as it was.
    DWORD id = 77;
    seams::FailCreateThread();
    EXPECT_EQ(CreateThread(nullptr, 0, Double, &probe, CREATE_SUSPENDED, &id), nullptr);
    EXPECT_EQ(id, 77u);
    // Cleared first, so that the null result below comes from the missing routine and not from the
    // forced failure.
    seams::ClearFailures();
    EXPECT_EQ(CreateThread(nullptr, 0, nullptr, &probe, CREATE_SUSPENDED, &id), nullptr);
}

TEST(Threads, WrongHandlesAreRefused) {
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    ASSERT_NE(event, nullptr);
    // The failure value of ResumeThread, all bits set, cannot be mistaken for a suspend count such
    // as 0 or 1.
    EXPECT_EQ(ResumeThread(event), 0xFFFFFFFFu);
    EXPECT_FALSE(TerminateThread(event, 0));
    DWORD code = 0;
    EXPECT_FALSE(GetExitCodeThread(event, &code));
    EXPECT_EQ(WaitForSingleObject(nullptr, 0), WAIT_FAILED);
    EXPECT_FALSE(CloseHandle(nullptr));
    EXPECT_FALSE(SetEvent(nullptr));
    // Only unnamed events are supported; a name makes the creation fail.
    EXPECT_EQ(CreateEventA(nullptr, FALSE, FALSE, "named"), nullptr);
    CloseHandle(event);
}

TEST(Events, AutoResetIsTakenByOneWait) {
    // The third argument creates the event already set, so the first wait succeeds without
    // SetEvent and the second finds the signal taken.
    HANDLE event = CreateEventA(nullptr, FALSE, TRUE, nullptr);
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
    EXPECT_TRUE(SetEvent(event));
    // Withdraws a signal that no wait has taken yet, so the next wait runs into its timeout.
    EXPECT_TRUE(ResetEvent(event));
    EXPECT_EQ(WaitForSingleObject(event, 10), WAIT_TIMEOUT);
    CloseHandle(event);
}

TEST(Events, ManualResetStaysSetUntilReset) {
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
    SetEvent(event);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
    // Returns although the wait before it already succeeded. Had that wait taken the signal, this
    // one would hang the test.
    EXPECT_EQ(WaitForSingleObject(event, INFINITE), WAIT_OBJECT_0);
    ResetEvent(event);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
    CloseHandle(event);
}

TEST(Events, SettingWakesAWaitingThreadAtOnce) {
    Probe probe;
    HANDLE thread = CreateThread(nullptr, 0, WaitForRelease, &probe, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    ASSERT_EQ(WaitForSingleObject(probe.started, kPatience), WAIT_OBJECT_0);
    SetEvent(probe.release);
    ASSERT_EQ(WaitForSingleObject(thread, kPatience), WAIT_OBJECT_0);
    EXPECT_EQ(ExitCode(thread), 11u);
    EXPECT_TRUE(probe.finished);
    EXPECT_EQ(WaitForSingleObject(probe.release, 0), WAIT_TIMEOUT);  // the wake-up took it
    CloseHandle(thread);
}

TEST(Events, SettingOneWakesOnlyTheThreadsWaitingForIt) {
    // With every sleeper woken by every change, stopping the last of many
    // playing sounds costs a wake-up per sound still asleep.
    constexpr int kThreads = 64;
    std::vector<std::unique_ptr<Probe>> probes;
    std::vector<HANDLE> threads;
    for (int i = 0; i < kThreads; ++i) {
        probes.push_back(std::make_unique<Probe>());
        // The threads keep raw pointers to their probes. Each probe is allocated on its own, so it
        // stays in place while the vector grows.
        threads.push_back(CreateThread(nullptr, 0, WaitForRelease, probes.back().get(), 0, nullptr));
        ASSERT_NE(threads.back(), nullptr);
    }
    for (auto& probe : probes) ASSERT_EQ(WaitForSingleObject(probe->started, kPatience), WAIT_OBJECT_0);
    // `started` is set just before the wait, so the threads need a moment more to fall asleep.
    // Those that were still on their way would not be counted as woken sleepers.
    Sleep(50);  // into their waits
    seams::StartCountingWakeups();
    const auto before = seams::GetCounts().wakeups;
    for (int i = 0; i < kThreads; ++i) {
        SetEvent(probes[i]->release);
        // Taken one at a time, so that all the later threads are still asleep at each SetEvent.
        ASSERT_EQ(WaitForSingleObject(threads[i], kPatience), WAIT_OBJECT_0);
        CloseHandle(threads[i]);
    }
    // Each waiter, and the test waiting for it, wakes about once.
    const auto woken = seams::GetCounts().wakeups - before;
    seams::StopCountingWakeups();
    EXPECT_GE(woken, kThreads);
    // The bound is 4 * 64 = 256. If each event woke every thread still waiting, the waiters alone
    // would add 64 + 63 + ... + 1 = 2080 wake-ups.
    EXPECT_LE(woken, 4 * kThreads);
}

struct Contender {
    // Owned by the test, which must keep it alive until the contender's thread has ended.
    CRITICAL_SECTION* section;
    std::atomic<bool> entered{false};
};

DWORD EnterAndLeave(LPVOID argument) {
    auto* contender = static_cast<Contender*>(argument);
    EnterCriticalSection(contender->section);
    // Written while the section is held, so a true value proves that the thread got in.
    contender->entered = true;
    LeaveCriticalSection(contender->section);
    return 0;
}

TEST(CriticalSections, AreRecursiveAndExclusive) {
    CRITICAL_SECTION section;
    InitializeCriticalSection(&section);
    EnterCriticalSection(&section);
    // A second entry by the same thread must not block; each entry needs a leave of its own.
    EnterCriticalSection(&section);
    Contender contender{&section};
    HANDLE thread = CreateThread(nullptr, 0, EnterAndLeave, &contender, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    // Gives back one of two entries. The section is still held once, so the contender must stay
    // outside until the second leave.
    LeaveCriticalSection(&section);
    EXPECT_EQ(WaitForSingleObject(thread, 20), WAIT_TIMEOUT);
    EXPECT_FALSE(contender.entered);
    LeaveCriticalSection(&section);
    ASSERT_EQ(WaitForSingleObject(thread, kPatience), WAIT_OBJECT_0);
    EXPECT_TRUE(contender.entered);
    CloseHandle(thread);
    // Deleted only after the one other thread that uses it has ended.
    DeleteCriticalSection(&section);
}

}  // namespace
}  // namespace zarndsnd::testing
