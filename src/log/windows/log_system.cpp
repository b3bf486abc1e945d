// The log's system services on Windows: the setting from the process
// environment, lines written with one WriteFile each (or handed to the
// debugger; a pipe's by a thread of the log's own, so that no call waits on
// its reader), and FormatMessage's words.
#include "log/log_system.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdio>
#include <cstring>

namespace zarndsnd::log::system {

namespace {

// Guards `destination` against a test reading the setting again while
// another thread writes, and is held only to copy it: never across an open
// or a write. SRWLOCK needs no set-up, so it is ready before the first
// exported call.
SRWLOCK lock = SRWLOCK_INIT;
char destination[MAX_PATH + 1];

// A write to a pipe cannot be bounded on a synchronous handle (standard
// error's is shared, and its mode is not the library's to change), and the
// pipe cannot be asked for its room reliably (Wine always answers none). So
// lines bound for a pipe are handed to a thread of the log's own, which
// alone may wait on the reader; the calls that hand them on only queue
// them, and a line that finds the queue full is dropped. A reader that
// never reads holds that thread for good and nothing else: the module stays
// loaded until the process ends, which ends the thread wherever it stands.
constexpr std::size_t kQueued = 64;
constexpr std::size_t kQueuedBytes = 1536;
struct Queued {
    HANDLE pipe;  // the queue's own handle, closed once written
    DWORD length;
    char text[kQueuedBytes];
};
// Guards the queue and `writer`; held to copy a line in or out, never
// across a write.
SRWLOCK queue_lock = SRWLOCK_INIT;
CONDITION_VARIABLE queue_filled = CONDITION_VARIABLE_INIT;
Queued queue[kQueued];
std::size_t queue_first = 0;
std::size_t queue_count = 0;
bool writer = false;

DWORD WINAPI WritePipes(void*) {
    Queued line;
    for (;;) {
        AcquireSRWLockExclusive(&queue_lock);
        while (queue_count == 0) SleepConditionVariableSRW(&queue_filled, &queue_lock, INFINITE, 0);
        const Queued& first = queue[queue_first];
        line.pipe = first.pipe;
        line.length = first.length;
        std::memcpy(line.text, first.text, first.length);
        queue_first = (queue_first + 1) % kQueued;
        --queue_count;
        ReleaseSRWLockExclusive(&queue_lock);
        DWORD wrote = 0;
        WriteFile(line.pipe, line.text, line.length, &wrote, nullptr);
        CloseHandle(line.pipe);
    }
}

// Queues `line` for `pipe`, a handle the queue then owns; a line that finds
// the queue full is dropped, and its handle closed.
void HandToWriter(HANDLE pipe, const char* line, std::size_t length) {
    bool queued = false;
    if (length <= kQueuedBytes) {
        AcquireSRWLockExclusive(&queue_lock);
        if (!writer) {
            const HANDLE thread = CreateThread(nullptr, 64 * 1024, WritePipes, nullptr, 0, nullptr);
            if (thread != nullptr) {
                CloseHandle(thread);
                writer = true;
            }
        }
        if (writer && queue_count < kQueued) {
            Queued& last = queue[(queue_first + queue_count) % kQueued];
            last.pipe = pipe;
            last.length = static_cast<DWORD>(length);
            std::memcpy(last.text, line, length);
            ++queue_count;
            queued = true;
        }
        ReleaseSRWLockExclusive(&queue_lock);
    }
    if (queued)
        WakeConditionVariable(&queue_filled);
    else
        CloseHandle(pipe);
}

void Describe(DWORD error, char* out, std::size_t size);

}  // namespace

bool Configure() noexcept {
    char value[sizeof destination];
    const DWORD length = GetEnvironmentVariableA("ZARNDSND_LOG", value, sizeof value);
    AcquireSRWLockExclusive(&lock);
    // A value too long for a path counts as unset.
    if (length == 0 || length >= sizeof value)
        destination[0] = '\0';
    else
        std::memcpy(destination, value, length + 1);
    const bool on = destination[0] != '\0';
    ReleaseSRWLockExclusive(&lock);
    return on;
}

bool Write(const char* line, std::size_t length, OpenFailure& failure) noexcept {
    static_assert(sizeof failure.path >= sizeof destination);
    AcquireSRWLockShared(&lock);
    std::memcpy(failure.path, destination, std::strlen(destination) + 1);
    ReleaseSRWLockShared(&lock);
    const char* path = failure.path;
    if (path[0] == '\0') return true;
    if (std::strcmp(path, "debug") == 0) {
        OutputDebugStringA(line);
        return true;
    }
    if (std::strcmp(path, "stderr") == 0) {
        WriteStandardError(line, length);
        return true;
    }
    // Opened for each line with append access only, so that every write
    // lands whole at the end, also beside other processes appending. A
    // named pipe with no free instance refuses at once; the open is never
    // told to wait for one.
    const HANDLE file = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        Describe(GetLastError(), failure.words, sizeof failure.words);
        return false;
    }
    if (GetFileType(file) == FILE_TYPE_PIPE) {
        HandToWriter(file, line, length);
        return true;
    }
    DWORD wrote = 0;
    WriteFile(file, line, static_cast<DWORD>(length), &wrote, nullptr);
    CloseHandle(file);
    return true;
}

void WriteStandardError(const char* line, std::size_t length) noexcept {
    const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    if (error == nullptr || error == INVALID_HANDLE_VALUE) return;
    if (GetFileType(error) != FILE_TYPE_PIPE) {
        DWORD wrote = 0;
        WriteFile(error, line, static_cast<DWORD>(length), &wrote, nullptr);
        return;
    }
    // A handle of the queue's own: the program may close or replace its
    // standard error before the line is written.
    HANDLE own = nullptr;
    const HANDLE process = GetCurrentProcess();
    if (DuplicateHandle(process, error, process, &own, 0, FALSE, DUPLICATE_SAME_ACCESS))
        HandToWriter(own, line, length);
}

namespace {

void Describe(DWORD error, char* out, std::size_t size) {
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
                                  MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), out, static_cast<DWORD>(size), nullptr);
    // The system's words end with a full stop and a line break; the log's
    // line goes on after them.
    while (length > 0 && (out[length - 1] == '\r' || out[length - 1] == '\n' || out[length - 1] == '.' ||
                          out[length - 1] == ' '))
        --length;
    if (length == 0)
        std::snprintf(out, size, "error %lu", static_cast<unsigned long>(error));
    else
        out[length] = '\0';
}

}  // namespace

void DescribeLastError(char* out, std::size_t size) noexcept { Describe(GetLastError(), out, size); }

void DescribeOpenFailure(const char* path, char* out, std::size_t size) noexcept {
    DWORD error = GetLastError();
    const DWORD attributes = path != nullptr ? GetFileAttributesA(path) : INVALID_FILE_ATTRIBUTES;
    if (path != nullptr && attributes == INVALID_FILE_ATTRIBUTES)
        error = GetLastError();
    else if (path != nullptr && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        error = ERROR_DIRECTORY;
    Describe(error, out, size);
}

}  // namespace zarndsnd::log::system
