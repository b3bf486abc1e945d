/* Plays a short sound from memory through an installed zarndsnd, to its end.
   Prints "consumer: ok" and exits 0 when all went as it should. */
#define _POSIX_C_SOURCE 199309L
#include <stdio.h>
#include <string.h>
#include <time.h>

#include <zarndsnd.h>

enum { kRate = 8000, kFrames = kRate / 10 }; /* 0.1 s of 8-bit mono */

static void Put16(unsigned char* p, unsigned value) {
    p[0] = (unsigned char)(value & 0xFF);
    p[1] = (unsigned char)(value >> 8);
}

static void Put32(unsigned char* p, unsigned long value) {
    Put16(p, (unsigned)(value & 0xFFFF));
    Put16(p + 2, (unsigned)(value >> 16));
}

/* A RIFF WAVE image of a 400 Hz square wave. */
static void MakeWave(unsigned char* image) {
    memcpy(image, "RIFF", 4);
    Put32(image + 4, 36 + kFrames);
    memcpy(image + 8, "WAVEfmt ", 8);
    Put32(image + 16, 16);
    Put16(image + 20, 1); /* PCM */
    Put16(image + 22, 1);
    Put32(image + 24, kRate);
    Put32(image + 28, kRate);
    Put16(image + 32, 1);
    Put16(image + 34, 8);
    memcpy(image + 36, "data", 4);
    Put32(image + 40, kFrames);
    for (int i = 0; i < kFrames; ++i) image[44 + i] = (i / 10) % 2 ? 0xC0 : 0x40;
}

static int Fail(const char* what) {
    fprintf(stderr, "consumer: %s\n", what);
    return 1;
}

int main(void) {
    static char window; /* any non-null value stands for a window off Windows */
    static unsigned char image[44 + kFrames];
    MakeWave(image);

    DSNDDEVICE device = DSoundInitialize(&window, NULL);
    if (device == NULL) return Fail("no device");
    if (DSoundOpen(device, "") != NULL || DSoundGetVolume(NULL) != 0) return Fail("a bad request succeeded");

    DSNDSOUND sound = DSoundOpenMem(device, image, (int)sizeof image);
    if (sound == NULL) return Fail("the sound did not open from memory");
    if (DSoundGetFrequency(sound) != kRate) return Fail("the sound's rate is not the image's");
    if (DSoundPlay(sound, 0) != 1) return Fail("the sound did not start");
    /* 0.1 s of sound; ten seconds is far more than any machine needs. */
    const struct timespec tick = {0, 20 * 1000 * 1000};
    int ticks = 0;
    while (DSoundIsPlaying(sound) && ticks < 500) {
        nanosleep(&tick, NULL);
        ++ticks;
    }
    if (DSoundIsPlaying(sound)) return Fail("the sound never ended");

    DSoundClose(sound);
    DSoundTerminate(device);
    puts("consumer: ok");
    return 0;
}
