#include "wave/wave_reader.h"

#include <cstring>

#include "log/failure_log.h"
#include "platform/memory.h"

namespace zarndsnd {

namespace {

constexpr DWORD kFormatFieldBytes = 16;  // WAVEFORMATEX up to, not including, cbSize
constexpr DWORD kFormatRecordBytes = sizeof(WAVEFORMATEX);

}  // namespace

int WaveReader::OpenFile(LPCSTR path) {
    if (path == nullptr || *path == '\0') {
        log::Why(path == nullptr ? "no path was given" : "the path is empty");
        return 0;
    }
    return Open(const_cast<LPSTR>(path), nullptr);
}

int WaveReader::OpenMemory(LPCVOID image, LONG size) {
    // The system's memory files on Windows (Wine's at least) take a negative
    // size and then read past the image, and make a buffer of their own for a
    // null one.
    if (image == nullptr || size <= 0) {
        if (image == nullptr)
            log::Why("no image was given");
        else
            log::Why("an image of %ld bytes holds nothing", static_cast<long>(size));
        return 0;
    }
    MMIOINFO info{};
    info.fccIOProc = FOURCC_MEM;
    // The memory file is opened for reading only; nothing writes through this.
    info.pchBuffer = static_cast<HPSTR>(const_cast<void*>(image));
    info.cchBuffer = size;
    return Open(nullptr, &info);
}

int WaveReader::Open(LPSTR path, LPMMIOINFO info) {
    if (Locate(path, info)) return 1;
    Close();
    return 0;
}

bool WaveReader::Locate(LPSTR path, LPMMIOINFO info) {
    file = mmioOpenA(path, info, MMIO_READ);
    if (file == nullptr) {
        if (path != nullptr)
            log::WhyCannotOpen(path);
        else
            log::WhySystem("cannot open the image");
        return false;
    }

    MMCKINFO riff{};
    riff.fccType = mmioFOURCC('W', 'A', 'V', 'E');
    if (mmioDescend(file, &riff, nullptr, MMIO_FINDRIFF) != MMSYSERR_NOERROR) {
        log::Why("not a WAVE %s: no RIFF chunk of form type WAVE", path != nullptr ? "file" : "image");
        return false;
    }

    MMCKINFO chunk{};
    chunk.ckid = mmioFOURCC('f', 'm', 't', ' ');
    if (mmioDescend(file, &chunk, &riff, MMIO_FINDCHUNK) != MMSYSERR_NOERROR) {
        log::Why("no fmt chunk in the RIFF chunk");
        return false;
    }
    if (chunk.cksize < kFormatFieldBytes) {
        log::Why("the fmt chunk holds %u bytes, fewer than %u", static_cast<unsigned>(chunk.cksize),
                 static_cast<unsigned>(kFormatFieldBytes));
        return false;
    }

    // Neither read is bounded by the chunk's size: a non-PCM chunk of 16
    // bytes takes its extension size from whatever follows it.
    char fields[kFormatFieldBytes];
    if (mmioRead(file, fields, kFormatFieldBytes) != static_cast<LONG>(kFormatFieldBytes)) {
        log::Why("the fmt chunk is cut short");
        return false;
    }
    WORD tag;
    std::memcpy(&tag, fields, sizeof tag);
    WORD extension_size = 0;
    if (tag != WAVE_FORMAT_PCM &&
        mmioRead(file, reinterpret_cast<HPSTR>(&extension_size), sizeof extension_size) !=
            static_cast<LONG>(sizeof extension_size)) {
        log::Why("the fmt chunk is cut short before its extension size");
        return false;
    }

    const SIZE_T record_bytes = kFormatRecordBytes + extension_size;
    format = static_cast<WAVEFORMATEX*>(GlobalAlloc(GMEM_FIXED, record_bytes));
    if (format == nullptr) {
        log::Why("no memory for a format record of %u bytes", static_cast<unsigned>(record_bytes));
        return false;
    }
    std::memcpy(format, fields, kFormatFieldBytes);
    format->cbSize = extension_size;
    if (extension_size != 0) {
        // A short read leaves the rest of the extension zero, not stale.
        HPSTR extension = reinterpret_cast<HPSTR>(format) + kFormatRecordBytes;
        std::memset(extension, 0, extension_size);
        mmioRead(file, extension, extension_size);
    }

    // Whatever the reads consumed, this puts the position at the chunk's end.
    mmioAscend(file, &chunk, 0);

    MMCKINFO data{};
    data.ckid = mmioFOURCC('d', 'a', 't', 'a');
    if (mmioDescend(file, &data, &riff, MMIO_FINDCHUNK) != MMSYSERR_NOERROR) {
        log::Why("no data chunk after the fmt chunk");
        return false;
    }
    data_size = data.cksize;
    if (data_size == 0) {
        log::Why("the data chunk is empty");
        return false;
    }
    data_offset = mmioSeek(file, 0, SEEK_CUR);
    if (data_offset == -1) {
        log::Why("the data chunk's position cannot be told");
        return false;
    }
    state = 0;
    return true;
}

int WaveReader::GetFormat(void* out, DWORD out_size) const {
    if (format == nullptr || out_size < kFormatRecordBytes) return 0;
    std::memcpy(out, format, kFormatRecordBytes);
    std::memset(static_cast<BYTE*>(out) + kFormatRecordBytes, 0, out_size - kFormatRecordBytes);
    return 1;
}

LONG WaveReader::Read(void* buffer, LONG count) {
    if (file == nullptr || data_offset == -1 || state == -1) return -1;
    const LONG position = mmioSeek(file, 0, SEEK_CUR);
    // The end is a 32-bit sum: a data chunk claiming more than a LONG can
    // reach wraps it, and such a reader then only reports failures.
    const LONG end = static_cast<LONG>(static_cast<DWORD>(data_offset) + data_size);
    if (position >= end) Seek(0, 0);
    // Worked out in 64 bits so that no count, however large or negative, can
    // overflow into a request longer than the caller asked for.
    const std::int64_t left = static_cast<std::int64_t>(end) - position;
    std::int64_t bytes = count < left ? count : left;
    // Never handed to mmioRead: the system's memory files on Windows (Wine's
    // at least) copy with a negative count as if it were a huge one.
    if (bytes < 0) return -1;
    return mmioRead(file, static_cast<HPSTR>(buffer), static_cast<LONG>(bytes));
}

LONG WaveReader::Seek(LONG offset, int origin) {
    if (file == nullptr) return -1;
    const std::int64_t start = data_offset;
    const std::int64_t end = start + data_size;
    LONG reached;
    if (origin == 1) {
        reached = mmioSeek(file, offset, SEEK_CUR);
    } else if (origin == 0 || origin == 2) {
        const std::int64_t target = origin == 0 ? start + offset : end - offset;
        reached = target >= 0 && target <= INT32_MAX
                      ? mmioSeek(file, static_cast<LONG>(target), SEEK_SET)
                      : -1;
    } else {
        return -1;
    }
    if (reached < start || reached > end) return -1;
    return static_cast<LONG>(reached - start);
}

int WaveReader::Close() {
    if (format != nullptr) {
        GlobalFree(format);
        format = nullptr;
    }
    data_size = 0;
    data_offset = -1;
    state = -1;
    int result = 1;
    if (file != nullptr) {
        if (mmioClose(file, 0) != MMSYSERR_NOERROR) result = 0;
        file = nullptr;
    }
    return result;
}

}  // namespace zarndsnd
