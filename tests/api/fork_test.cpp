// A process that has played sounds forks: the child has none of the
// parent's threads (parked workers, mixing threads, playback threads), only
// copies of their records. The child must play at once on a device of its
// own, find the parent's devices and sounds refused without waiting for
// anyone, and exit without a hang; the parent goes on as before.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "device/sound_device.h"
#include "sound/sound.h"
#include "support/registry_fixture.h"
#include "support/wave_builder.h"
#include "zarndsnd.h"

// The leak checker's hook, asked at exit: off in a forked child, where what
// the parent's threads held on their stacks is out of reach (the threads are
// not there) and is not the child's to free. The test process's own check
// covers it.
namespace {
const pid_t test_process = getpid();
}  // namespace
extern "C" [[gnu::visibility("default")]] int __lsan_is_turned_off() { return getpid() != test_process ? 1 : 0; }

namespace zarndsnd::testing {
namespace {

using Clock = std::chrono::steady_clock;

// Far more than any of these calls takes, far less than the waits of 1000
// and 2000 ms a call makes for a thread that does not answer.
constexpr auto kAtOnce = std::chrono::milliseconds(800);

Bytes Tone(std::uint32_t milliseconds) {
    return WaveBuilder().Format(Pcm(1, 8000, 8)).Data(Pattern(8 * milliseconds)).Build();
}

DSNDSOUND Open(DSNDDEVICE device, const Bytes& image) {
    return DSoundOpenMem(device, image.data(), static_cast<int>(image.size()));
}

bool EndsWithin(DSNDSOUND sound, std::chrono::milliseconds bound) {
    const auto until = Clock::now() + bound;
    while (DSoundIsPlaying(sound) != 0) {
        if (Clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

template <typename Call>
std::chrono::milliseconds Timed(Call call) {
    const auto start = Clock::now();
    call();
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
}

// The child's side: each check that fails writes its text to `report` and
// ends the child with 1.
class Child {
public:
    explicit Child(int report) : report_(report) {}
    void Check(bool condition, const char* what) {
        if (condition) return;
        const std::string line = std::string(what) + "\n";
        (void)!write(report_, line.data(), line.size());
        _exit(1);
    }

private:
    int report_;
};

// Runs `body` in a forked child that then leaves through exit(), so that the
// library's teardown runs there too. The child's failure text, or "" once it
// exited with 0; a child still running after 20 s is killed and reported.
template <typename Body>
std::string InChild(Body body) {
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) return "no pipe";
    const pid_t child = fork();
    if (child < 0) return "no fork";
    if (child == 0) {
        close(pipe_ends[0]);
        Child checks(pipe_ends[1]);
        body(checks);
        std::exit(0);
    }
    close(pipe_ends[1]);
    std::string report;
    int status = 0;
    const auto until = Clock::now() + std::chrono::seconds(20);
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (Clock::now() > until) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            report = "the child did not end within 20 s";
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    char text[512];
    ssize_t got;
    while ((got = read(pipe_ends[0], text, sizeof text)) > 0) report.append(text, static_cast<std::size_t>(got));
    close(pipe_ends[0]);
    if (report.empty() && !(WIFEXITED(status) && WEXITSTATUS(status) == 0))
        report = "the child ended with status " + std::to_string(status);
    return report;
}

// The sanitizer this test was built with: GCC says so by a macro, Clang
// by __has_feature.
#if defined(__has_feature)
#define ZARNDSND_BUILT_WITH(sanitizer) __has_feature(sanitizer)
#else
#define ZARNDSND_BUILT_WITH(sanitizer) 0
#endif

#if defined(__SANITIZE_THREAD__) || ZARNDSND_BUILT_WITH(thread_sanitizer)
constexpr bool kThreadsFollowedAfterFork = false;
#else
constexpr bool kThreadsFollowedAfterFork = true;
#endif

// GCC 12's AddressSanitizer takes no part in fork: a parent thread inside
// its allocator as the process forks leaves that allocator's lock held for
// ever in the child, whose next allocation of that size then hangs.
// glibc's malloc is made whole across a fork.
#if defined(__SANITIZE_ADDRESS__) || ZARNDSND_BUILT_WITH(address_sanitizer)
constexpr bool kAllocatorWholeAcrossFork = false;
#else
constexpr bool kAllocatorWholeAcrossFork = true;
#endif

// True once the mixer has played from the sound's buffer (its play cursor
// has moved): the mixer took it with an allocation of its own, and its
// playback thread has started it.
bool Mixed(DSNDSOUND sound) {
    const LPDIRECTSOUNDBUFFER buffer = reinterpret_cast<Sound*>(sound)->buffer;
    const auto until = Clock::now() + std::chrono::seconds(5);
    for (;;) {
        DWORD play = 0;
        DWORD write = 0;
        if (buffer != nullptr && buffer->GetCurrentPosition(&play, &write) == DS_OK && play != 0) return true;
        if (Clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

class Fork : public RegistryTest {
protected:
    void SetUp() override {
        // Its runtime keeps the parent's threads as its own in the child and
        // takes a new thread there for one of them.
        if (!kThreadsFollowedAfterFork)
            GTEST_SKIP() << "ThreadSanitizer does not follow threads made after a process with threads forks";
        RegistryTest::SetUp();
    }
};

TEST_F(Fork, TheChildPlaysAtOnceLeavesTheParentsObjectsAloneAndExits) {
    const Bytes short_tone = Tone(50);
    const Bytes long_tone = Tone(400);
    DSNDDEVICE parent_device = DSoundInitialize(Window(1), nullptr);
    ASSERT_NE(parent_device, nullptr);
    DSNDSOUND played = Open(parent_device, short_tone);
    DSNDSOUND looping = Open(parent_device, long_tone);
    ASSERT_NE(played, nullptr);
    ASSERT_NE(looping, nullptr);
    // Played to the end twice: its threads' workers are parked as the
    // process forks, and a looped one is under way.
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(DSoundPlay(played, 0), 1);
        ASSERT_TRUE(EndsWithin(played, std::chrono::seconds(5)));
    }
    ASSERT_EQ(DSoundPlay(looping, 1), 1);
    // Where the allocator is not made whole across a fork, the fork waits
    // until the parent's threads are done allocating for the loop's start.
    if (!kAllocatorWholeAcrossFork) {
        ASSERT_TRUE(Mixed(looping)) << "the loop was never mixed";
    }

    const std::string report = InChild([&](Child& child) {
        // The parent's window gets a device of the child's own.
        DSNDDEVICE device = DSoundInitialize(Window(1), nullptr);
        child.Check(device != nullptr && device != parent_device, "a device of the child's own for the window");
        DSNDSOUND sound = Open(device, short_tone);
        child.Check(sound != nullptr, "a sound opens on it");
        for (int round = 0; round < 2; ++round) {
            std::chrono::milliseconds took{};
            int started = 0;
            took = Timed([&] { started = DSoundPlay(sound, 0); });
            child.Check(started == 1 && took < kAtOnce, "the child's play starts at once");
            child.Check(EndsWithin(sound, std::chrono::seconds(3)), "the child's one-shot ends");
        }
        DSNDSOUND looped = Open(device, long_tone);
        child.Check(DSoundPlay(looped, 1) == 1 && DSoundIsPlaying(looped) == 1, "the child loops a sound");
        child.Check(DSoundStop(looped, 0) == 0 && EndsWithin(looped, std::chrono::seconds(3)),
                    "the child's loop stops");

        // The parent's objects: refused with a code, each call at once.
        int answer = -1;
        child.Check(Timed([&] { answer = DSoundPlay(played, 0); }) < kAtOnce && answer == 0,
                    "a parent's sound does not play");
        child.Check(reinterpret_cast<Sound*>(played)->last_error == DSND_ERR_FAILED, "a parent's sound's code");
        child.Check(DSoundIsPlaying(looping) == 0 && DSoundStop(looping, 100) == 0 &&
                        DSoundSetVolume(looping, -100) == 0 && DSoundGetFrequency(looping) == 0,
                    "a parent's playing sound answers 0");
        child.Check(Open(parent_device, short_tone) == nullptr &&
                        reinterpret_cast<SoundDevice*>(parent_device)->last_error == DSND_ERR_FAILED,
                    "a parent's device opens nothing, with a code");
        child.Check(Timed([&] { DSoundClose(looping); }) < kAtOnce, "closing a parent's playing sound");
        child.Check(DSoundIsPlaying(looping) == 0 && DSoundPlay(looping, 0) == 0, "a parent's sound, closed");
        child.Check(Timed([&] { DSoundTerminate(parent_device); }) < kAtOnce, "terminating a parent's device");
        child.Check(!DeviceRegistry::Instance().IsDevice(parent_device), "a terminated parent's device is gone");
        // The child's own device and the parent's last sound are left for
        // the library's teardown at exit.
        (void)played;
    });
    EXPECT_EQ(report, "");

    // The parent is untouched by all of it.
    EXPECT_EQ(DSoundIsPlaying(looping), 1);
    EXPECT_EQ(DSoundStop(looping, 0), 0);
    EXPECT_TRUE(EndsWithin(looping, std::chrono::seconds(3)));
    EXPECT_EQ(DSoundPlay(played, 0), 1);
    EXPECT_TRUE(EndsWithin(played, std::chrono::seconds(3)));
    EXPECT_EQ(DSoundInitialize(Window(1), nullptr), parent_device);
}

// A child that forks in turn: each generation plays on devices of its own
// and refuses its ancestors'.
TEST_F(Fork, AGrandchildPlaysAsItsParentDid) {
    const Bytes tone = Tone(30);
    DSNDDEVICE device = DSoundInitialize(Window(2), nullptr);
    ASSERT_NE(device, nullptr);
    DSNDSOUND sound = Open(device, tone);
    ASSERT_EQ(DSoundPlay(sound, 0), 1);
    ASSERT_TRUE(EndsWithin(sound, std::chrono::seconds(5)));

    const std::string report = InChild([&](Child& child) {
        DSNDDEVICE own = DSoundInitialize(Window(2), nullptr);
        DSNDSOUND mine = Open(own, tone);
        child.Check(DSoundPlay(mine, 0) == 1 && EndsWithin(mine, std::chrono::seconds(3)), "the child plays");
        const std::string inner = InChild([&](Child& grandchild) {
            DSNDDEVICE third = DSoundInitialize(Window(2), nullptr);
            grandchild.Check(third != nullptr && third != own && third != device, "the grandchild's own device");
            DSNDSOUND its = Open(third, tone);
            grandchild.Check(DSoundPlay(its, 0) == 1 && EndsWithin(its, std::chrono::seconds(3)),
                             "the grandchild plays");
            grandchild.Check(DSoundPlay(mine, 0) == 0 && DSoundPlay(sound, 0) == 0,
                             "neither ancestor's sound plays");
        });
        child.Check(inner.empty(), ("grandchild: " + inner).c_str());
        child.Check(DSoundPlay(mine, 0) == 1 && EndsWithin(mine, std::chrono::seconds(3)),
                    "the child plays after its own fork");
    });
    EXPECT_EQ(report, "");
}

}  // namespace
}  // namespace zarndsnd::testing
