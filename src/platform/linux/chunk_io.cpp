// RIFF chunk I/O on Linux, over a regular file or a memory image.
//
// Positions are kept in 64 bits. A chunk header may claim any size, so an
// ascent or a skip can move the position past the end of the source, even
// past what a LONG holds; reads there transfer nothing and a search there
// finds nothing, so a lying header can never make a read leave the source.
// Only mmioSeek, whose result is a LONG, refuses targets it cannot report.
#include "platform/chunk_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include "platform/linux/seams.h"

namespace seams = zarndsnd::platform::seams;

namespace {

constexpr std::int64_t kLongMax = std::numeric_limits<LONG>::max();

// Small reads (chunk headers, format fields) come from this buffer, so that
// a search over many chunks costs no system call per chunk. Reads at least
// this large go straight into the caller's memory.
constexpr std::int64_t kFileBufferBytes = 16 * 1024;

// Open flags that ask for more than reading.
constexpr DWORD kAccessMask = 0x00000003;  // MMIO_WRITE, MMIO_READWRITE
constexpr DWORD kUnsupportedOpens = 0x00001000 | 0x00000100 | 0x00000200 | 0x00004000 |
                                    0x00020000;  // CREATE, PARSE, DELETE, EXIST, GETTEMP

constexpr DWORD ReadLittleEndian32(const unsigned char* bytes) {
    return static_cast<DWORD>(bytes[0]) | (static_cast<DWORD>(bytes[1]) << 8) |
           (static_cast<DWORD>(bytes[2]) << 16) | (static_cast<DWORD>(bytes[3]) << 24);
}

}  // namespace

struct HMMIO__ {
    // Exactly one source: a file descriptor, or a memory image.
    int fd = -1;
    const char* image = nullptr;
    std::int64_t size = 0;      // bytes the source holds (a file's is capped at the LONG range)
    std::int64_t position = 0;  // may lie past `size`

    // File sources only: bytes [buffered_start, buffered_start + buffered_length)
    // of the file.
    std::unique_ptr<char[]> buffer;
    std::int64_t buffered_start = 0;
    std::int64_t buffered_length = 0;

    // Copies up to `count` bytes at the position; never past `size`. The
    // bytes transferred, or -1 when the file could not be read at all.
    std::int64_t Read(char* out, std::int64_t count);

private:
    std::int64_t ReadFile(char* out, std::int64_t count);
    // pread that retries interruptions; the bytes read, 0 at the end, -1.
    std::int64_t ReadAt(char* out, std::int64_t count, std::int64_t offset) const;
};

std::int64_t HMMIO__::Read(char* out, std::int64_t count) {
    if (position >= size || count <= 0) return 0;
    const std::int64_t wanted = std::min(count, size - position);
    if (image != nullptr) {
        std::memcpy(out, image + position, static_cast<std::size_t>(wanted));
        position += wanted;
        return wanted;
    }
    return ReadFile(out, wanted);
}

std::int64_t HMMIO__::ReadFile(char* out, std::int64_t wanted) {
    std::int64_t done = 0;
    while (done < wanted) {
        const std::int64_t left = wanted - done;
        std::int64_t got;
        if (position >= buffered_start && position < buffered_start + buffered_length) {
            got = std::min(left, buffered_start + buffered_length - position);
            std::memcpy(out + done, buffer.get() + (position - buffered_start),
                        static_cast<std::size_t>(got));
        } else if (left >= kFileBufferBytes) {
            got = ReadAt(out + done, left, position);
        } else {
            const std::int64_t filled =
                ReadAt(buffer.get(), std::min(kFileBufferBytes, size - position), position);
            if (filled > 0) {
                buffered_start = position;
                buffered_length = filled;
                continue;
            }
            buffered_length = 0;
            got = filled;
        }
        if (got < 0) return done > 0 ? done : -1;
        if (got == 0) break;  // the file shrank since it was opened
        position += got;
        done += got;
    }
    return done;
}

std::int64_t HMMIO__::ReadAt(char* out, std::int64_t count, std::int64_t offset) const {
    for (;;) {
        const ssize_t got = pread(fd, out, static_cast<std::size_t>(count), static_cast<off_t>(offset));
        if (got >= 0) return got;
        if (errno != EINTR) return -1;
    }
}

namespace {

HMMIO OpenFile(const char* path, MMRESULT* error) {
    if (path == nullptr || *path == '\0') {
        *error = MMIOERR_FILENOTFOUND;
        return nullptr;
    }
    // Non-blocking, so that naming a FIFO cannot hang the open; such a
    // source is refused just below.
    const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        *error = errno == ENOENT ? MMIOERR_FILENOTFOUND : MMIOERR_CANNOTOPEN;
        return nullptr;
    }
    struct stat status {};
    const bool stated = fstat(fd, &status) == 0;
    if (!stated || !S_ISREG(status.st_mode)) {
        // errno says why, as after a failed open: fstat's reason, or that
        // this is a directory or a file that cannot be read as a whole.
        const int reason = !stated ? errno : S_ISDIR(status.st_mode) ? EISDIR : ESPIPE;
        close(fd);
        errno = reason;
        *error = MMIOERR_CANNOTOPEN;
        return nullptr;
    }
    HMMIO file = new (std::nothrow) HMMIO__;
    if (file != nullptr) file->buffer.reset(new (std::nothrow) char[kFileBufferBytes]);
    if (file == nullptr || file->buffer == nullptr) {
        delete file;
        close(fd);
        errno = ENOMEM;
        *error = MMIOERR_OUTOFMEMORY;
        return nullptr;
    }
    file->fd = fd;
    file->size = std::min<std::int64_t>(status.st_size, kLongMax);
    return file;
}

HMMIO OpenMemory(const MMIOINFO& info, MMRESULT* error) {
    if (info.pchBuffer == nullptr || info.cchBuffer < 0) {
        *error = MMSYSERR_INVALPARAM;
        return nullptr;
    }
    HMMIO file = new (std::nothrow) HMMIO__;
    if (file == nullptr) {
        *error = MMIOERR_OUTOFMEMORY;
        return nullptr;
    }
    file->image = info.pchBuffer;
    file->size = info.cchBuffer;
    return file;
}

}  // namespace

HMMIO mmioOpenA(LPSTR path, LPMMIOINFO info, DWORD flags) {
    MMRESULT error = MMSYSERR_NOERROR;
    HMMIO file = nullptr;
    if ((flags & kAccessMask) != 0 || (flags & kUnsupportedOpens) != 0) {
        error = MMSYSERR_INVALFLAG;
    } else if (info != nullptr && info->fccIOProc == FOURCC_MEM) {
        file = OpenMemory(*info, &error);
    } else if (info != nullptr && (info->fccIOProc != 0 || info->pIOProc != nullptr)) {
        error = MMSYSERR_INVALPARAM;  // no other I/O procedures exist here
    } else {
        file = OpenFile(path, &error);
    }
    if (info != nullptr) info->wErrorRet = error;
    if (file != nullptr) seams::CountFileOpened();
    return file;
}

MMRESULT mmioDescend(HMMIO file, LPMMCKINFO chunk, const MMCKINFO* parent, UINT flags) {
    if (file == nullptr) return MMSYSERR_INVALHANDLE;
    if (chunk == nullptr) return MMSYSERR_INVALPARAM;
    const FOURCC wanted_id = chunk->ckid;
    const FOURCC wanted_type = chunk->fccType;
    const std::int64_t limit =
        parent != nullptr ? static_cast<std::int64_t>(parent->dwDataOffset) + parent->cksize
                          : std::numeric_limits<std::int64_t>::max();
    for (;;) {
        const std::int64_t start = file->position;
        unsigned char header[8];
        if (start + 8 > limit ||
            file->Read(reinterpret_cast<char*>(header), sizeof header) != sizeof header) {
            return MMIOERR_CHUNKNOTFOUND;
        }
        const FOURCC id = ReadLittleEndian32(header);
        const DWORD size = ReadLittleEndian32(header + 4);
        const std::int64_t data = start + 8;
        const bool has_type = id == FOURCC_RIFF || id == FOURCC_LIST;
        FOURCC type = 0;
        if (has_type) {
            unsigned char type_bytes[4];
            if (data + 4 > limit ||
                file->Read(reinterpret_cast<char*>(type_bytes), sizeof type_bytes) != sizeof type_bytes) {
                return MMIOERR_CHUNKNOTFOUND;
            }
            type = ReadLittleEndian32(type_bytes);
        }
        bool found;
        if ((flags & MMIO_FINDCHUNK) != 0) {
            found = id == wanted_id;
        } else if ((flags & MMIO_FINDRIFF) != 0) {
            found = id == FOURCC_RIFF && type == wanted_type;
        } else if ((flags & MMIO_FINDLIST) != 0) {
            found = id == FOURCC_LIST && type == wanted_type;
        } else {
            found = true;
        }
        if (found) {
            chunk->ckid = id;
            chunk->cksize = size;
            chunk->fccType = type;
            // For RIFF and LIST this is the form type's offset, counted in the size.
            chunk->dwDataOffset = static_cast<DWORD>(data);
            chunk->dwFlags = 0;
            return MMSYSERR_NOERROR;
        }
        file->position = data + size + (size & 1);
    }
}

MMRESULT mmioAscend(HMMIO file, LPMMCKINFO chunk, UINT /*flags*/) {
    if (file == nullptr) return MMSYSERR_INVALHANDLE;
    if (chunk == nullptr) return MMSYSERR_INVALPARAM;
    file->position = static_cast<std::int64_t>(chunk->dwDataOffset) + chunk->cksize + (chunk->cksize & 1);
    return MMSYSERR_NOERROR;
}

LONG mmioRead(HMMIO file, HPSTR buffer, LONG count) {
    if (file == nullptr || count < 0 || (buffer == nullptr && count > 0)) return -1;
    return static_cast<LONG>(file->Read(buffer, count));
}

LONG mmioSeek(HMMIO file, LONG offset, int origin) {
    if (file == nullptr) return -1;
    std::int64_t base;
    switch (origin) {
        case SEEK_SET: base = 0; break;
        case SEEK_CUR: base = file->position; break;
        case SEEK_END: base = file->size; break;
        default: return -1;
    }
    const std::int64_t target = base + offset;
    if (target < 0 || target > kLongMax) return -1;
    file->position = target;
    return static_cast<LONG>(target);
}

MMRESULT mmioClose(HMMIO file, UINT /*flags*/) {
    if (file == nullptr) return MMSYSERR_INVALHANDLE;
    seams::CountFileClosed();
    MMRESULT result = MMSYSERR_NOERROR;
    if (file->fd >= 0 && close(file->fd) != 0) result = MMIOERR_CANNOTCLOSE;
    delete file;
    return result;
}
