// The failure log never holds a call: destinations that take no line (a FIFO
// nobody opened, a FIFO or a standard-error pipe nobody drains) cost the
// line and never the call, a caller's or a playback thread's; a destination
// that cannot be opened is named once on standard error; and a destination
// that drains still receives every line.
#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "log_setting.h"
#include "sound_fixture.h"
#include "support/registry_fixture.h"
#include "support/temp_file.h"
#include "zarndsnd.h"

namespace zarndsnd::testing {
namespace {

using namespace std::chrono_literals;

// Far longer than thousands of failing calls take on any machine: what is
// checked is that they return at all.
constexpr auto kBound = 30s;
constexpr int kCalls = 3000;

// A failing call, which writes one line.
int FailOnce() {
    static int not_a_sound;
    return DSoundPlay(reinterpret_cast<DSNDSOUND>(&not_a_sound), 0);
}

// Runs `calls` on a thread of its own and waits up to kBound for it. Calls
// that block on the log are released with `release` (which drains the
// destination) so that the test fails instead of hanging; true when they
// returned by themselves.
bool ReturnsUnaided(const std::function<void()>& calls, const std::function<void()>& release) {
    std::atomic<bool> done{false};
    std::thread caller([&] {
        calls();
        done = true;
    });
    const auto deadline = std::chrono::steady_clock::now() + kBound;
    while (!done && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
    const bool unaided = done;
    while (!done) {
        release();
        std::this_thread::sleep_for(1ms);
    }
    caller.join();
    return unaided;
}

#if !defined(_WIN32)

// Reads whatever `fd` holds now, without waiting.
std::string Drain(int fd) {
    std::string taken;
    char chunk[4096];
    for (ssize_t got; (got = read(fd, chunk, sizeof chunk)) > 0;) taken.append(chunk, static_cast<std::size_t>(got));
    return taken;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

// A FIFO of the test's own, and a pipe that can stand in for standard error.
class NonBlockingLogTest : public RegistryTest {
public:
    void SetUp() override {
        RegistryTest::SetUp();
        fifo = directory.File("why.fifo");
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
    }
    void TearDown() override {
        EndCase();
        RegistryTest::TearDown();
    }
    // Opens the FIFO's read end, non-blocking, kept until the case ends.
    int OpenReader() {
        reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
        EXPECT_GE(reader, 0) << std::strerror(errno);
        return reader;
    }
    // The log off, standard error back, the readers closed.
    void EndCase() {
        SetVariable("ZARNDSND_LOG", nullptr);
        RestoreStandardError();
        if (reader >= 0) close(reader);
        reader = -1;
    }
    // Standard error becomes the write end of a fresh pipe; returns its read
    // end, non-blocking, for the test to drain or to leave alone.
    int PipeAsStandardError() {
        int ends[2];
        EXPECT_EQ(pipe(ends), 0);
        fcntl(ends[0], F_SETFL, O_NONBLOCK);
        saved_stderr = dup(STDERR_FILENO);
        dup2(ends[1], STDERR_FILENO);
        close(ends[1]);
        read_end = ends[0];
        return read_end;
    }
    void RestoreStandardError() {
        if (saved_stderr < 0) return;
        dup2(saved_stderr, STDERR_FILENO);
        close(saved_stderr);
        if (read_end >= 0) close(read_end);
        saved_stderr = read_end = -1;
    }

    TempDirectory directory;
    std::string fifo;
    int saved_stderr = -1;
    int read_end = -1;
    int reader = -1;
};

struct StuckCase {
    const char* name;
    // Sets ZARNDSND_LOG to a destination that takes nothing; returns the
    // means to release a call that waits on it anyway.
    std::function<std::function<void()>(NonBlockingLogTest&)> arrange;
    bool on_stderr;
};

const StuckCase kStuck[] = {
    {"a FIFO nobody opened",
     [](NonBlockingLogTest& t) -> std::function<void()> {
         SetVariable("ZARNDSND_LOG", t.fifo.c_str());
         // A reader that stays until the case ends: one that left would
         // leave the released writer a broken pipe.
         return [&t] { Drain(t.reader >= 0 ? t.reader : t.OpenReader()); };
     },
     false},
    {"a FIFO whose reader never reads",
     [](NonBlockingLogTest& t) -> std::function<void()> {
         const int reader = t.OpenReader();
         SetVariable("ZARNDSND_LOG", t.fifo.c_str());
         return [reader] { Drain(reader); };
     },
     false},
    {"a standard-error pipe nobody drains",
     [](NonBlockingLogTest& t) -> std::function<void()> {
         const int reader = t.PipeAsStandardError();
         SetVariable("ZARNDSND_LOG", "stderr");
         return [reader] { Drain(reader); };
     },
     true},
    {"a standard-error pipe whose reader has gone",
     [](NonBlockingLogTest& t) -> std::function<void()> {
         close(t.PipeAsStandardError());
         t.read_end = -1;
         SetVariable("ZARNDSND_LOG", "stderr");
         // A broken pipe raises SIGPIPE, which ends the process unless the
         // log holds it off: nothing to release.
         return [] {};
     },
     false},
};

TEST_F(NonBlockingLogTest, FailingCallsReturnWhileTheDestinationTakesNothing) {
    for (const StuckCase& c : kStuck) {
        SCOPED_TRACE(c.name);
        const int flags_before = fcntl(STDERR_FILENO, F_GETFL);
        const std::function<void()> release = c.arrange(*this);
        int failed = 0;
        EXPECT_TRUE(ReturnsUnaided([&] { for (int i = 0; i < kCalls; ++i) failed += FailOnce() == 0; }, release))
            << "a failing call waited on the log";
        EXPECT_EQ(failed, kCalls);
        // Standard error's own description keeps its flags: it is the
        // caller's and the shell's too.
        EXPECT_EQ(fcntl(STDERR_FILENO, F_GETFL), flags_before);
        if (c.on_stderr) {
            EXPECT_EQ(flags_before & O_NONBLOCK, 0);
            // What did get in are whole lines.
            const std::string taken = Drain(read_end);
            ASSERT_FALSE(taken.empty());
            EXPECT_EQ(taken.back(), '\n');
            for (const std::string& line : Lines(taken)) ASSERT_EQ(line.rfind("DSoundPlay: ", 0), 0u) << line;
        }
        EndCase();
    }
}

// A playback thread that fails while the log takes nothing ends as it
// would with the log off: its sound is free for the next play at once.
class StuckLogPlaybackTest : public FakeSoundTest {
protected:
    void SetUp() override {
        fifo = directory.File("why.fifo");
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
        SetVariable("ZARNDSND_LOG", fifo.c_str());
    }
    void TearDown() override {
        FakeSoundTest::TearDown();
        SetVariable("ZARNDSND_LOG", nullptr);
        if (reader >= 0) close(reader);
    }
    TempDirectory directory;
    std::string fifo;
    int reader = -1;
};

TEST_F(StuckLogPlaybackTest, PlaybackThreadsThatFailDoNotWaitOnTheLog) {
    Sound& s = Load(16, 1, 22050, 2205);
    constexpr int kPlays = 50;
    std::atomic<int> played{0};
    std::atomic<int> ended{0};
    ::testing::internal::CaptureStderr();
    const bool unaided = ReturnsUnaided(
        [&] {
            for (int i = 0; i < kPlays; ++i) {
                Buffer().FailNext("Play", DSERR_BUFFERLOST);
                if (s.Play(0) != 1) continue;
                ++played;
                while (s.IsPlaying() != 0) std::this_thread::sleep_for(1ms);
                ++ended;
            }
        },
        [this] {
            if (reader < 0) reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
            Drain(reader);
        });
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(unaided) << "a playback thread waited on the log";
    EXPECT_EQ(played, kPlays);
    EXPECT_EQ(ended, kPlays);
    EXPECT_EQ(Lines(said).size(), 1u) << said;
}

// Standard error hears once, with the system's reason, of a destination that
// would not open, however many lines it then loses.
TEST_F(NonBlockingLogTest, AnUnopenableDestinationIsNamedOnceWithItsReason) {
    struct Case {
        const char* name;
        std::string path;
        const char* reason;
    };
    const Case cases[] = {
        {"a missing directory", directory.File("no/such/dir/why.log"), "No such file or directory"},
        {"a directory", directory.path(), "Is a directory"},
        {"a FIFO nobody opened", fifo, "No such device or address"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ::testing::internal::CaptureStderr();
        SetVariable("ZARNDSND_LOG", c.path.c_str());
        for (int i = 0; i < 5; ++i) EXPECT_EQ(FailOnce(), 0);
        const std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(said, std::string("zarndsnd: the log cannot be opened (") + c.reason +
                            "), its lines are dropped until it opens: \"" + c.path + "\"\n");
    }
}

TEST_F(NonBlockingLogTest, ANameTooLongForAPathIsNamedOnce) {
    const std::string path = directory.File(std::string(5000, 'x'));
    ::testing::internal::CaptureStderr();
    SetVariable("ZARNDSND_LOG", path.c_str());
    for (int i = 0; i < 3; ++i) EXPECT_EQ(FailOnce(), 0);
    const std::vector<std::string> said = Lines(::testing::internal::GetCapturedStderr());
    ASSERT_EQ(said.size(), 1u);
    EXPECT_NE(said[0].find("(File name too long)"), std::string::npos) << said[0];
}

// A reader that keeps reading receives every line, in a burst far larger
// than a pipe holds.
TEST_F(NonBlockingLogTest, ADrainedDestinationReceivesEveryLine) {
    struct Case {
        const char* name;
        std::function<int(NonBlockingLogTest&)> arrange;  // returns the read end
    };
    const Case cases[] = {
        {"a FIFO",
         [](NonBlockingLogTest& t) {
             const int reader = t.OpenReader();
             SetVariable("ZARNDSND_LOG", t.fifo.c_str());
             return reader;
         }},
        {"a standard-error pipe",
         [](NonBlockingLogTest& t) {
             const int reader = t.PipeAsStandardError();
             SetVariable("ZARNDSND_LOG", "stderr");
             return reader;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int reader = c.arrange(*this);
        ASSERT_GE(reader, 0);
        std::atomic<bool> calls_done{false};
        std::string taken;
        std::thread drain([&] {
            for (bool last = false; !last;) {
                // Every call has returned, so every line it wrote is in.
                last = calls_done;
                pollfd ready{reader, POLLIN, 0};
                poll(&ready, 1, 10);
                taken += Drain(reader);
            }
        });
        for (int i = 0; i < kCalls; ++i) FailOnce();
        calls_done = true;
        drain.join();
        const std::vector<std::string> lines = Lines(taken);
        ASSERT_EQ(lines.size(), static_cast<std::size_t>(kCalls));
        EXPECT_EQ(taken.back(), '\n');
        for (const std::string& line : lines) ASSERT_EQ(line, lines[0]);
        EXPECT_EQ(lines[0].rfind("DSoundPlay: ", 0), 0u) << lines[0];
        EndCase();
    }
}

// A child forked while another thread writes a line finds the log free: its
// own failing call returns, whatever the other thread held at the fork.
TEST_F(NonBlockingLogTest, AChildForkedWhileAnotherThreadLogsCanLog) {
    SetVariable("ZARNDSND_LOG", directory.File("why.log").c_str());
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        while (!stop) FailOnce();
    });
    int stuck = 0;
    for (int fork_number = 0; fork_number < 1000 && stuck == 0; ++fork_number) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            FailOnce();
            _exit(0);
        }
        int status = 0;
        const auto deadline = std::chrono::steady_clock::now() + kBound;
        while (waitpid(child, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                kill(child, SIGKILL);
                waitpid(child, &status, 0);
                ++stuck;
                break;
            }
            std::this_thread::sleep_for(1ms);
        }
    }
    stop = true;
    writer.join();
    EXPECT_EQ(stuck, 0) << "a forked child's failing call did not return";
}

#else

std::string PipeName(const char* what) {
    char name[96];
    std::snprintf(name, sizeof name, "\\\\.\\pipe\\zarndsnd-%s-%lu", what,
                  static_cast<unsigned long>(GetCurrentProcessId()));
    return name;
}

// Standard error the writing end of a pipe whose reader never reads.
TEST(NonBlockingLogTest, FailingCallsReturnWhileStandardErrorTakesNothing) {
    const std::string name = PipeName("stuck");
    const HANDLE server =
        CreateNamedPipeA(name.c_str(), PIPE_ACCESS_INBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr);
    ASSERT_NE(server, INVALID_HANDLE_VALUE);
    const HANDLE client = CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(client, INVALID_HANDLE_VALUE);
    const HANDLE saved = GetStdHandle(STD_ERROR_HANDLE);
    SetStdHandle(STD_ERROR_HANDLE, client);
    SetVariable("ZARNDSND_LOG", "stderr");
    char chunk[4096];
    std::string taken;
    // Takes what the pipe holds, without waiting.
    const auto drain = [&] {
        DWORD ready = 0;
        DWORD got = 0;
        while (PeekNamedPipe(server, nullptr, 0, nullptr, &ready, nullptr) && ready > 0 &&
               ReadFile(server, chunk, sizeof chunk, &got, nullptr))
            taken.append(chunk, got);
    };
    int failed = 0;
    EXPECT_TRUE(ReturnsUnaided([&] { for (int i = 0; i < kCalls; ++i) failed += FailOnce() == 0; }, drain))
        << "a failing call waited on the log";
    // The lines that found room come after the calls, once drained.
    for (int i = 0; i < 1000 && (taken.empty() || taken.back() != '\n'); ++i) {
        drain();
        std::this_thread::sleep_for(10ms);
    }
    SetStdHandle(STD_ERROR_HANDLE, saved);
    SetVariable("ZARNDSND_LOG", nullptr);
    CloseHandle(client);
    CloseHandle(server);
    EXPECT_EQ(failed, kCalls);
    // What did get in are whole lines.
    ASSERT_FALSE(taken.empty());
    EXPECT_EQ(taken.back(), '\n');
    EXPECT_EQ(taken.rfind("DSoundPlay: ", 0), 0u);
}

TEST(NonBlockingLogTest, APipeWithNoServerIsNamedOnce) {
    const std::string name = PipeName("none");
    ::testing::internal::CaptureStderr();
    SetVariable("ZARNDSND_LOG", name.c_str());
    for (int i = 0; i < 5; ++i) EXPECT_EQ(FailOnce(), 0);
    const std::string said = ::testing::internal::GetCapturedStderr();
    SetVariable("ZARNDSND_LOG", nullptr);
    const std::string start = "zarndsnd: the log cannot be opened (";
    const std::string end = "), its lines are dropped until it opens: \"" + name + "\"\n";
    ASSERT_GT(said.size(), start.size() + end.size()) << said;
    EXPECT_EQ(said.substr(0, start.size()), start) << said;
    EXPECT_EQ(said.substr(said.size() - end.size()), end) << said;
}

#endif

}  // namespace
}  // namespace zarndsnd::testing
