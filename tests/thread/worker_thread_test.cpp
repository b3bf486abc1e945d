// WorkerThread's three states (no thread; a thread; a thread ended by force
// whose handle is still open) and the moves between them.
#include <gtest/gtest.h>

#include <thread>

#if !defined(_WIN32)
#include "platform/linux/seams.h"
#endif
#include "thread/thread_probe.h"
#include "thread/worker_thread.h"

namespace zarndsnd::testing {
namespace {

#if !defined(_WIN32)
namespace seams = platform::seams;
#endif

DWORD WINAPI ReturnFive(LPVOID argument) {
    static_cast<Probe*>(argument)->ran = true;
    return 5;
}

// Sleeps in 10 ms steps until told to stop, as a playback thread polls.
DWORD WINAPI Poll(LPVOID argument) {
    auto* probe = static_cast<Probe*>(argument);
    Unwinding unwinding{probe};
    probe->ran = true;
    while (!probe->stop) Sleep(10);
    probe->finished = true;
    return 6;
}

#if !defined(_WIN32)
// Busy outside any platform call while `spin` is set, then polls.
DWORD WINAPI SpinThenPoll(LPVOID argument) {
    auto* probe = static_cast<Probe*>(argument);
    probe->ran = true;
    while (probe->spin) std::this_thread::yield();
    return Poll(argument);
}
#endif

class WorkerThreadTest : public ::testing::Test {
protected:
#if !defined(_WIN32)
    void TearDown() override { seams::ClearFailures(); }
#endif

    // Starts `routine` and lets it run until it has begun.
    static ::testing::AssertionResult StartRunning(WorkerThread& worker, LPTHREAD_START_ROUTINE routine,
                                                   Probe& probe) {
        if (worker.Start(routine, &probe) != 1) return ::testing::AssertionFailure() << "Start failed";
        if (worker.Resume() != 1) return ::testing::AssertionFailure() << "Resume did not report 1";
        if (!Eventually(probe.ran)) return ::testing::AssertionFailure() << "the routine never ran";
        return ::testing::AssertionSuccess();
    }
};

TEST_F(WorkerThreadTest, RunsFromStartUntilItEndsByItself) {
    WorkerThread worker;
    EXPECT_EQ(worker.handle, nullptr);
    EXPECT_EQ(worker.thread_id, 0u);
    EXPECT_EQ(worker.IsRunning(), 0);
    EXPECT_EQ(worker.Resume(), 0xFFFFFFFFu);

    Probe probe;
    ASSERT_EQ(worker.Start(Poll, &probe), 1);
    EXPECT_NE(worker.handle, nullptr);
    EXPECT_NE(worker.thread_id, 0u);
    EXPECT_EQ(worker.IsRunning(), 1);  // suspended, and alive
    EXPECT_FALSE(probe.ran);
    EXPECT_EQ(worker.Resume(), 1u);
    EXPECT_EQ(worker.Resume(), 0u);
    EXPECT_EQ(worker.IsRunning(), 1);

    const DWORD id = worker.thread_id;
    probe.stop = true;
    ASSERT_EQ(WaitForSingleObject(worker.handle, kPatience), WAIT_OBJECT_0);
    EXPECT_EQ(worker.IsRunning(), 0);
    EXPECT_EQ(worker.thread_id, id);  // kept when the thread ends by itself
    EXPECT_EQ(ExitCode(worker.handle), 6u);
}

TEST_F(WorkerThreadTest, TerminateWhileSuspendedNeverRunsTheRoutine) {
    WorkerThread worker;
    Probe probe;
    ASSERT_EQ(worker.Start(Poll, &probe), 1);
    HANDLE handle = worker.handle;
    worker.Terminate();
    EXPECT_EQ(worker.thread_id, 0u);
    EXPECT_EQ(worker.handle, handle);
    EXPECT_EQ(worker.Resume(), 0xFFFFFFFFu);
    ASSERT_EQ(WaitForSingleObject(worker.handle, kPatience), WAIT_OBJECT_0);
    EXPECT_EQ(worker.IsRunning(), 0);
    EXPECT_EQ(ExitCode(worker.handle), 0u);
    EXPECT_FALSE(probe.ran);
}

// On Linux a forced end comes at the thread's next Sleep or wait and unwinds
// its stack; Windows cuts the thread off wherever it stands, so these hold
// on Linux only.
#if !defined(_WIN32)
TEST_F(WorkerThreadTest, TerminateWhileSleepingEndsAtTheSleep) {
    WorkerThread worker;
    Probe probe;
    ASSERT_TRUE(StartRunning(worker, Poll, probe));
    worker.Terminate();
    EXPECT_EQ(worker.thread_id, 0u);
    EXPECT_EQ(worker.Resume(), 0xFFFFFFFFu);
    ASSERT_EQ(WaitForSingleObject(worker.handle, kPatience), WAIT_OBJECT_0);
    EXPECT_EQ(worker.IsRunning(), 0);
    EXPECT_EQ(ExitCode(worker.handle), 0u);
    EXPECT_TRUE(probe.unwound);
    EXPECT_FALSE(probe.finished);
}

TEST_F(WorkerThreadTest, IsRunningAnswersFromTheHandleAfterTerminate) {
    WorkerThread worker;
    Probe probe;
    probe.spin = true;
    ASSERT_TRUE(StartRunning(worker, SpinThenPoll, probe));
    worker.Terminate();  // the thread is busy: it lives on until it sleeps
    EXPECT_EQ(worker.thread_id, 0u);
    EXPECT_EQ(worker.IsRunning(), 1);
    probe.spin = false;
    ASSERT_EQ(WaitForSingleObject(worker.handle, kPatience), WAIT_OBJECT_0);
    EXPECT_EQ(worker.IsRunning(), 0);
    EXPECT_FALSE(probe.finished);
}

#endif

TEST_F(WorkerThreadTest, TerminateAfterTheThreadEndedOnlyClearsTheId) {
    WorkerThread worker;
    Probe probe;
    ASSERT_EQ(worker.Start(ReturnFive, &probe), 1);
    ASSERT_EQ(worker.Resume(), 1u);
    ASSERT_EQ(WaitForSingleObject(worker.handle, kPatience), WAIT_OBJECT_0);
    worker.Terminate();
    EXPECT_EQ(worker.thread_id, 0u);
    EXPECT_NE(worker.handle, nullptr);
#if !defined(ZARNDSND_UNDER_WINE)
    // Wine overwrites the exit code of an ended thread that is terminated.
    EXPECT_EQ(ExitCode(worker.handle), 5u);
#endif
    EXPECT_EQ(worker.IsRunning(), 0);
}

// Linux only, as above; and the failed start needs the Linux layer's seam.
#if !defined(_WIN32)
TEST_F(WorkerThreadTest, SecondStartEndsTheFirstWithoutWaiting) {
    WorkerThread worker;
    Probe first;
    first.spin = true;
    ASSERT_TRUE(StartRunning(worker, SpinThenPoll, first));
    const HANDLE first_handle = worker.handle;
    const DWORD first_id = worker.thread_id;

    Probe second;
    ASSERT_EQ(worker.Start(Poll, &second), 1);  // returns while the first is busy
    EXPECT_NE(worker.handle, first_handle);
    EXPECT_NE(worker.thread_id, first_id);
    EXPECT_FALSE(first.unwound);
    EXPECT_FALSE(second.ran);

    // The first ends at its first sleep, by force: it never finishes.
    first.spin = false;
    EXPECT_TRUE(Eventually(first.unwound));
    EXPECT_FALSE(first.finished);

    EXPECT_EQ(worker.Resume(), 1u);
    second.stop = true;
    ASSERT_EQ(WaitForSingleObject(worker.handle, kPatience), WAIT_OBJECT_0);
    EXPECT_TRUE(second.finished);
}

TEST_F(WorkerThreadTest, FailedStartLeavesNoThread) {
    WorkerThread worker;
    Probe older;
    ASSERT_EQ(worker.Start(Poll, &older), 1);
    seams::FailCreateThread();
    Probe probe;
    EXPECT_EQ(worker.Start(Poll, &probe), 0);
    EXPECT_EQ(worker.handle, nullptr);
    EXPECT_EQ(worker.thread_id, 0u);
    EXPECT_EQ(worker.IsRunning(), 0);
    EXPECT_EQ(worker.Resume(), 0xFFFFFFFFu);
    worker.Terminate();  // nothing to end
    EXPECT_FALSE(older.ran);

    // The object outlives its failures.
    ASSERT_EQ(worker.Start(ReturnFive, &probe), 1);
    EXPECT_EQ(worker.Resume(), 1u);
    ASSERT_EQ(WaitForSingleObject(worker.handle, kPatience), WAIT_OBJECT_0);
    EXPECT_TRUE(probe.ran);
}

TEST_F(WorkerThreadTest, DestructionEndsALivingThreadWithoutWaiting) {
    Probe probe;
    {
        WorkerThread worker;
        ASSERT_TRUE(StartRunning(worker, Poll, probe));
    }
    EXPECT_TRUE(Eventually(probe.unwound));
    EXPECT_FALSE(probe.finished);
}
#endif

}  // namespace
}  // namespace zarndsnd::testing
