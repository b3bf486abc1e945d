// RIFF chunk I/O over files and memory images. On Windows it is the system's
// multimedia file I/O; elsewhere platform/linux/chunk_io.cpp provides the same
// operations with the same results.
#pragma once

#include "platform/types.h"

#if defined(_WIN32)
#include <mmsystem.h>
#else
#include <cstdio>  // SEEK_SET, SEEK_CUR, SEEK_END

using FOURCC = DWORD;
using MMRESULT = UINT;

constexpr FOURCC mmioFOURCC(char a, char b, char c, char d) {
    return static_cast<FOURCC>(static_cast<BYTE>(a)) | (static_cast<FOURCC>(static_cast<BYTE>(b)) << 8) |
           (static_cast<FOURCC>(static_cast<BYTE>(c)) << 16) |
           (static_cast<FOURCC>(static_cast<BYTE>(d)) << 24);
}

inline constexpr FOURCC FOURCC_RIFF = mmioFOURCC('R', 'I', 'F', 'F');
inline constexpr FOURCC FOURCC_LIST = mmioFOURCC('L', 'I', 'S', 'T');
// The built-in memory-file procedure: the source is the MMIOINFO's buffer.
inline constexpr FOURCC FOURCC_MEM = mmioFOURCC('M', 'E', 'M', ' ');

inline constexpr DWORD MMIO_READ = 0x00000000;
inline constexpr UINT MMIO_FINDCHUNK = 0x0010;
inline constexpr UINT MMIO_FINDRIFF = 0x0020;
inline constexpr UINT MMIO_FINDLIST = 0x0040;

inline constexpr MMRESULT MMSYSERR_NOERROR = 0;
inline constexpr MMRESULT MMSYSERR_INVALHANDLE = 5;
inline constexpr MMRESULT MMSYSERR_INVALFLAG = 10;
inline constexpr MMRESULT MMSYSERR_INVALPARAM = 11;
inline constexpr MMRESULT MMIOERR_FILENOTFOUND = 257;
inline constexpr MMRESULT MMIOERR_OUTOFMEMORY = 258;
inline constexpr MMRESULT MMIOERR_CANNOTOPEN = 259;
inline constexpr MMRESULT MMIOERR_CANNOTCLOSE = 260;
inline constexpr MMRESULT MMIOERR_CANNOTREAD = 261;
inline constexpr MMRESULT MMIOERR_CANNOTSEEK = 263;
inline constexpr MMRESULT MMIOERR_CHUNKNOTFOUND = 265;

struct HMMIO__;
using HMMIO = HMMIO__*;

// Only the fields the core fills in are used: fccIOProc, cchBuffer and
// pchBuffer; adwInfo[0] (how far a memory file may grow) stays 0.
struct MMIOINFO {
    DWORD dwFlags;
    FOURCC fccIOProc;
    void* pIOProc;
    UINT wErrorRet;
    void* htask;
    LONG cchBuffer;
    HPSTR pchBuffer;
    HPSTR pchNext;
    HPSTR pchEndRead;
    HPSTR pchEndWrite;
    LONG lBufOffset;
    LONG lDiskOffset;
    DWORD adwInfo[3];
    DWORD dwReserved1;
    DWORD dwReserved2;
    HMMIO hmmio;
};
using LPMMIOINFO = MMIOINFO*;

struct MMCKINFO {
    FOURCC ckid;
    DWORD cksize;
    FOURCC fccType;
    DWORD dwDataOffset;  // absolute position of the chunk's first data byte
    DWORD dwFlags;
};
using LPMMCKINFO = MMCKINFO*;

// Opens `path` (a regular file), or with `info` naming FOURCC_MEM the memory
// image it points to: cchBuffer bytes at pchBuffer, which must stay alive and
// unchanged until mmioClose. A null image or a negative size fails. Read-only
// opens only. Null on failure, with the reason in info->wErrorRet.
HMMIO mmioOpenA(LPSTR path, LPMMIOINFO info, DWORD flags);
// Searches from the current position for a chunk: by id (MMIO_FINDCHUNK), by
// form type inside a RIFF chunk (MMIO_FINDRIFF), or takes the next chunk (no
// flag). The search stays inside `parent` when one is given. On success the
// position is at the chunk's data (past the form type of a RIFF or LIST
// chunk). A chunk is entered whatever size its header claims; reads inside
// it still stop at the end of the source.
MMRESULT mmioDescend(HMMIO file, LPMMCKINFO chunk, const MMCKINFO* parent, UINT flags);
// Moves to the end of `chunk`, past its pad byte when its size is odd.
MMRESULT mmioAscend(HMMIO file, LPMMCKINFO chunk, UINT flags);
// Returns the bytes transferred (0 at or past the end of the source), or -1
// (also for a negative count).
LONG mmioRead(HMMIO file, HPSTR buffer, LONG count);
// Returns the new absolute position, or -1 without moving. SEEK_END counts
// from the end of the source; positions past the end are allowed.
LONG mmioSeek(HMMIO file, LONG offset, int origin);
MMRESULT mmioClose(HMMIO file, UINT flags);
#endif
