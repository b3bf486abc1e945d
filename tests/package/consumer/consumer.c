/* Opens a device through an installed zarndsnd and closes it again.
   Prints "consumer: ok" and exits 0 when all went as it should. */
#include <stdio.h>

#include <zarndsnd.h>

int main(void) {
    static char window; /* any non-null value stands for a window off Windows */
    DSNDDEVICE device = DSoundInitialize(&window, NULL);
    if (device == NULL) {
        fprintf(stderr, "consumer: no device\n");
        return 1;
    }
    if (DSoundOpen(device, "") != NULL || DSoundGetVolume(NULL) != 0) {
        fprintf(stderr, "consumer: a bad request succeeded\n");
        return 1;
    }
    DSoundTerminate(device);
    puts("consumer: ok");
    return 0;
}
