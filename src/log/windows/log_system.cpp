// The log's system services on Windows: the setting from the process
// environment, lines written with one WriteFile each (or handed to the
// debugger) and never waited on for long, and FormatMessage's words.
#include "log/log_system.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdio>
#include <cstring>

namespace zarndsnd::log::system {

namespace {

// How long a line may wait for room in a pipe that has just filled: enough
// for a reader that drains it to catch up, short enough that a failing call
// stays a quick one.
constexpr DWORD kPatienceMilliseconds = 5;

// Guards `destination` against a test reading the setting again while
// another thread writes, and is held only to copy it: never across an open
// or a write. SRWLOCK needs no set-up, so it is ready before the first
// exported call.
SRWLOCK lock = SRWLOCK_INIT;
char destination[MAX_PATH + 1];

// Set when a line found a pipe full even after waiting, cleared by the next
// line that finds room. Lines that follow a dropped one do not wait: a
// reader that has stopped costs one wait, not one per failing call.
volatile LONG full = 0;

// The pipe's own report of the room left in it, from ntdll (the documented
// Win32 calls do not give it for the writing end).
struct PipeStatus {
    union {
        LONG status;
        void* pointer;
    };
    ULONG_PTR information;
};
struct PipeLocalInformation {
    ULONG type, configuration, maximum_instances, current_instances, inbound_quota, read_data_available,
        outbound_quota, write_quota_available, state, end;
};
constexpr int kFilePipeLocalInformation = 24;
using QueryFile = LONG(WINAPI*)(HANDLE, PipeStatus*, void*, ULONG, int);

QueryFile PipeQuery() {
    static const QueryFile query = [] {
        const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
        return ntdll != nullptr ? reinterpret_cast<QueryFile>(
                                      reinterpret_cast<void*>(GetProcAddress(ntdll, "NtQueryInformationFile")))
                                : nullptr;
    }();
    return query;
}

// Whether a write of `length` bytes to the pipe `pipe` finds room at once. A
// pipe that cannot say counts as having room, as it did before it was asked.
bool PipeHasRoom(HANDLE pipe, std::size_t length) {
    const QueryFile query = PipeQuery();
    PipeStatus status{};
    PipeLocalInformation information{};
    if (query == nullptr || query(pipe, &status, &information, sizeof information, kFilePipeLocalInformation) < 0)
        return true;
    return information.write_quota_available >= length;
}

// A synchronous handle of a pipe cannot be made to give up a write (the
// process's standard error is shared, and its mode is not the library's to
// change), so the line goes only once the pipe has room for it whole; the
// wait for room is bounded.
void WriteBounded(HANDLE handle, const char* line, std::size_t length) {
    if (GetFileType(handle) == FILE_TYPE_PIPE && !PipeHasRoom(handle, length)) {
        bool room = false;
        if (InterlockedCompareExchange(&full, 0, 0) == 0) {
            for (DWORD waited = 0; !room && waited < kPatienceMilliseconds; ++waited) {
                Sleep(1);
                room = PipeHasRoom(handle, length);
            }
        }
        if (!room) {
            InterlockedExchange(&full, 1);
            return;
        }
    }
    InterlockedExchange(&full, 0);
    DWORD wrote = 0;
    WriteFile(handle, line, static_cast<DWORD>(length), &wrote, nullptr);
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
    InterlockedExchange(&full, 0);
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
    WriteBounded(file, line, length);
    CloseHandle(file);
    return true;
}

void WriteStandardError(const char* line, std::size_t length) noexcept {
    const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    if (error != nullptr && error != INVALID_HANDLE_VALUE) WriteBounded(error, line, length);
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
