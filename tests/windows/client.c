/* A program as the library's users write one: it loads zarndsnd.dll at run
   time, takes each of the 14 functions by its plain name, reads the DLL's
   version record, and opens a device on a window of its own. Exit status 0
   when everything answered as it should; each failure is printed. */
#include <stdio.h>
#include <string.h>
#include <windows.h>

#include "zarndsnd.h"

typedef DSNDDEVICE(DSNDAPI* InitializeFn)(void*, const void*);
typedef void(DSNDAPI* TerminateFn)(DSNDDEVICE);

static const char* const kNames[14] = {
    "DSoundInitialize", "DSoundTerminate",   "DSoundOpen",         "DSoundOpenMem",
    "DSoundClose",      "DSoundPlay",        "DSoundStop",         "DSoundIsPlaying",
    "DSoundSetVolume",  "DSoundSetPan",      "DSoundSetFrequency", "DSoundGetVolume",
    "DSoundGetPan",     "DSoundGetFrequency"};

static int failures = 0;

static void Check(int ok, const char* what) {
    if (!ok) {
        printf("FAILED: %s\n", what);
        ++failures;
    }
}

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

static HWND MakeWindow(void) {
    WNDCLASSA description;
    memset(&description, 0, sizeof description);
    description.lpfnWndProc = DefWindowProcA;
    description.hInstance = GetModuleHandleA(NULL);
    description.lpszClassName = "zarndsnd-client";
    if (!RegisterClassA(&description)) return NULL;
    return CreateWindowExA(0, "zarndsnd-client", "zarndsnd client", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                           CW_USEDEFAULT, 320, 200, NULL, NULL, description.hInstance, NULL);
}

int main(void) {
    char module_path[MAX_PATH];
    HMODULE library = LoadLibraryA("zarndsnd.dll");
    InitializeFn initialize;
    TerminateFn terminate;
    HWND window;
    DSNDDEVICE device;
    int i;

    if (library == NULL) {
        printf("FAILED: LoadLibrary(\"zarndsnd.dll\"), error %lu\n", GetLastError());
        return 1;
    }
    for (i = 0; i < 14; ++i) {
        if (GetProcAddress(library, kNames[i]) == NULL) {
            printf("FAILED: GetProcAddress(\"%s\")\n", kNames[i]);
            ++failures;
        }
    }
    if (failures != 0) return 1;
    initialize = (InitializeFn)(void*)GetProcAddress(library, "DSoundInitialize");
    terminate = (TerminateFn)(void*)GetProcAddress(library, "DSoundTerminate");

    GetModuleFileNameA(library, module_path, sizeof module_path);
    CheckVersionRecord(module_path);

    window = MakeWindow();
    Check(window != NULL, "a window of the program's own");
    device = initialize(window, NULL);
    Check(device != NULL, "DSoundInitialize opens the default device");
    Check(initialize(window, NULL) == device, "the same window gives the same device");
    terminate(device);

    DestroyWindow(window);
    Check(FreeLibrary(library), "FreeLibrary");
    printf(failures == 0 ? "client: all passed\n" : "client: %d failed\n", failures);
    return failures == 0 ? 0 : 1;
}
