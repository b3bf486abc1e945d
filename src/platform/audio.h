// The DirectSound operations the core calls. On Windows they are the system's
// DirectSound; elsewhere the library's own engine (platform/linux/engine)
// provides the same interfaces with the same 0-means-success statuses.
#pragma once

#include "platform/types.h"

#if defined(_WIN32)
// Version 3 keeps DSBUFFERDESC at the description the core fills in: four
// DWORDs and the format's address, without the 3D algorithm GUID of later
// versions (20 bytes on 32-bit Windows, 24 on 64-bit).
#ifndef DIRECTSOUND_VERSION
#define DIRECTSOUND_VERSION 0x0300
#endif
#include <cstddef>
#include <mmsystem.h>
#include <mmreg.h>
#include <dsound.h>
static_assert(offsetof(DSBUFFERDESC, lpwfxFormat) == 16 &&
                  sizeof(DSBUFFERDESC) == offsetof(DSBUFFERDESC, lpwfxFormat) + sizeof(LPWAVEFORMATEX),
              "dsound.h was included before platform/audio.h, for a later version");
static_assert(sizeof(WAVEFORMATEX) == 18);
#else

#define WAVE_FORMAT_PCM 1
#define WAVE_FORMAT_IEEE_FLOAT 3

#pragma pack(push, 1)
struct WAVEFORMATEX {
    WORD wFormatTag;
    WORD nChannels;
    DWORD nSamplesPerSec;
    DWORD nAvgBytesPerSec;
    WORD nBlockAlign;
    WORD wBitsPerSample;
    WORD cbSize;
};
#pragma pack(pop)
static_assert(sizeof(WAVEFORMATEX) == 18);
using LPWAVEFORMATEX = WAVEFORMATEX*;

struct DSBUFFERDESC {
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwBufferBytes;
    DWORD dwReserved;
    LPWAVEFORMATEX lpwfxFormat;
};
using LPCDSBUFFERDESC = const DSBUFFERDESC*;

inline constexpr HRESULT DS_OK = 0;
inline constexpr HRESULT DSERR_BUFFERLOST = static_cast<HRESULT>(0x88780096u);
inline constexpr HRESULT DSERR_INVALIDPARAM = static_cast<HRESULT>(0x80070057u);
inline constexpr HRESULT DSERR_INVALIDCALL = static_cast<HRESULT>(0x88780032u);
inline constexpr HRESULT DSERR_GENERIC = static_cast<HRESULT>(0x80004005u);
inline constexpr HRESULT DSERR_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
inline constexpr HRESULT DSERR_NODRIVER = static_cast<HRESULT>(0x88780078u);
inline constexpr HRESULT DSERR_BADFORMAT = static_cast<HRESULT>(0x88780064u);
inline constexpr HRESULT DSERR_CONTROLUNAVAIL = static_cast<HRESULT>(0x8878001Eu);
inline constexpr HRESULT DSERR_NOAGGREGATION = static_cast<HRESULT>(0x80040110u);

inline constexpr DWORD DSSCL_NORMAL = 1;

inline constexpr DWORD DSBCAPS_PRIMARYBUFFER = 0x1;
inline constexpr DWORD DSBCAPS_CTRLFREQUENCY = 0x20;
inline constexpr DWORD DSBCAPS_CTRLPAN = 0x40;
inline constexpr DWORD DSBCAPS_CTRLVOLUME = 0x80;

inline constexpr DWORD DSBPLAY_LOOPING = 0x1;
inline constexpr DWORD DSBSTATUS_PLAYING = 0x1;
inline constexpr DWORD DSBSTATUS_BUFFERLOST = 0x2;
inline constexpr DWORD DSBSTATUS_LOOPING = 0x4;

inline constexpr DWORD DSBLOCK_FROMWRITECURSOR = 0x1;
inline constexpr DWORD DSBLOCK_ENTIREBUFFER = 0x2;

inline constexpr DWORD DSBSIZE_MIN = 4;
inline constexpr DWORD DSBSIZE_MAX = 0x0FFFFFFF;

inline constexpr LONG DSBVOLUME_MIN = -10000;
inline constexpr LONG DSBVOLUME_MAX = 0;
inline constexpr LONG DSBPAN_LEFT = -10000;
inline constexpr LONG DSBPAN_RIGHT = 10000;
inline constexpr DWORD DSBFREQUENCY_MIN = 100;
inline constexpr DWORD DSBFREQUENCY_MAX = 200000;
inline constexpr DWORD DSBFREQUENCY_ORIGINAL = 0;

// Released through Release() only; never deleted by its users.
struct IDirectSoundBuffer {
    virtual ULONG Release() = 0;
    virtual HRESULT GetCurrentPosition(LPDWORD play_cursor, LPDWORD write_cursor) = 0;
    virtual HRESULT GetFrequency(LPDWORD frequency) = 0;
    virtual HRESULT GetPan(LPLONG pan) = 0;
    virtual HRESULT GetStatus(LPDWORD status) = 0;
    virtual HRESULT GetVolume(LPLONG volume) = 0;
    virtual HRESULT Lock(DWORD offset, DWORD bytes, LPVOID* ptr1, LPDWORD bytes1, LPVOID* ptr2,
                         LPDWORD bytes2, DWORD flags) = 0;
    virtual HRESULT Play(DWORD reserved, DWORD priority, DWORD flags) = 0;
    virtual HRESULT SetCurrentPosition(DWORD position) = 0;
    virtual HRESULT SetFrequency(DWORD frequency) = 0;
    virtual HRESULT SetPan(LONG pan) = 0;
    virtual HRESULT SetVolume(LONG volume) = 0;
    virtual HRESULT Stop() = 0;
    virtual HRESULT Unlock(LPVOID ptr1, DWORD bytes1, LPVOID ptr2, DWORD bytes2) = 0;
    virtual HRESULT Restore() = 0;
    // What DirectSound's stop notification gives: `event` (or none, for
    // null) is set whenever the buffer stops playing by itself (a one-shot
    // that reached its end, a buffer lost); not for a Stop asked for. A
    // buffer that cannot tell refuses, and its user looks instead.
    virtual HRESULT SetStopEvent(HANDLE /*event*/) { return DSERR_CONTROLUNAVAIL; }

protected:
    ~IDirectSoundBuffer() = default;
};
using LPDIRECTSOUNDBUFFER = IDirectSoundBuffer*;

struct IDirectSound {
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;
    virtual HRESULT CreateSoundBuffer(LPCDSBUFFERDESC description, LPDIRECTSOUNDBUFFER* buffer,
                                      LPUNKNOWN outer) = 0;
    virtual HRESULT SetCooperativeLevel(HWND window, DWORD level) = 0;

protected:
    ~IDirectSound() = default;
};
using LPDIRECTSOUND = IDirectSound*;

// Creates a device object for the output `device` names; null is the default
// output (ZARNDSND_OUTPUT chooses it). `*result` stays null on failure.
HRESULT DirectSoundCreate(LPCGUID device, LPDIRECTSOUND* result, LPUNKNOWN outer);
#endif

namespace zarndsnd::platform {
// The size the core writes into DSBUFFERDESC::dwSize: DirectSound 3's
// description, which DirectSound takes at the system's own size of it (20
// bytes on 32-bit Windows, 24 on 64-bit); the library's own engine takes 20
// on every platform.
#if defined(_WIN32)
inline constexpr DWORD kBufferDescriptionSize = sizeof(DSBUFFERDESC);
#else
inline constexpr DWORD kBufferDescriptionSize = 20;
#endif

// Asks `buffer` to set `event` when it stops playing (null: no longer), so
// that whoever sleeps on the event learns of the stop without looking. DS_OK
// if the buffer offers it. On Windows the buffer must have been made with
// kStopNoticeFlag and be stopped; its notice comes for every stop, asked for
// or not.
#if defined(_WIN32)
inline constexpr DWORD kStopNoticeFlag = DSBCAPS_CTRLPOSITIONNOTIFY;
// Whether a creation that asked for kStopNoticeFlag may have been refused for
// it, rather than for its memory or its format: worth one more try without.
inline bool MayRefuseStopNotice(HRESULT status) {
    return status == DSERR_CONTROLUNAVAIL || status == DSERR_INVALIDPARAM || status == DSERR_UNSUPPORTED;
}
inline HRESULT NotifyStop(LPDIRECTSOUNDBUFFER buffer, HANDLE event) {
    // IID_IDirectSoundNotify, spelled out so that no GUID library is linked.
    static const GUID kNotifyInterface = {0xb0210783, 0x89cd, 0x11d0, {0xaf, 0x08, 0x00, 0xa0, 0xc9, 0x25, 0xcd, 0x16}};
    LPDIRECTSOUNDNOTIFY notify = nullptr;
    HRESULT status = buffer->QueryInterface(kNotifyInterface, reinterpret_cast<void**>(&notify));
    if (status != DS_OK || notify == nullptr) return status != DS_OK ? status : DSERR_GENERIC;
    DSBPOSITIONNOTIFY stop{static_cast<DWORD>(DSBPN_OFFSETSTOP), event};
    status = notify->SetNotificationPositions(event != nullptr ? 1 : 0, event != nullptr ? &stop : nullptr);
    notify->Release();
    return status;
}
#else
// The library's own buffers tell a stop with the controls they always have.
inline constexpr DWORD kStopNoticeFlag = 0;
inline bool MayRefuseStopNotice(HRESULT) { return false; }
inline HRESULT NotifyStop(LPDIRECTSOUNDBUFFER buffer, HANDLE event) { return buffer->SetStopEvent(event); }
#endif
}  // namespace zarndsnd::platform
