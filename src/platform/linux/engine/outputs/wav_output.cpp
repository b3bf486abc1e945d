#include "platform/linux/engine/outputs/wav_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <vector>

#include "log/failure_log.h"

namespace zarndsnd::engine {

namespace {

constexpr std::uint32_t kWavRate = 48000;
constexpr std::uint32_t kHeaderBytes = 44;
constexpr std::uint32_t kFrameBytes = 4;
constexpr std::uint32_t kMostFramesPerWrite = 1024;
// A RIFF size is 32 bits: the data stops where the file could not say its size.
constexpr std::uint64_t kMostDataBytes = 0xFFFFFFFFull - (kHeaderBytes - 8);

void Put16(std::uint8_t* at, std::uint16_t value) {
    at[0] = static_cast<std::uint8_t>(value);
    at[1] = static_cast<std::uint8_t>(value >> 8);
}

void Put32(std::uint8_t* at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

bool WriteAll(int fd, const void* data, std::size_t size) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    while (size > 0) {
        const ssize_t written = ::write(fd, bytes, size);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

class WavOutput final : public Output {
public:
    WavOutput() : Output(kWavRate) {}
    ~WavOutput() override {
        if (fd_ < 0) return;
        WriteHeader();
        ::close(fd_);
    }

    // Everything that can fail without touching the file comes first; an
    // existing file is emptied only once the output is sure to start.
    bool Start(const std::string& path) {
        try {
            file_bytes_.resize(std::size_t{kMostFramesPerWrite} * kFrameBytes);
        } catch (...) {
            return false;
        }
        // Not blocking: a FIFO with no reader fails here instead of waiting.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0644);
        if (fd < 0) {
            log::WhySystem("the wav output cannot open its file");
            return false;
        }
        struct stat status {};
        if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
            log::Why("the wav output's file is not a regular file");
            ::close(fd);
            return false;
        }
        fd_ = fd;
        // A header in place first, then the rest cut off: of an existing
        // file only its first bytes are rewritten, which needs no new space.
        if (WriteHeader() && ::ftruncate(fd_, kHeaderBytes) == 0 && ::lseek(fd_, kHeaderBytes, SEEK_SET) == kHeaderBytes)
            return true;
        ::close(fd_);
        fd_ = -1;
        return false;
    }

    WriteResult Write(const std::int16_t* frames, std::uint32_t count, const std::atomic<bool>&) override {
        const std::size_t bytes = std::size_t{count} * kFrameBytes;
        if (count > kMostFramesPerWrite || data_bytes_ + bytes > kMostDataBytes) return WriteResult::Gone;
        for (std::size_t i = 0; i < 2 * std::size_t{count}; ++i)
            Put16(&file_bytes_[2 * i], static_cast<std::uint16_t>(frames[i]));
        if (!WriteAll(fd_, file_bytes_.data(), bytes)) return WriteResult::Gone;
        data_bytes_ += bytes;
        return WriteHeader() ? WriteResult::Written : WriteResult::Gone;
    }

    bool Recover() override { return true; }
    bool PacedByClock() const override { return true; }

    // The file's timeline stays real time: the idle time is silence in it.
    // Silence is all zero bytes, so the file is just made longer (a hole, on
    // most file systems): no cost, however long the device was idle.
    WriteResult Resume(std::uint64_t idle_frames) override {
        if (idle_frames == 0) return WriteResult::Written;
        const std::uint64_t bytes = idle_frames * kFrameBytes;
        if (data_bytes_ + bytes > kMostDataBytes) return WriteResult::Gone;
        const auto end = static_cast<off_t>(kHeaderBytes + data_bytes_ + bytes);
        if (::ftruncate(fd_, end) != 0 || ::lseek(fd_, end, SEEK_SET) != end) return WriteResult::Gone;
        data_bytes_ += bytes;
        return WriteHeader() ? WriteResult::Written : WriteResult::Gone;
    }

private:
    bool WriteHeader() {
        std::uint8_t header[kHeaderBytes];
        std::memcpy(header, "RIFF", 4);
        Put32(header + 4, static_cast<std::uint32_t>(kHeaderBytes - 8 + data_bytes_));
        std::memcpy(header + 8, "WAVEfmt ", 8);
        Put32(header + 16, 16);
        Put16(header + 20, 1);  // PCM
        Put16(header + 22, 2);
        Put32(header + 24, kWavRate);
        Put32(header + 28, kWavRate * kFrameBytes);
        Put16(header + 32, kFrameBytes);
        Put16(header + 34, 16);
        std::memcpy(header + 36, "data", 4);
        Put32(header + 40, static_cast<std::uint32_t>(data_bytes_));
        return ::pwrite(fd_, header, sizeof header, 0) == static_cast<ssize_t>(sizeof header);
    }

    int fd_ = -1;
    std::uint64_t data_bytes_ = 0;
    std::vector<std::uint8_t> file_bytes_;  // one write's samples, little-endian
};

}  // namespace

std::unique_ptr<Output> OpenWavOutput(const std::string& path) {
    std::unique_ptr<WavOutput> output(new (std::nothrow) WavOutput);
    if (output == nullptr || !output->Start(path)) return nullptr;
    return output;
}

}  // namespace zarndsnd::engine
