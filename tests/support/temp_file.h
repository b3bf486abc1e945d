// A uniquely named file in the system's temporary directory, removed when the
// object goes. For running the same bytes through the file path of a loader.
#pragma once

#include <string>

#include "support/wave_builder.h"

namespace zarndsnd::testing {

class TempFile {
public:
    // Creates the file holding `contents`; throws when it cannot.
    explicit TempFile(const Bytes& contents);
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile();

    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// A directory in the system's temporary directory, removed with everything in
// it when the object goes.
class TempDirectory {
public:
    TempDirectory();
    TempDirectory(const TempDirectory&) = delete;
    TempDirectory& operator=(const TempDirectory&) = delete;
    ~TempDirectory();

    const std::string& path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

}  // namespace zarndsnd::testing
