// The library's failure log, turned on for zarnplay's own messages: before
// the first call into the library ZARNDSND_LOG names a file of zarnplay's,
// and the reason for each failed call is read back from it. A ZARNDSND_LOG
// the user set is left alone; its lines go where the user asked, and the
// messages then fall back on what zarnplay knows itself.
#pragma once

#include <string>

namespace zarnplay {

class LibraryLog {
public:
    // Before any call into the library: it reads the variable once.
    LibraryLog();
    LibraryLog(const LibraryLog&) = delete;
    LibraryLog& operator=(const LibraryLog&) = delete;
    // Removes the file.
    ~LibraryLog();

    // The reason in the last line `function` wrote since the previous look
    // (the words after the function and its handles), or empty.
    std::string Reason(const std::string& function);

private:
    std::string path_;
    std::size_t read_ = 0;
};

// The reason a log line gives, after "function: " and the handle, path or
// image it names; empty when `line` is not `function`'s.
std::string ReasonOf(const std::string& line, const std::string& function);

}  // namespace zarnplay
