/*
 * Creates uniquely named files and directories for tests and removes them in the destructors. The
 * name is a template whose X characters the system call replaces, so the path is taken from the
 * buffer after that call. A constructor that fails throws.
 */
#include "support/temp_file.h"

#include <stdlib.h>
#include <unistd.h>
#if defined(_WIN32)
#include <io.h>
#endif

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <vector>

namespace zarndsnd::testing {

namespace {

// The calls that fill in the name write into it, so they need a writable, terminated buffer and
// not a string literal.
std::vector<char> Template(const char* name) {
    const std::string path = (std::filesystem::temp_directory_path() / name).string();
    return std::vector<char>(path.begin(), path.end() + 1);  // with its terminator
}

}  // namespace

TempFile::TempFile(const Bytes& contents) {
#if defined(_WIN32)
    // Windows has no mkstemps; the name goes without its suffix.
    std::vector<char> name = Template("zarndsnd-XXXXXX");
    const int fd = mkstemp(name.data());
#else
    std::vector<char> name = Template("zarndsnd-XXXXXX.wav");
    // The 4 is the length of ".wav", which the call keeps while it replaces the X characters
    // before it.
    const int fd = mkstemps(name.data(), 4);
#endif
    if (fd < 0) throw std::runtime_error("cannot create a temporary file");
    path_ = name.data();
    std::size_t written = 0;
    // One write may take fewer bytes than asked, so the loop resumes after those already written.
    // Empty contents skip it and leave an empty file.
    while (written < contents.size()) {
        const ssize_t n = write(fd, contents.data() + written, contents.size() - written);
        if (n <= 0) break;
        written += static_cast<std::size_t>(n);
    }
    close(fd);
    if (written != contents.size()) {
        // A throwing constructor gets no destructor call, so the file must be removed here.
        std::remove(path_.c_str());
        throw std::runtime_error("cannot write a temporary file");
    }
}

TempFile::~TempFile() { std::remove(path_.c_str()); }

TempDirectory::TempDirectory() {
    std::vector<char> name = Template("zarndsnd-XXXXXX");
#if defined(_WIN32)
    // Windows has no mkdtemp: a fresh name, then a directory that must be new.
    if (_mktemp(name.data()) == nullptr || !std::filesystem::create_directory(name.data())) {
        throw std::runtime_error("cannot create a temporary directory");
    }
#else
    if (mkdtemp(name.data()) == nullptr) throw std::runtime_error("cannot create a temporary directory");
#endif
    path_ = name.data();
}

TempDirectory::~TempDirectory() {
    std::error_code ignored;
    // Given an error code, a failed removal is reported there instead of thrown out of the
    // destructor.
    std::filesystem::remove_all(path_, ignored);
}

}  // namespace zarndsnd::testing
