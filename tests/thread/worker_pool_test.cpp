// The lifetimes of the system threads under the layer's threads: a worker
// parks after its thread ends, runs the next one handed to it, and retires
// once it has idled for its time (shortened here through the seam). A
// handle never reaches a worker that has retired, however long it was kept.
#include <gtest/gtest.h>
#include <pthread.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/linux/seams.h"
#include "platform/threads.h"
#include "support/registry_fixture.h"
#include "support/wave_builder.h"
#include "thread/thread_probe.h"
#include "zarndsnd.h"

namespace zarndsnd::testing {
namespace {

namespace seams = platform::seams;
using namespace std::chrono_literals;

constexpr std::uint32_t kRetireMs = 50;
// A stack size no other thread of the process asks for, so that these
// threads' workers are only ever one another's.
constexpr SIZE_T kOwnStack = 72 * 1024;

// Operating-system threads of this process now.
int SystemThreads() {
    int count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++count;
    return count;
}

// Waits (boundedly) until the process has `count` system threads.
bool ReachesThreads(int count) {
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (SystemThreads() != count) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

DWORD RecordSystemThread(LPVOID argument) {
    *static_cast<pthread_t*>(argument) = pthread_self();
    return 6;
}

class WorkerPool : public RegistryTest {
protected:
    void SetUp() override {
        RegistryTest::SetUp();
        seams::SetParkedMilliseconds(kRetireMs);
        // A sanitizer's runtime starts a thread of its own with the first
        // thread made: made here, so that it is among the threads counted
        // before each test's own.
        std::thread([] {}).join();
    }
    void TearDown() override {
        seams::SetParkedMilliseconds(seams::kDefaultParkedMilliseconds);
        RegistryTest::TearDown();
    }
};

TEST_F(WorkerPool, AParkedWorkerRunsTheNextThreadThenRetiresAfterItsIdleTime) {
    const int before = SystemThreads();
    pthread_t first{};
    HANDLE a = CreateThread(nullptr, kOwnStack, RecordSystemThread, &first, 0, nullptr);
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(WaitForSingleObject(a, kPatience), WAIT_OBJECT_0);
    // Kept parked while it is wanted again within its time.
    pthread_t second{};
    HANDLE b = CreateThread(nullptr, kOwnStack, RecordSystemThread, &second, CREATE_SUSPENDED, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(ResumeThread(b), 1u);
    ASSERT_EQ(WaitForSingleObject(b, kPatience), WAIT_OBJECT_0);
    // Either the first one's worker ran it, or that worker had not parked
    // yet and a second one was made; both retire.
    EXPECT_LE(SystemThreads(), before + 2);
    EXPECT_TRUE(ReachesThreads(before));

    // The handles outlive their workers and still answer as threads.
    EXPECT_EQ(ExitCode(a), 6u);
    EXPECT_EQ(ExitCode(b), 6u);
    EXPECT_EQ(WaitForSingleObject(a, 0), WAIT_OBJECT_0);
    EXPECT_EQ(ResumeThread(b), 0u);
    EXPECT_FALSE(TerminateThread(a, 1));

    // A thread made after the retirement gets a worker of its own, which
    // retires in turn.
    pthread_t third{};
    HANDLE c = CreateThread(nullptr, kOwnStack, RecordSystemThread, &third, CREATE_SUSPENDED, nullptr);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(SystemThreads(), before + 1);
    EXPECT_EQ(ResumeThread(c), 1u);
    ASSERT_EQ(WaitForSingleObject(c, kPatience), WAIT_OBJECT_0);
    EXPECT_EQ(ExitCode(c), 6u);
    EXPECT_TRUE(ReachesThreads(before));
    for (HANDLE h : {a, b, c}) EXPECT_TRUE(CloseHandle(h));
}

// Handed to a parked worker and ended before it ever ran: the worker is
// woken for it, ends it, and retires as any other.
TEST_F(WorkerPool, ASuspendedThreadEndedOnAParkedWorkerNeverRunsAndItsWorkerRetires) {
    const int before = SystemThreads();
    pthread_t ran{};
    HANDLE a = CreateThread(nullptr, kOwnStack, RecordSystemThread, &ran, 0, nullptr);
    ASSERT_EQ(WaitForSingleObject(a, kPatience), WAIT_OBJECT_0);
    pthread_t never{};
    HANDLE b = CreateThread(nullptr, kOwnStack, RecordSystemThread, &never, CREATE_SUSPENDED, nullptr);
    ASSERT_NE(b, nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(3 * kRetireMs));  // a worker with a job stays
    EXPECT_EQ(ExitCode(b), STILL_ACTIVE);
    EXPECT_TRUE(TerminateThread(b, 9));
    ASSERT_EQ(WaitForSingleObject(b, kPatience), WAIT_OBJECT_0);
    EXPECT_EQ(ExitCode(b), 9u);
    EXPECT_TRUE(ReachesThreads(before));
    EXPECT_FALSE(pthread_equal(never, ran));  // never written
    for (HANDLE h : {a, b}) EXPECT_TRUE(CloseHandle(h));
}

// A looped sound stopped while its thread sleeps (it is let go of, to leave
// at its next look, within a second), left until that thread has left and
// its worker has retired, then played again: the new thread must not look
// at the worker that ran the old one.
TEST_F(WorkerPool, ASoundStoppedAsleepAndPlayedAgainAfterItsWorkerRetiredPlays) {
    const Bytes image = WaveBuilder().Format(Pcm(1, 8000, 8)).Data(Pattern(4000)).Build();
    DSNDDEVICE device = DSoundInitialize(Window(3), nullptr);
    ASSERT_NE(device, nullptr);
    DSNDSOUND sound = DSoundOpenMem(device, image.data(), static_cast<int>(image.size()));
    ASSERT_NE(sound, nullptr);
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(DSoundPlay(sound, 1), 1);
        std::this_thread::sleep_for(200ms);
        EXPECT_EQ(DSoundStop(sound, 0), 0);
        EXPECT_EQ(DSoundIsPlaying(sound), 0);
        std::this_thread::sleep_for(1500ms + std::chrono::milliseconds(4 * kRetireMs));
    }
    ASSERT_EQ(DSoundPlay(sound, 1), 1);
    EXPECT_EQ(DSoundIsPlaying(sound), 1);
    DSoundClose(sound);
    DSoundTerminate(device);
}

}  // namespace
}  // namespace zarndsnd::testing
