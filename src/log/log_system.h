// What the log asks of the system: its setting, a place to write lines, and
// the system's words for its last error. One implementation per platform,
// chosen at link time (log/linux, log/windows).
#pragma once

#include <cstddef>

namespace zarndsnd::log::system {

// Reads ZARNDSND_LOG and keeps where it points; false when it is unset or
// empty. May run again (tests change the variable); each run replaces what
// the last one kept.
bool Configure() noexcept;

// Writes `length` bytes of `line`, a whole line with its newline, in one
// write, so that lines from several threads never interleave. Failures to
// write are not reported: the log must not become a reason of its own.
void Write(const char* line, std::size_t length) noexcept;

// The system's words for the last error of the calling thread (errno, or
// GetLastError on Windows), into `out`; read before anything else runs.
void DescribeLastError(char* out, std::size_t size) noexcept;

// The same for a file `path` that could not be opened. Windows' multimedia
// file I/O leaves no reliable last error behind a failed open, so there the
// file system is asked about `path` itself.
void DescribeOpenFailure(const char* path, char* out, std::size_t size) noexcept;

}  // namespace zarndsnd::log::system
