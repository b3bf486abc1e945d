/*
 * Points the library's log at a temporary file and reads failure reasons back from it. The
 * constructor creates the file and sets the variable, Reason takes what was appended since its
 * last call and passes each line to ReasonOf, and the destructor deletes the file. An empty
 * `path_` means no log of our own, and then Reason returns nothing and no file is removed.
 */
#include "library_log.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace zarnplay {

LibraryLog::LibraryLog() {
    const char* set = std::getenv("ZARNDSND_LOG");
    if (set != nullptr && *set != '\0') return;
#if defined(_WIN32)
    char directory[MAX_PATH + 1];
    char name[MAX_PATH + 1];
    const DWORD length = GetTempPathA(sizeof directory, directory);
    if (length == 0 || length > MAX_PATH || GetTempFileNameA(directory, "zpl", 0, name) == 0) return;
    if (!SetEnvironmentVariableA("ZARNDSND_LOG", name)) {
        DeleteFileA(name);
        return;
    }
    path_ = name;
#else
    const char* temporary = std::getenv("TMPDIR");
    std::string name = std::string(temporary != nullptr && *temporary != '\0' ? temporary : "/tmp") + "/zarnplay-log.XXXXXX";
    // Creates the file and writes the chosen name over the X's in place; only the name is needed,
    // so the descriptor is closed at once.
    const int fd = mkstemp(name.data());
    if (fd < 0) return;
    close(fd);
    if (setenv("ZARNDSND_LOG", name.c_str(), 1) != 0) {
        unlink(name.c_str());
        return;
    }
    path_ = name;
#endif
}

LibraryLog::~LibraryLog() {
    if (!path_.empty()) std::remove(path_.c_str());
}

std::string LibraryLog::Reason(const std::string& function) {
    if (path_.empty()) return {};
    std::ifstream in(path_, std::ios::binary);
    const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (all.size() <= read_) return {};
    std::istringstream lines(all.substr(read_));
    // Moves past every line read, whichever function wrote it, so a later call for another
    // function will not find them.
    read_ = all.size();
    std::string reason;
    for (std::string line; std::getline(lines, line);) {
        std::string found = ReasonOf(line, function);
        if (!found.empty()) reason = std::move(found);
    }
    return reason;
}

std::string ReasonOf(const std::string& line, const std::string& function) {
    // The colon keeps "DSoundOpen" from matching a line of "DSoundOpenMem".
    const std::string start = function + ": ";
    if (line.compare(0, start.size(), start) != 0) return {};
    std::size_t at = start.size();
    if (line.compare(at, 1, "\"") == 0) {
        // A quoted name, which holds no quote of its own (it is written \x22).
        at = line.find('"', at + 1);
        // Skipping the whole quoted name keeps a ": " inside a path from being taken for its end.
        // In `DSoundOpen: "a.wav": bad header` the closing quote is at 18 and the reason starts at
        // 21.
        at = at != std::string::npos && line.compare(at, 3, "\": ") == 0 ? at + 3 : std::string::npos;
    } else if (line.compare(at, 2, "0x") == 0 || line.compare(at, 6, "null: ") == 0) {
        // A handle, or a memory image's address and size.
        at = line.find(": ", at);
        if (at != std::string::npos) at += 2;
    }
    // npos fails this test as well, so a line without the expected separator gives an empty
    // reason.
    return at < line.size() ? line.substr(at) : std::string();
}

}  // namespace zarnplay
