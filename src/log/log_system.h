// What the log asks of the system: its setting, a place to write lines, and
// the system's words for its last error. One implementation per platform,
// chosen at link time (log/linux, log/windows).
//
// Any thread may write, a playback thread as well as a caller's: nothing
// here waits on whoever reads the log (a pipe, a FIFO, a terminal) for more
// than a few milliseconds, and no lock is held across a call that could.
#pragma once

#include <cstddef>

namespace zarndsnd::log::system {

// Reads ZARNDSND_LOG and keeps where it points; false when it is unset or
// empty. May run again (tests change the variable); each run replaces what
// the last one kept.
bool Configure() noexcept;

// Why the destination would not open: its name as the setting gave it, and
// the system's words.
struct OpenFailure {
    char path[4096];
    char words[256];
};

// Writes `length` bytes of `line`, a whole line with its newline, in one
// write, so that lines from several threads never interleave. A destination
// with no room (a pipe nobody drains, a FIFO nobody reads) drops the line
// rather than wait. False, with `failure` filled in, only when the
// destination could not be opened; any other failure to write is not
// reported: the log must not become a reason of its own.
bool Write(const char* line, std::size_t length, OpenFailure& failure) noexcept;

// Writes a line of the library's own to standard error under the same rules,
// and without changing anything about the process's standard error, whose
// file description the caller's code and the parent shell share.
void WriteStandardError(const char* line, std::size_t length) noexcept;

// The system's words for the last error of the calling thread (errno, or
// GetLastError on Windows), into `out`; read before anything else runs.
void DescribeLastError(char* out, std::size_t size) noexcept;

// The same for a file `path` that could not be opened. Windows' multimedia
// file I/O leaves no reliable last error behind a failed open, so there the
// file system is asked about `path` itself.
void DescribeOpenFailure(const char* path, char* out, std::size_t size) noexcept;

}  // namespace zarndsnd::log::system
