#define _POSIX_C_SOURCE 199309L /* nanosleep */
#include <stdio.h>
#include <time.h>
#include <zarndsnd.h>

int main(int argc, char** argv) {
    static char window; /* off Windows, any non-null value stands for one */
    struct timespec tick = {0, 10000000};
    DSNDDEVICE device = DSoundInitialize(&window, NULL);
    DSNDSOUND sound = DSoundOpen(device, argc > 1 ? argv[1] : "chime.wav");
    if (sound == NULL || !DSoundPlay(sound, 0)) {
        fprintf(stderr, "cannot play it: ZARNDSND_LOG=stderr says why\n");
        DSoundTerminate(device);
        return 1;
    }
    while (DSoundIsPlaying(sound)) nanosleep(&tick, NULL);
    DSoundTerminate(device); /* closes its sounds too */
    return 0;
}
