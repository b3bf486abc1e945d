// The log's system services on Linux: the setting from the environment, lines
// written with one write(2) each and never waited on for long, and
// strerror's words.
#include "log/log_system.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace zarndsnd::log::system {

namespace {

// How long a line may wait for room in a pipe that has just filled: enough
// for a reader that drains it to catch up, short enough that a failing call
// stays a quick one.
constexpr int kPatienceMilliseconds = 5;

// Where lines go: "stderr", or a file opened for each line (so that a file
// moved away or removed between lines is made anew, as a log rotation
// expects, and no descriptor is held open for the life of the process).
// `lock` guards `destination` against a test reading the setting again while
// another thread writes, and is held only to copy it: never across an open
// or a write. A spin on one word rather than a mutex: a fork while another
// thread holds it leaves the child's copy held by a thread the child does
// not have, and the child, which then has one thread only, frees it.
class SettingLock {
public:
    void lock() noexcept {
        while (held_.exchange(1, std::memory_order_acquire) != 0) sched_yield();
    }
    void unlock() noexcept { held_.store(0, std::memory_order_release); }
    void ForgetHolder() noexcept { held_.store(0, std::memory_order_relaxed); }

private:
    std::atomic<int> held_{0};
};
SettingLock lock;
char destination[sizeof OpenFailure::path];
bool too_long = false;

void FreeSettingInChild() { lock.ForgetHolder(); }
const bool fork_hooks = pthread_atfork(nullptr, nullptr, FreeSettingInChild) == 0;

// Set when a line found the destination full even after waiting, cleared by
// the next line that gets through. Lines that follow a dropped one do not
// wait: a reader that has stopped costs one wait, not one per failing call.
std::atomic<int> full{0};

// Set once a line has found the destination a plain file.
std::atomic<int> plain_file{0};

// SIGPIPE held off on the calling thread for one write, so that a reader that
// has gone costs the line and not the process (the signal is the writing
// thread's own). One the write itself raised is taken back; one that was
// already pending stays for its owner.
class QuietPipe {
public:
    QuietPipe() noexcept {
        sigemptyset(&pipe_only);
        sigaddset(&pipe_only, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe_only, &before);
        // Only a thread that held it off already can have one pending.
        if (sigismember(&before, SIGPIPE) == 1) {
            sigset_t pending;
            sigpending(&pending);
            was_pending = sigismember(&pending, SIGPIPE) == 1;
        }
    }
    ~QuietPipe() {
        if (broke && !was_pending) {
            const timespec none{};
            while (sigtimedwait(&pipe_only, nullptr, &none) < 0 && errno == EINTR) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
    }
    QuietPipe(const QuietPipe&) = delete;
    QuietPipe& operator=(const QuietPipe&) = delete;
    bool broke = false;

private:
    sigset_t pipe_only;
    sigset_t before;
    bool was_pending = false;
};

// 0 once the line is written (a short write on a full disk included), or
// the errno that kept it out.
int WriteOnce(int fd, const char* line, std::size_t length, QuietPipe& quiet) {
    ssize_t wrote;
    do {
        wrote = ::write(fd, line, length);
    } while (wrote < 0 && errno == EINTR);
    if (wrote >= 0) return 0;
    if (errno == EPIPE) quiet.broke = true;
    return errno == EWOULDBLOCK ? EAGAIN : errno;
}

// `fd` is non-blocking: a line no longer than PIPE_BUF goes into a pipe whole
// or not at all, and a full one answers EAGAIN at once.
void WriteNonBlocking(int fd, const char* line, std::size_t length) {
    QuietPipe quiet;
    int error = WriteOnce(fd, line, length, quiet);
    if (error == EAGAIN && full.load(std::memory_order_relaxed) == 0) {
        pollfd room{fd, POLLOUT, 0};
        if (poll(&room, 1, kPatienceMilliseconds) == 1 && (room.revents & POLLOUT) != 0)
            error = WriteOnce(fd, line, length, quiet);
    }
    if (error == 0)
        full.store(0, std::memory_order_relaxed);
    else if (error == EAGAIN)
        full.store(1, std::memory_order_relaxed);
}

// A line for the destination a path names, open as `fd`.
void WriteToPath(int fd, const char* line, std::size_t length) {
    // A plain file neither fills up nor breaks: it needs neither the wait
    // nor the signal mask, which cost more than the write. What the
    // destination is, is asked once for each setting, since every system
    // call counts here; a write that fails has it asked again.
    if (plain_file.load(std::memory_order_relaxed) == 0) {
        struct stat what;
        if (fstat(fd, &what) == 0 && S_ISREG(what.st_mode)) plain_file.store(1, std::memory_order_relaxed);
    }
    if (plain_file.load(std::memory_order_relaxed) != 0) {
        ssize_t wrote;
        do {
            wrote = ::write(fd, line, length);
        } while (wrote < 0 && errno == EINTR);
        if (wrote < 0) plain_file.store(0, std::memory_order_relaxed);
        return;
    }
    WriteNonBlocking(fd, line, length);
}

}  // namespace

bool Configure() noexcept {
    const char* value = std::getenv("ZARNDSND_LOG");
    if (value == nullptr) value = "";
    const std::size_t length = std::strlen(value);
    (void)fork_hooks;
    std::lock_guard<SettingLock> guard(lock);
    // A value too long for a path stays set, and fails to open as one would.
    too_long = length >= sizeof destination;
    std::snprintf(destination, sizeof destination, "%s", value);
    full.store(0, std::memory_order_relaxed);
    plain_file.store(0, std::memory_order_relaxed);
    return length != 0;
}

bool Write(const char* line, std::size_t length, OpenFailure& failure) noexcept {
    bool cut;
    {
        std::lock_guard<SettingLock> guard(lock);
        std::memcpy(failure.path, destination, std::strlen(destination) + 1);
        cut = too_long;
    }
    if (failure.path[0] == '\0') return true;
    if (!cut && std::strcmp(failure.path, "stderr") == 0) {
        WriteStandardError(line, length);
        return true;
    }
    // Non-blocking, so that a FIFO nobody reads refuses at once (ENXIO)
    // instead of holding the call until a reader comes. A write to a file
    // opened for appending lands whole at its end, also beside other
    // processes appending to the same file.
    const int fd = cut ? -1
                       : open(failure.path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0644);
    if (fd < 0) {
        if (cut) errno = ENAMETOOLONG;
        DescribeLastError(failure.words, sizeof failure.words);
        return false;
    }
    WriteToPath(fd, line, length);
    close(fd);
    return true;
}

void WriteStandardError(const char* line, std::size_t length) noexcept {
    struct stat what;
    if (fstat(STDERR_FILENO, &what) != 0) return;
    if (S_ISSOCK(what.st_mode)) {
        while (send(STDERR_FILENO, line, length, MSG_DONTWAIT | MSG_NOSIGNAL) < 0 && errno == EINTR) {
        }
        return;
    }
    if (S_ISFIFO(what.st_mode) || S_ISCHR(what.st_mode)) {
        // A pipe or a terminal may never take the line. Its flags belong to
        // a file description the whole process and the shell share, so the
        // line goes through a description of its own, opened anew on the
        // same pipe or device and non-blocking.
        const int own = open("/proc/self/fd/2", O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (own >= 0) {
            WriteNonBlocking(own, line, length);
            close(own);
            return;
        }
        // ENXIO: a pipe with no reader left.
        if (errno == ENXIO) return;
        // Without /proc, the shared description is written only once it has
        // room; the wait is bounded, a writer elsewhere filling the pipe in
        // between is not.
        pollfd room{STDERR_FILENO, POLLOUT, 0};
        if (poll(&room, 1, kPatienceMilliseconds) != 1 || (room.revents & POLLOUT) == 0) return;
        QuietPipe quiet;
        WriteOnce(STDERR_FILENO, line, length, quiet);
        return;
    }
    while (::write(STDERR_FILENO, line, length) < 0 && errno == EINTR) {
    }
}

void DescribeLastError(char* out, std::size_t size) noexcept {
    const int error = errno;
    // The GNU strerror_r returns its words, which need not be in `out`.
    const char* words = strerror_r(error, out, size);
    if (words != out) std::snprintf(out, size, "%s", words);
}

void DescribeOpenFailure(const char*, char* out, std::size_t size) noexcept { DescribeLastError(out, size); }

}  // namespace zarndsnd::log::system
