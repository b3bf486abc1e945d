// Fuzz target: the same bytes as a WAVE file through DSoundOpen. One
// temporary file per process is rewritten for each input and removed at
// exit.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_support.h"

namespace {

std::string path;
int fd = -1;

void RemoveFile() {
    if (fd >= 0) close(fd);
    unlink(path.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* directory = std::getenv("TMPDIR");
    std::string name = std::string(directory != nullptr && *directory != '\0' ? directory : "/tmp") +
                       "/zarndsnd-fuzz-XXXXXX.wav";
    fd = mkstemps(name.data(), 4);
    zarndsnd::fuzz::Check(fd >= 0, "temporary file");
    path = name;
    std::atexit(RemoveFile);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zarndsnd;
    DSNDDEVICE device = fuzz::Device();
    fuzz::Check(ftruncate(fd, 0) == 0, "truncate");
    std::size_t written = 0;
    while (written < size) {
        const ssize_t n = pwrite(fd, data + written, size - written, static_cast<off_t>(written));
        fuzz::Check(n > 0, "write");
        written += static_cast<std::size_t>(n);
    }
    const testing::Ledger ledger;
    DSNDSOUND sound = DSoundOpen(device, path.c_str());
    if (sound != nullptr) fuzz::PlayBrieflyAndClose(sound);
    fuzz::CheckNothingHeld(ledger);
    return 0;
}
