/*
 * zarndsnd — ZARN Multi Thread DirectSound Library, version 1.2.0.1.
 *
 * Plays RIFF WAVE sounds, each on a playback thread of its own, through
 * DirectSound (Windows) or the library's own engine (Linux).
 *
 * Threading rule: call these functions from one thread at a time. The
 * library's own playback threads never call back into the program.
 *
 * Results: handles or null; 1 for success and 0 for failure; getters return
 * the value or 0 (a getter's 0 cannot be told from a real 0). The reason of a
 * failure is kept inside the library as one of the DSND_* codes below; no
 * function returns it.
 *
 * This header needs no other header and compiles as C (C89 on) and as C++
 * (C++98 on).
 */
#ifndef ZARNDSND_H
#define ZARNDSND_H

/* The version of the library this header belongs to: 1.2.0.1, as in the
   DLL's version record. */
#define ZARNDSND_VERSION_MAJOR 1
#define ZARNDSND_VERSION_MINOR 2
#define ZARNDSND_VERSION_PATCH 0
#define ZARNDSND_VERSION_BUILD 1
#define ZARNDSND_VERSION_STRING "1.2.0.1"

#if defined(_WIN32) && !defined(_WIN64)
#define DSNDAPI __stdcall
#else
#define DSNDAPI
#endif

/* No exception ever leaves the library. C++ before C++11 has no noexcept.
   MSVC reports __cplusplus as 199711L unless told otherwise and names its
   dialect in _MSVC_LANG (from Visual Studio 2015 Update 3); the first
   Visual Studio 2015 has noexcept and no older dialect. clang-cl defines
   _MSC_VER too, but it also compiles C++98 (/clang:-std=c++98), and then
   leaves _MSVC_LANG out and sets __cplusplus as it is. */
#if defined(__cplusplus) && (__cplusplus >= 201103L || (defined(_MSVC_LANG) && _MSVC_LANG >= 201103L) || \
                             (defined(_MSC_VER) && _MSC_VER >= 1900 && !defined(_MSVC_LANG) && !defined(__clang__)))
#define DSND_NOEXCEPT noexcept
#else
#define DSND_NOEXCEPT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Opaque handles: the addresses of the library's own objects. A handle is
   checked by its address against the objects that stand open: a null or
   foreign value is ignored or fails. Handles carry no generation count, so
   after DSoundClose or DSoundTerminate the same address can come back as the
   handle of a new sound or device, and the old handle then names that new
   object: drop a handle once it is closed. */
typedef struct DSoundDevice_* DSNDDEVICE;
typedef struct DSoundSound_* DSNDSOUND;

/* Last-error codes kept by the registry, each device and each sound. */
#define DSND_OK 0
#define DSND_ERR_NOMEMORY (-122) /* no memory for the format or the samples */
#define DSND_ERR_NOSLOT (-123)   /* a table was full, or no memory for an object */
#define DSND_ERR_FAILED (-124)   /* a WAVE could not be read, or a buffer failed */
#define DSND_ERR_STATE (-126)    /* a sound without a buffer was played */
#define DSND_ERR_NOWINDOW (-127) /* a device was asked for with a null window */

/* Opens the sound device bound to `window` (an HWND on Windows; any non-null
   value elsewhere), or returns the one already bound to it. `device_id` points
   to a DirectSound device GUID; null means the default output. At most 32
   devices. Returns the device, or null. */
DSNDDEVICE DSNDAPI DSoundInitialize(void* window, const void* device_id) DSND_NOEXCEPT;

/* Stops and frees every sound of `device`, then the device itself. A null or
   unknown handle is ignored. */
void DSNDAPI DSoundTerminate(DSNDDEVICE device) DSND_NOEXCEPT;

/* Loads the RIFF WAVE file at `path` (8-bit system character set) whole into
   memory. At most 32 sounds per device. Returns the sound, or null. */
DSNDSOUND DSNDAPI DSoundOpen(DSNDDEVICE device, const char* path) DSND_NOEXCEPT;

/* Loads a complete RIFF WAVE image of `size` bytes from memory. The image is
   copied: the caller may free it once the call returns. Returns the sound,
   or null (also for a null image or a size of 0 or below). */
DSNDSOUND DSNDAPI DSoundOpenMem(DSNDDEVICE device, const void* image, int size) DSND_NOEXCEPT;

/* Stops the sound at once and frees it. A null or unknown handle is ignored. */
void DSNDAPI DSoundClose(DSNDSOUND sound) DSND_NOEXCEPT;

/* Plays the sound from its first sample; `loop` nonzero repeats it until it is
   stopped. Any playback of the same sound still running is ended first.
   Returns 1 if the playback started, 0 if not. */
int DSNDAPI DSoundPlay(DSNDSOUND sound, int loop) DSND_NOEXCEPT;

/* Asks the playback to end: at once for 0, or after a fade-out of `fade_ms`
   milliseconds (0 to 65535; any other value means 0). Returns the fade length
   taken, or 0 for an invalid sound. */
int DSNDAPI DSoundStop(DSNDSOUND sound, int fade_ms) DSND_NOEXCEPT;

/* 1 while the sound's playback thread is alive, else 0. */
int DSNDAPI DSoundIsPlaying(DSNDSOUND sound) DSND_NOEXCEPT;

/* Volume in hundredths of a decibel: 0 is full volume, -10000 silence. Kept
   for later playbacks. Returns 1 or 0. */
int DSNDAPI DSoundSetVolume(DSNDSOUND sound, int volume) DSND_NOEXCEPT;

/* Pan from -10000 (left only) through 0 (centre) to 10000 (right only).
   Returns 1 or 0. */
int DSNDAPI DSoundSetPan(DSNDSOUND sound, int pan) DSND_NOEXCEPT;

/* Playback rate in samples per second (100 to 200000), or 0 for the file's
   own rate. Returns 1 or 0. */
int DSNDAPI DSoundSetFrequency(DSNDSOUND sound, unsigned int frequency) DSND_NOEXCEPT;

/* The buffer's current volume (hundredths of a decibel; during a fade the
   faded value), or 0. */
int DSNDAPI DSoundGetVolume(DSNDSOUND sound) DSND_NOEXCEPT;

/* The buffer's current pan, or 0. */
int DSNDAPI DSoundGetPan(DSNDSOUND sound) DSND_NOEXCEPT;

/* The buffer's current rate in samples per second, or 0. */
unsigned int DSNDAPI DSoundGetFrequency(DSNDSOUND sound) DSND_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif /* ZARNDSND_H */
