/* A program as the library's users write one: it loads zarndsnd.dll at run
   time, takes each of the 14 functions by its plain name, reads the DLL's
   version record, opens a device on a window of its own, and plays, fades and
   closes sounds loaded from memory and from a file. Exit status 0 when
   everything answered as it should; each failure is printed. */
#include <stdio.h>
#include <string.h>

#include "c_client.h"

/* The string `name` of the record's first language, or "". */
static const char* VersionString(void* record, const char* name) {
    WORD* translation = NULL;
    UINT size = 0;
    char path[128];
    char* value = NULL;
    if (!VerQueryValueA(record, "\\VarFileInfo\\Translation", (void**)&translation, &size) || size < 4)
        return "";
    snprintf(path, sizeof path, "\\StringFileInfo\\%04x%04x\\%s", translation[0], translation[1], name);
    if (!VerQueryValueA(record, path, (void**)&value, &size) || size == 0) return "";
    return value;
}

static void CheckVersionRecord(const char* module_path) {
    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeA(module_path, &ignored);
    void* record = NULL;
    VS_FIXEDFILEINFO* fixed = NULL;
    UINT fixed_size = 0;
    Check(size != 0, "the DLL has a version record");
    if (size == 0) return;
    record = HeapAlloc(GetProcessHeap(), 0, size);
    if (record == NULL || !GetFileVersionInfoA(module_path, 0, size, record)) {
        Check(0, "GetFileVersionInfo reads the record");
        return;
    }
    if (VerQueryValueA(record, "\\", (void**)&fixed, &fixed_size) && fixed_size >= sizeof *fixed) {
        printf("version %u.%u.%u.%u\n", HIWORD(fixed->dwFileVersionMS), LOWORD(fixed->dwFileVersionMS),
               HIWORD(fixed->dwFileVersionLS), LOWORD(fixed->dwFileVersionLS));
        Check(fixed->dwFileVersionMS == 0x00010002 && fixed->dwFileVersionLS == 0x00000001,
              "FILEVERSION is 1,2,0,1");
        Check(fixed->dwProductVersionMS == 0x00010002 && fixed->dwProductVersionLS == 0x00000001,
              "PRODUCTVERSION is 1,2,0,1");
    } else {
        Check(0, "the record has its fixed part");
    }
    printf("description \"%s\"\n", VersionString(record, "FileDescription"));
    Check(strcmp(VersionString(record, "FileDescription"), "ZARN Multi Thread DirectSound Library") == 0,
          "FileDescription");
    Check(strcmp(VersionString(record, "Comments"), "ZARN Multi Thread DirectSound Library") == 0, "Comments");
    Check(strcmp(VersionString(record, "FileVersion"), "1. 2. 0. 1") == 0, "FileVersion");
    Check(strcmp(VersionString(record, "ProductVersion"), "1. 2. 0. 1") == 0, "ProductVersion");
    Check(strcmp(VersionString(record, "InternalName"), "zarndsnd") == 0, "InternalName");
    Check(strcmp(VersionString(record, "OriginalFilename"), "zarndsnd.dll") == 0, "OriginalFilename");
    HeapFree(GetProcessHeap(), 0, record);
}

/* Writes `image` to a new temporary file; its path goes to `path`. */
static int WriteTemporaryFile(const unsigned char* image, int size, char path[MAX_PATH]) {
    char directory[MAX_PATH];
    DWORD written = 0;
    HANDLE file;
    if (GetTempPathA(sizeof directory, directory) == 0 || GetTempFileNameA(directory, "zds", 0, path) == 0)
        return 0;
    file = CreateFileA(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE) return 0;
    WriteFile(file, image, (DWORD)size, &written, NULL);
    CloseHandle(file);
    return written == (DWORD)size;
}

/* One sound from memory played once to its end; one from a file looped,
   then faded out; both closed. Only the order of events and the states are
   checked: the suite may play where sound does not keep real time. */
static void PlayFadeAndClose(const ZarndsndFunctions* f, DSNDDEVICE device) {
    int size = 0;
    unsigned char* image = MakeWaveImage(22050 / 4, &size); /* a quarter of a second */
    char path[MAX_PATH];
    DSNDSOUND once;
    DSNDSOUND loop;

    Check(image != NULL, "a WAVE image");
    if (image == NULL) return;
    Check(WriteTemporaryFile(image, size, path), "the same image in a file");
    once = f->OpenMem(device, image, size);
    loop = f->Open(device, path);
    HeapFree(GetProcessHeap(), 0, image); /* the library keeps its own copy */
    DeleteFileA(path);
    Check(once != NULL, "DSoundOpenMem");
    Check(loop != NULL, "DSoundOpen");
    if (once == NULL || loop == NULL) return;
    Check(f->GetFrequency(once) == 22050 && f->GetFrequency(loop) == 22050, "both sounds at 22050 Hz");

    Check(f->Play(once, 0) == 1, "DSoundPlay once");
    Check(f->IsPlaying(once) == 1, "playing right after DSoundPlay");
    Check(WaitUntilEnded(f, once, 20000), "the sound played once ends by itself");
    printf("from memory: played once and ended\n");

    Check(f->SetVolume(loop, -600) == 1, "DSoundSetVolume");
    Check(f->SetPan(loop, -2500) == 1 && f->GetPan(loop) == -2500, "DSoundSetPan");
    Check(f->Play(loop, 1) == 1, "DSoundPlay looped");
    Sleep(300);
    Check(f->IsPlaying(loop) == 1, "a looped sound plays on");
    Check(f->GetVolume(loop) == -600, "the looped sound plays at the volume set");
    Check(f->Stop(loop, 300) == 300, "DSoundStop takes a fade of 300 ms");
    Check(WaitUntilEnded(f, loop, 20000), "the fade ends the loop");
    Check(f->GetVolume(loop) == -10000, "the fade went down to silence");
    printf("from a file: looped, faded out over 300 ms and ended\n");

    f->Close(once);
    f->Close(loop);
    Check(f->IsPlaying(loop) == 0 && f->GetFrequency(once) == 0 && f->Play(once, 0) == 0,
          "closed sounds are rejected");
    printf("both sounds closed\n");
}

int main(void) {
    char module_path[MAX_PATH];
    ZarndsndFunctions f;
    HMODULE library = LoadZarndsnd(&f);
    HWND window;
    DSNDDEVICE device;

    if (library == NULL) return 1;
    GetModuleFileNameA(library, module_path, sizeof module_path);
    CheckVersionRecord(module_path);

    window = MakeWindow("zarndsnd client");
    Check(window != NULL, "a window of the program's own");
    device = f.Initialize(window, NULL);
    Check(device != NULL, "DSoundInitialize opens the default device");
    if (device != NULL) {
        Check(f.Initialize(window, NULL) == device, "the same window gives the same device");
        PlayFadeAndClose(&f, device);
        f.Terminate(device);
    }

    DestroyWindow(window);
    Check(FreeLibrary(library), "FreeLibrary");
    if (client_failures == 0)
        printf("client: all passed\n");
    else
        printf("client: %d failed\n", client_failures);
    return client_failures == 0 ? 0 : 1;
}
