/* A program built as MSVC builds one: compiled by clang-cl in MSVC mode and
   linked by lld-link against zarndsnd.lib (on 32-bit with /SAFESEH, as
   Visual Studio's projects link), so that the loader binds it to
   zarndsnd.dll by the plain names. It needs neither a C runtime nor the
   Windows SDK: only zarndsnd.h, and the few system functions it calls are
   declared here. It calls all 14 functions, so that the loader binds every
   name: it plays a sound from memory once to its end, then loops it and fades
   it out. Exit status 0 when everything answered as it should;
   each failure is printed. */
#include "zarndsnd.h"

#if defined(_WIN64)
#define SYSTEMAPI
#else
#define SYSTEMAPI __stdcall
#endif

typedef unsigned long DWORD; /* 32 bits in MSVC's model */
typedef void* HANDLE;

__declspec(dllimport) HANDLE SYSTEMAPI GetStdHandle(DWORD which);
__declspec(dllimport) int SYSTEMAPI WriteFile(HANDLE file, const void* data, DWORD bytes, DWORD* written,
                                              void* overlapped);
__declspec(dllimport) void SYSTEMAPI Sleep(DWORD milliseconds);
__declspec(dllimport) __declspec(noreturn) void SYSTEMAPI ExitProcess(unsigned int code);
__declspec(dllimport) void* SYSTEMAPI CreateWindowExA(DWORD ex_style, const char* class_name, const char* title,
                                                      DWORD style, int x, int y, int width, int height,
                                                      void* parent, void* menu, void* instance, void* parameter);
__declspec(dllimport) int SYSTEMAPI DestroyWindow(void* window);

#define STD_OUTPUT_HANDLE ((DWORD)-11)

enum { kRate = 22050, kFrames = kRate / 4, kDataBytes = kFrames * 2 };

/* A quarter of a second of 16-bit mono PCM: a 441 Hz square wave. */
static unsigned char image[44 + kDataBytes];
static int failures = 0;

static void Say(const char* text) {
    DWORD length = 0;
    DWORD written = 0;
    while (text[length] != '\0') ++length;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text, length, &written, 0);
}

static void Check(int ok, const char* what) {
    if (ok) return;
    Say("FAILED: ");
    Say(what);
    Say("\n");
    ++failures;
}

static unsigned char* Put(unsigned char* at, DWORD value, int bytes) {
    int i;
    for (i = 0; i < bytes; ++i) at[i] = (unsigned char)(value >> (8 * i));
    return at + bytes;
}

static unsigned char* PutTag(unsigned char* at, const char* tag) {
    int i;
    for (i = 0; i < 4; ++i) at[i] = (unsigned char)tag[i];
    return at + 4;
}

static void MakeImage(void) {
    unsigned char* at = image;
    int i;
    at = Put(PutTag(at, "RIFF"), sizeof image - 8, 4);
    at = Put(PutTag(PutTag(at, "WAVE"), "fmt "), 16, 4);
    at = Put(at, 1, 2);        /* PCM */
    at = Put(at, 1, 2);        /* mono */
    at = Put(at, kRate, 4);    /* samples per second */
    at = Put(at, kRate * 2, 4); /* bytes per second */
    at = Put(at, 2, 2);        /* block alignment */
    at = Put(at, 16, 2);       /* bits per sample */
    at = Put(PutTag(at, "data"), kDataBytes, 4);
    for (i = 0; i < kFrames; ++i) at = Put(at, (i / 25) % 2 ? 6000 : (DWORD)-6000, 2);
}

/* Polls every 50 ms until `sound` no longer plays; 0 if it still plays after
   10 s. */
static int WaitUntilEnded(DSNDSOUND sound) {
    int waited;
    for (waited = 0; DSoundIsPlaying(sound) && waited < 10000; waited += 50) Sleep(50);
    return !DSoundIsPlaying(sound);
}

static void PlayOnceThenLoopAndFade(DSNDDEVICE device) {
    DSNDSOUND sound = DSoundOpenMem(device, image, (int)sizeof image);
    Check(sound != 0, "DSoundOpenMem");
    if (sound == 0) return;
    Check(DSoundGetFrequency(sound) == kRate, "the sound's rate is 22050 Hz");
    Check(DSoundSetVolume(sound, -600) == 1 && DSoundGetVolume(sound) == -600, "volume -600");
    Check(DSoundSetPan(sound, -5000) == 1 && DSoundGetPan(sound) == -5000, "pan -5000");
    Check(DSoundSetFrequency(sound, 11025) == 1 && DSoundGetFrequency(sound) == 11025, "frequency 11025");
    Check(DSoundSetFrequency(sound, 0) == 1 && DSoundGetFrequency(sound) == kRate, "frequency 0 is the file's");

    Check(DSoundPlay(sound, 0) == 1, "DSoundPlay once");
    Check(DSoundIsPlaying(sound) == 1, "playing right after DSoundPlay");
    Check(WaitUntilEnded(sound), "the sound played once ends by itself");
    Say(failures == 0 ? "played once: yes\n" : "played once: no\n");

    Check(DSoundPlay(sound, 1) == 1, "DSoundPlay looped");
    Sleep(300);
    Check(DSoundIsPlaying(sound) == 1, "the loop plays on past its length");
    Check(DSoundStop(sound, 200) == 200, "DSoundStop takes a fade of 200 ms");
    Check(WaitUntilEnded(sound), "the loop ends after its fade");
    Say(failures == 0 ? "loop faded out: yes\n" : "loop faded out: no\n");

    DSoundClose(sound);
    Check(DSoundIsPlaying(sound) == 0 && DSoundGetFrequency(sound) == 0, "a closed sound is rejected");
}

/* The entry point (lld-link /entry:Start): no C runtime runs before it. */
void Start(void) {
    void* window = CreateWindowExA(0, "STATIC", "zarndsnd MSVC client", 0, 0, 0, 16, 16, 0, 0, 0, 0);
    DSNDDEVICE device = 0;
    MakeImage();
    Check(window != 0, "CreateWindowExA");
    if (window != 0) device = DSoundInitialize(window, 0);
    Check(device != 0, "DSoundInitialize");
    if (device != 0) {
        Check(DSoundOpen(device, "no such file.wav") == 0, "DSoundOpen of a missing file gives no sound");
        PlayOnceThenLoopAndFade(device);
        DSoundTerminate(device);
    }
    if (window != 0) DestroyWindow(window);
    Say(failures == 0 ? "all answered as they should\n" : "some failed\n");
    ExitProcess(failures == 0 ? 0 : 1);
}
