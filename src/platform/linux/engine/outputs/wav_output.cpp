#include "platform/linux/engine/outputs/wav_output.h"

#include "platform/linux/engine/limiter.h"
#include "platform/linux/engine/sample_encoding.h"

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
constexpr std::uint32_t kMostFramesPerWrite = 1024;
constexpr std::uint16_t kPcmTag = 1;
constexpr std::uint16_t kFloatTag = 3;

// The two layouts: 16-bit PCM in the plain 44-byte header; float with the
// 18-byte format record and the "fact" chunk a non-PCM WAVE file carries.
struct Layout {
    std::uint16_t tag;
    std::uint32_t sample_bytes;
    std::uint32_t header_bytes;
    std::uint32_t frame_bytes() const { return 2 * sample_bytes; }
    // A RIFF size is 32 bits: the data stops where the file could not say its size.
    std::uint64_t most_data_bytes() const { return 0xFFFFFFFFull - (header_bytes - 8); }
};
constexpr Layout kPcm16{kPcmTag, 2, 44};
constexpr Layout kFloat32{kFloatTag, 4, 58};
constexpr std::uint32_t kMostHeaderBytes = 58;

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
    explicit WavOutput(const Layout& layout) : Output(kWavRate), layout_(layout) {}
    ~WavOutput() override {
        if (fd_ < 0) return;
        WriteHeader();
        ::close(fd_);
    }

    // Everything that can fail without touching the file comes first; an
    // existing file is emptied only once the output is sure to start.
    bool Start(const std::string& path) {
        try {
            file_bytes_.resize(std::size_t{kMostFramesPerWrite} * layout_.frame_bytes());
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
        const off_t header = layout_.header_bytes;
        if (WriteHeader() && ::ftruncate(fd_, header) == 0 && ::lseek(fd_, header, SEEK_SET) == header) return true;
        ::close(fd_);
        fd_ = -1;
        return false;
    }

    WriteResult Write(const float* frames, std::uint32_t count, const std::atomic<bool>&) override {
        const std::size_t bytes = std::size_t{count} * layout_.frame_bytes();
        if (count > kMostFramesPerWrite || data_bytes_ + bytes > layout_.most_data_bytes()) return WriteResult::Gone;
        const std::size_t samples = 2 * std::size_t{count};
        if (layout_.tag == kFloatTag) {
            EncodeFloatLE(frames, file_bytes_.data(), samples);
        } else {
            float limited[2 * kMostFramesPerWrite];
            std::int16_t pcm[2 * kMostFramesPerWrite];
            EncodeLimited(limiter_, frames, count, pcm, limited);
            for (std::size_t i = 0; i < samples; ++i) Put16(&file_bytes_[2 * i], static_cast<std::uint16_t>(pcm[i]));
        }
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
        const std::uint64_t bytes = idle_frames * layout_.frame_bytes();
        if (data_bytes_ + bytes > layout_.most_data_bytes()) return WriteResult::Gone;
        const auto end = static_cast<off_t>(layout_.header_bytes + data_bytes_ + bytes);
        if (::ftruncate(fd_, end) != 0 || ::lseek(fd_, end, SEEK_SET) != end) return WriteResult::Gone;
        data_bytes_ += bytes;
        return WriteHeader() ? WriteResult::Written : WriteResult::Gone;
    }

private:
    bool WriteHeader() {
        std::uint8_t header[kMostHeaderBytes];
        const std::uint32_t format_bytes = layout_.tag == kPcmTag ? 16 : 18;
        std::memcpy(header, "RIFF", 4);
        Put32(header + 4, static_cast<std::uint32_t>(layout_.header_bytes - 8 + data_bytes_));
        std::memcpy(header + 8, "WAVEfmt ", 8);
        Put32(header + 16, format_bytes);
        Put16(header + 20, layout_.tag);
        Put16(header + 22, 2);
        Put32(header + 24, kWavRate);
        Put32(header + 28, kWavRate * layout_.frame_bytes());
        Put16(header + 32, static_cast<std::uint16_t>(layout_.frame_bytes()));
        Put16(header + 34, static_cast<std::uint16_t>(8 * layout_.sample_bytes));
        std::uint8_t* at = header + 20 + format_bytes;
        if (layout_.tag != kPcmTag) {
            Put16(header + 36, 0);  // no extension
            std::memcpy(at, "fact", 4);
            Put32(at + 4, 4);
            Put32(at + 8, static_cast<std::uint32_t>(data_bytes_ / layout_.frame_bytes()));
            at += 12;
        }
        std::memcpy(at, "data", 4);
        Put32(at + 4, static_cast<std::uint32_t>(data_bytes_));
        const auto size = static_cast<ssize_t>(layout_.header_bytes);
        return ::pwrite(fd_, header, layout_.header_bytes, 0) == size;
    }

    const Layout layout_;
    int fd_ = -1;
    std::uint64_t data_bytes_ = 0;
    std::vector<std::uint8_t> file_bytes_;  // one write's samples, little-endian
    Limiter limiter_{kWavRate};  // 16-bit files only: a float file takes the mix as it stands
};

}  // namespace

namespace {

std::unique_ptr<Output> Open(const Layout& layout, const std::string& path) {
    std::unique_ptr<WavOutput> output(new (std::nothrow) WavOutput(layout));
    if (output == nullptr || !output->Start(path)) return nullptr;
    return output;
}

}  // namespace

std::unique_ptr<Output> OpenWavOutput(const std::string& path) { return Open(kPcm16, path); }

std::unique_ptr<Output> OpenWavFloatOutput(const std::string& path) { return Open(kFloat32, path); }

}  // namespace zarndsnd::engine
