#include "wave/fact_chunk.h"

namespace zarndsnd {

DWORD ReadFactFrames(HMMIO file) {
    if (file == nullptr || mmioSeek(file, 0, SEEK_SET) != 0) return 0;
    MMCKINFO riff{};
    riff.fccType = mmioFOURCC('W', 'A', 'V', 'E');
    if (mmioDescend(file, &riff, nullptr, MMIO_FINDRIFF) != MMSYSERR_NOERROR) return 0;
    MMCKINFO fact{};
    fact.ckid = mmioFOURCC('f', 'a', 'c', 't');
    if (mmioDescend(file, &fact, &riff, MMIO_FINDCHUNK) != MMSYSERR_NOERROR || fact.cksize < 4) return 0;
    BYTE count[4];
    if (mmioRead(file, reinterpret_cast<HPSTR>(count), sizeof count) != static_cast<LONG>(sizeof count)) return 0;
    return static_cast<DWORD>(count[0]) | (static_cast<DWORD>(count[1]) << 8) | (static_cast<DWORD>(count[2]) << 16) |
           (static_cast<DWORD>(count[3]) << 24);
}

}  // namespace zarndsnd
