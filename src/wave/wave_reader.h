// Finds the format and the sample data of a RIFF WAVE source, a file or a
// memory image, and reads the data. The sound loader uses one reader per
// load, on the caller's thread: open, copy the format, read all data, close.
#pragma once

#include <cstdint>

#include "platform/audio.h"
#include "platform/chunk_io.h"
#include "platform/types.h"

namespace zarndsnd {

class WaveReader {
public:
    // Starts closed, exactly as Close leaves it.
    WaveReader() = default;
    WaveReader(const WaveReader&) = delete;
    WaveReader& operator=(const WaveReader&) = delete;
    ~WaveReader() { Close(); }

    // A reader is opened at most once in its life; each open returns 1, or 0
    // with the reader closed.
    // A null or empty path fails without touching the file system.
    int OpenFile(LPCSTR path);
    // Reads the image in place; it must stay alive and unchanged until Close.
    // `image` and `size` go to the memory file as they are.
    // A null image or a size of 0 or below fails without opening anything.
    int OpenMemory(LPCVOID image, LONG size);
    int Open(LPSTR path, LPMMIOINFO info);

    // Copies the 18-byte WAVEFORMATEX (never the extension bytes) and clears
    // the rest of `out`. 0 when closed or when `out_size` is below 18.
    int GetFormat(void* out, DWORD out_size) const;
    // The bytes `format` holds: 18 and the extension its cbSize declares
    // (read, or zero where the source ran short); 0 when closed.
    DWORD FormatSize() const { return format != nullptr ? sizeof(WAVEFORMATEX) + format->cbSize : 0; }
    // Reads on from the current position, never past the end of the data. A
    // read at the end transfers nothing and rewinds to the first data byte.
    // The bytes read, or -1.
    LONG Read(void* buffer, LONG count);
    // Origin 0 from the data start, 1 from the current position, 2 back from
    // the data end. The position relative to the data start, or -1 when it
    // lies outside the data (the move is not undone).
    LONG Seek(LONG offset, int origin);
    // 1, or 0 when closing the file reported an error. Safe to repeat.
    int Close();

    // 0 while a source is open and its data located; -1 when closed.
    std::int32_t state = -1;
    // Position of the first data byte within the source; -1 when closed.
    std::int32_t data_offset = -1;
    std::uint32_t data_size = 0;
    // WAVEFORMATEX and `cbSize` extension bytes, in fixed global memory.
    WAVEFORMATEX* format = nullptr;
    HMMIO file = nullptr;

private:
    // Open's steps; on false the caller closes what they left behind.
    bool Locate(LPSTR path, LPMMIOINFO info);
};

}  // namespace zarndsnd
