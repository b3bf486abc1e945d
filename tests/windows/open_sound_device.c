/* Opens the default DirectSound device once and lets it go again. The suite
   runs this alone before its other programs: Wine makes a new prefix's sound
   devices known to the first program that asks, and programs that ask at the
   same moment can find none (DirectSoundCreate then fails with
   AUDCLNT_E_DEVICE_INVALIDATED). Should something else still be asking, it
   tries again a few times. */
#include <stdio.h>
#include <windows.h>
#include <dsound.h>

int main(void) {
    LPDIRECTSOUND direct_sound = NULL;
    HRESULT status = DirectSoundCreate(NULL, &direct_sound, NULL);
    int attempt;
    for (attempt = 1; FAILED(status) && attempt < 5; ++attempt) {
        Sleep(1000);
        status = DirectSoundCreate(NULL, &direct_sound, NULL);
    }
    if (FAILED(status)) {
        printf("DirectSoundCreate failed: 0x%08lx\n", (unsigned long)status);
        return 1;
    }
    IDirectSound_Release(direct_sound);
    printf("the default sound device is there\n");
    return 0;
}
