/* A first program with zarndsnd: play one file once, loop another, fade the
   loop out, and clean up.

       play once.wav loop.wav

   On Linux, ZARNDSND_OUTPUT chooses where the sound goes (null, wav:PATH,
   alsa). */
#include <stdio.h>

#include "zarndsnd.h"

#if defined(_WIN32)
#include <windows.h>

static void sleep_ms(long ms) { Sleep((DWORD)ms); }

/* DirectSound plays for a window of the program's own. */
static void* make_window(void) {
    WNDCLASSA description = {0};
    description.lpfnWndProc = DefWindowProcA;
    description.hInstance = GetModuleHandleA(NULL);
    description.lpszClassName = "zarndsnd_play";
    if (!RegisterClassA(&description)) return NULL;
    return CreateWindowExA(0, "zarndsnd_play", "zarndsnd_play", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                           CW_USEDEFAULT, 320, 200, NULL, NULL, description.hInstance, NULL);
}
#else
#include <time.h>

static void sleep_ms(long ms) {
    struct timespec pause;
    pause.tv_sec = ms / 1000;
    pause.tv_nsec = (ms % 1000) * 1000000L;
    nanosleep(&pause, NULL);
}

/* Off Windows, any non-null value stands for a window. */
static void* make_window(void) {
    static char window;
    return &window;
}
#endif

int main(int argc, char** argv) {
    DSNDDEVICE device;
    DSNDSOUND once;
    DSNDSOUND loop;
    int waited;

    if (argc != 3) {
        fprintf(stderr, "usage: %s ONCE.wav LOOP.wav\n", argv[0]);
        return 2;
    }
    device = DSoundInitialize(make_window(), NULL);
    if (device == NULL) {
        fprintf(stderr, "no sound device\n");
        return 1;
    }
    once = DSoundOpen(device, argv[1]);
    loop = DSoundOpen(device, argv[2]);
    if (once == NULL || loop == NULL) {
        fprintf(stderr, "could not load %s\n", once == NULL ? argv[1] : argv[2]);
        DSoundTerminate(device);
        return 1;
    }

    DSoundSetVolume(loop, -600); /* -6 dB */
    if (!DSoundPlay(once, 0) || !DSoundPlay(loop, 1)) {
        fprintf(stderr, "could not play\n");
        DSoundTerminate(device);
        return 1;
    }
    printf("playing %s once and %s in a loop\n", argv[1], argv[2]);

    for (waited = 0; DSoundIsPlaying(once) && waited < 10000; waited += 50) sleep_ms(50);
    printf("%s ended: %s\n", argv[1], DSoundIsPlaying(once) ? "no" : "yes");

    printf("fading out over %d ms\n", DSoundStop(loop, 300));
    for (waited = 0; DSoundIsPlaying(loop) && waited < 10000; waited += 50) sleep_ms(50);
    printf("loop ended: %s\n", DSoundIsPlaying(loop) ? "no" : "yes");

    DSoundClose(once);
    DSoundClose(loop);
    DSoundTerminate(device);
    return 0;
}
