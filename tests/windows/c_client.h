/* What the C programs here share: zarndsnd.dll loaded at run time with each
   of its 14 functions taken by its plain name, a window of the program's
   own, and WAVE data made in memory. Failures are printed and counted in
   `client_failures`. */
#ifndef ZARNDSND_TESTS_WINDOWS_C_CLIENT_H
#define ZARNDSND_TESTS_WINDOWS_C_CLIENT_H

#include <windows.h>

#include "zarndsnd.h"

typedef struct {
    DSNDDEVICE(DSNDAPI* Initialize)(void*, const void*);
    void(DSNDAPI* Terminate)(DSNDDEVICE);
    DSNDSOUND(DSNDAPI* Open)(DSNDDEVICE, const char*);
    DSNDSOUND(DSNDAPI* OpenMem)(DSNDDEVICE, const void*, int);
    void(DSNDAPI* Close)(DSNDSOUND);
    int(DSNDAPI* Play)(DSNDSOUND, int);
    int(DSNDAPI* Stop)(DSNDSOUND, int);
    int(DSNDAPI* IsPlaying)(DSNDSOUND);
    int(DSNDAPI* SetVolume)(DSNDSOUND, int);
    int(DSNDAPI* SetPan)(DSNDSOUND, int);
    int(DSNDAPI* SetFrequency)(DSNDSOUND, unsigned int);
    int(DSNDAPI* GetVolume)(DSNDSOUND);
    int(DSNDAPI* GetPan)(DSNDSOUND);
    unsigned int(DSNDAPI* GetFrequency)(DSNDSOUND);
} ZarndsndFunctions;

extern int client_failures;

/* Prints `what` and counts a failure unless `ok`. */
void Check(int ok, const char* what);

/* Loads zarndsnd.dll and takes all 14 functions; null (with each missing
   name printed) unless every one was found. */
HMODULE LoadZarndsnd(ZarndsndFunctions* functions);

/* A window of this program's own, or null. */
HWND MakeWindow(const char* title);

/* A RIFF WAVE image of 16-bit mono PCM at 22050 Hz holding `frames` frames of
   a 441 Hz square wave, from HeapAlloc (HeapFree it); *size is its length. */
unsigned char* MakeWaveImage(DWORD frames, int* size);

/* Polls every 50 ms until `sound` no longer plays; 0 if it still plays after
   `limit_ms`. */
int WaitUntilEnded(const ZarndsndFunctions* functions, DSNDSOUND sound, DWORD limit_ms);

#endif
