// The module entry point. The loader calls it for process and thread attach
// and detach, holding its loader lock; it answers TRUE to each and starts
// nothing. The registry is a static object: the runtime constructs it before
// the first export can run and destroys it after the process detach below.
//
// Why the module never unloads before the process ends: tearing devices and
// sounds down needs other threads to end (each sound's playback thread, and
// DirectSound's own mixing thread, which its last Release waits for), and a
// thread cannot end while another holds the loader lock, as FreeLibrary does
// through the whole detach. A FreeLibrary with a device still open would hang
// for good; one with a sound still playing would also leave its thread
// running code that is no longer mapped. So the module pins itself when it is
// loaded: FreeLibrary then returns at once and leaves everything as it was,
// and the detach notification comes only at process exit.
//
// At process exit the system has already ended every other thread wherever it
// stood, possibly inside DirectSound holding its locks; releasing a buffer or
// a device then could hang the exit, and there is nothing left that could
// hear the difference. The system takes back the process's memory and devices
// itself, so the devices still open are left to it.
#include "api/device_registry.h"
#include "platform/types.h"

namespace {

void KeepLoadedUntilProcessExit(HINSTANCE module) {
    HMODULE pinned = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_PIN | GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                       reinterpret_cast<LPCWSTR>(module), &pinned);
}

// Empties the registry's table without destroying what it holds, so that the
// registry's destruction that follows releases nothing.
void LeaveDevicesToTheSystem() {
    for (zarndsnd::SoundDevice*& device : zarndsnd::DeviceRegistry::Instance().devices.slots) device = nullptr;
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID reserved) {
    if (reason == DLL_PROCESS_ATTACH) KeepLoadedUntilProcessExit(module);
    // A non-null `reserved` on detach means the process is ending.
    if (reason == DLL_PROCESS_DETACH && reserved != nullptr) LeaveDevicesToTheSystem();
    return TRUE;
}
