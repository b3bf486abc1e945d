/*
 * Sets up what a C test program needs to drive zarndsnd.dll: the loaded library as a table of
 * function pointers, a window, a tone built in memory and a polling wait. Failed checks and failed
 * loads add to the shared client_failures and execution goes on, so a program can turn the count
 * into its exit status. LoadZarndsnd must succeed before WaitUntilEnded is called, since that goes
 * through the filled table.
 */
#include "c_client.h"

#include <stdio.h>
#include <string.h>

int client_failures = 0;

void Check(int ok, const char* what) {
    if (!ok) {
        printf("FAILED: %s\n", what);
        ++client_failures;
    }
}

/* Stores the address of `name` in `field`, a function pointer of the
   function's own type. */
static int Take(HMODULE library, const char* name, void* field) {
    FARPROC address = GetProcAddress(library, name);
    if (address == NULL) {
        printf("FAILED: GetProcAddress(\"%s\")\n", name);
        ++client_failures;
        return 0;
    }
    /* ISO C defines no conversion between function and object pointers, so the pointer's bytes are
       copied; this needs FARPROC and the field to have one size. */
    memcpy(field, &address, sizeof address);
    return 1;
}

HMODULE LoadZarndsnd(ZarndsndFunctions* f) {
    HMODULE library = LoadLibraryA("zarndsnd.dll");
    int found = 0;
    if (library == NULL) {
        printf("FAILED: LoadLibrary(\"zarndsnd.dll\"), error %lu\n", GetLastError());
        ++client_failures;
        return NULL;
    }
    found += Take(library, "DSoundInitialize", &f->Initialize);
    found += Take(library, "DSoundTerminate", &f->Terminate);
    found += Take(library, "DSoundOpen", &f->Open);
    found += Take(library, "DSoundOpenMem", &f->OpenMem);
    found += Take(library, "DSoundClose", &f->Close);
    found += Take(library, "DSoundPlay", &f->Play);
    found += Take(library, "DSoundStop", &f->Stop);
    found += Take(library, "DSoundIsPlaying", &f->IsPlaying);
    found += Take(library, "DSoundSetVolume", &f->SetVolume);
    found += Take(library, "DSoundSetPan", &f->SetPan);
    found += Take(library, "DSoundSetFrequency", &f->SetFrequency);
    found += Take(library, "DSoundGetVolume", &f->GetVolume);
    found += Take(library, "DSoundGetPan", &f->GetPan);
    found += Take(library, "DSoundGetFrequency", &f->GetFrequency);
    /* All lookups have run by now, so one call prints each missing name. On success the caller
       owns the handle. */
    if (found != 14) {
        FreeLibrary(library);
        return NULL;
    }
    return library;
}

HWND MakeWindow(const char* title) {
    static ATOM window_class = 0;
    WNDCLASSA description;
    /* Registering a class name twice in one process fails, so the atom is kept. A failed
       registration leaves it 0 and the next call tries again. */
    if (window_class == 0) {
        memset(&description, 0, sizeof description);
        description.lpfnWndProc = DefWindowProcA;
        description.hInstance = GetModuleHandleA(NULL);
        description.lpszClassName = "zarndsnd-client";
        window_class = RegisterClassA(&description);
        if (window_class == 0) return NULL;
    }
    return CreateWindowExA(0, "zarndsnd-client", title, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT, 320,
                           200, NULL, NULL, GetModuleHandleA(NULL), NULL);
}

/* Stores the low byte first, as RIFF requires, and returns the address after it so calls chain:
   22050 (0x5622) becomes 22 56 00 00. */
static unsigned char* Put32(unsigned char* at, DWORD value) {
    at[0] = (unsigned char)(value & 0xFF);
    at[1] = (unsigned char)((value >> 8) & 0xFF);
    at[2] = (unsigned char)((value >> 16) & 0xFF);
    at[3] = (unsigned char)((value >> 24) & 0xFF);
    return at + 4;
}

static unsigned char* Put16(unsigned char* at, WORD value) {
    at[0] = (unsigned char)(value & 0xFF);
    at[1] = (unsigned char)(value >> 8);
    return at + 2;
}

unsigned char* MakeWaveImage(DWORD frames, int* size) {
    const DWORD rate = 22050;
    const DWORD data_bytes = frames * 2;
    /* The header takes 12 + 24 + 8 = 44 bytes. With 5512 frames, data_bytes is 11024, total 11068
       and the RIFF size field 11060. */
    const DWORD total = 44 + data_bytes;
    unsigned char* image = (unsigned char*)HeapAlloc(GetProcessHeap(), 0, total);
    unsigned char* at = image;
    DWORD i;
    if (image == NULL) return NULL;
    memcpy(at, "RIFF", 4);
    at = Put32(at + 4, total - 8);
    memcpy(at, "WAVEfmt ", 8);
    at = Put32(at + 8, 16);
    at = Put16(at, 1);        /* PCM */
    at = Put16(at, 1);        /* mono */
    at = Put32(at, rate);     /* samples per second */
    at = Put32(at, rate * 2); /* bytes per second */
    at = Put16(at, 2);        /* block alignment */
    at = Put16(at, 16);       /* bits per sample */
    memcpy(at, "data", 4);
    at = Put32(at + 4, data_bytes);
    /* The sign flips every 25 frames, so a period is 50 frames: 22050 / 50 = 441 Hz. Frames 0 to
       24 hold -6000. */
    for (i = 0; i < frames; ++i) at = Put16(at, (WORD)((i / 25) % 2 ? 6000 : -6000));
    *size = (int)total;
    return image;
}

int WaitUntilEnded(const ZarndsndFunctions* f, DSNDSOUND sound, DWORD limit_ms) {
    DWORD waited;
    for (waited = 0; f->IsPlaying(sound) && waited < limit_ms; waited += 50) Sleep(50);
    /* Asked once more so that a sound ending during the last sleep counts as ended. */
    return !f->IsPlaying(sound);
}
