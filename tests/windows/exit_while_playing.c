/* Ends the process while zarndsnd.dll plays a looping sound: main returns
   with the device and the sound still open and the playback thread still
   polling. The exit must neither hang nor crash; exit status 0 then means
   everything up to the exit answered as it should. */
#include <stdio.h>

#include "c_client.h"

int main(void) {
    ZarndsndFunctions f;
    HMODULE library = LoadZarndsnd(&f);
    int size = 0;
    unsigned char* image;
    HWND window;
    DSNDDEVICE device;
    DSNDSOUND loop;

    if (library == NULL) return 1;
    window = MakeWindow("zarndsnd exit");
    Check(window != NULL, "a window of the program's own");
    device = f.Initialize(window, NULL);
    Check(device != NULL, "DSoundInitialize opens the default device");
    image = MakeWaveImage(22050 / 10, &size);
    loop = device != NULL && image != NULL ? f.OpenMem(device, image, size) : NULL;
    Check(loop != NULL, "DSoundOpenMem");
    if (loop == NULL) return 1;
    Check(f.Play(loop, 1) == 1, "DSoundPlay looped");
    Sleep(200);
    Check(f.IsPlaying(loop) == 1, "the loop plays");
    printf("exiting with a looping sound playing\n");
    fflush(stdout);
    return client_failures == 0 ? 0 : 1;
}
