// The log's system services on Linux: the setting from the environment, lines
// written with one write(2) each, and strerror's words.
#include "log/log_system.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace zarndsnd::log::system {

namespace {

// Where lines go: standard error, or a file opened for each line (so that a
// file moved away or removed between lines is made anew, as a log rotation
// expects, and no descriptor is held open for the life of the process).
// Guards `destination` against a test reading the setting again while
// another thread writes.
std::mutex lock;
std::string destination;

}  // namespace

bool Configure() noexcept {
    const char* value = std::getenv("ZARNDSND_LOG");
    std::lock_guard<std::mutex> guard(lock);
    try {
        destination = value != nullptr ? value : "";
    } catch (...) {
        destination.clear();
    }
    return !destination.empty();
}

void Write(const char* line, std::size_t length) noexcept {
    std::lock_guard<std::mutex> guard(lock);
    if (destination.empty()) return;
    // A write to a file opened for appending lands whole at its end, also
    // beside other processes appending to the same file.
    const bool to_stderr = destination == "stderr";
    const int fd = to_stderr ? STDERR_FILENO : open(destination.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return;
    ssize_t wrote;
    do {
        wrote = ::write(fd, line, length);
    } while (wrote < 0 && errno == EINTR);
    if (!to_stderr) close(fd);
}

void DescribeLastError(char* out, std::size_t size) noexcept {
    const int error = errno;
    // The GNU strerror_r returns its words, which need not be in `out`.
    const char* words = strerror_r(error, out, size);
    if (words != out) std::snprintf(out, size, "%s", words);
}

void DescribeOpenFailure(const char*, char* out, std::size_t size) noexcept { DescribeLastError(out, size); }

}  // namespace zarndsnd::log::system
