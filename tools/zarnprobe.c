/* Opens the default sound device for a stand-in window, says whether it
   could, and closes it again. Exit status 0 when a device opened. */
#include <stdio.h>

#include "zarndsnd.h"

int main(void) {
    static char window; /* any non-null value stands for a window off Windows */
    DSNDDEVICE device = DSoundInitialize(&window, NULL);
    if (device == NULL) {
        fprintf(stderr, "zarnprobe: no sound device could be opened (on Linux, try ZARNDSND_OUTPUT=null)\n");
        return 1;
    }
    printf("zarnprobe: sound device opened\n");
    if (DSoundInitialize(&window, NULL) != device) {
        fprintf(stderr, "zarnprobe: the same window gave a second device\n");
        DSoundTerminate(device);
        return 1;
    }
    DSoundTerminate(device);
    printf("zarnprobe: sound device closed\n");
    return 0;
}
