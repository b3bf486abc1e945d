// The log's system services on Windows: the setting from the process
// environment, lines written with one WriteFile each (or handed to the
// debugger), and FormatMessage's words.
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
// another thread writes; SRWLOCK needs no set-up, so it is ready before the
// first exported call.
SRWLOCK lock = SRWLOCK_INIT;
char destination[MAX_PATH + 1];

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

void Write(const char* line, std::size_t length) noexcept {
    AcquireSRWLockExclusive(&lock);
    if (destination[0] == '\0') {
        // Nothing to write to.
    } else if (std::strcmp(destination, "debug") == 0) {
        OutputDebugStringA(line);
    } else if (std::strcmp(destination, "stderr") == 0) {
        DWORD wrote = 0;
        const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
        if (error != nullptr && error != INVALID_HANDLE_VALUE)
            WriteFile(error, line, static_cast<DWORD>(length), &wrote, nullptr);
    } else {
        // Opened for each line with append access only, so that every write
        // lands whole at the end, also beside other processes appending.
        const HANDLE file = CreateFileA(destination, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            DWORD wrote = 0;
            WriteFile(file, line, static_cast<DWORD>(length), &wrote, nullptr);
            CloseHandle(file);
        }
    }
    ReleaseSRWLockExclusive(&lock);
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
