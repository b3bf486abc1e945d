#include "console.h"

#include <atomic>
#include <csignal>
#include <cstdlib>

#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#ifndef ENABLE_VIRTUAL_TERMINAL_PROCESSING
#define ENABLE_VIRTUAL_TERMINAL_PROCESSING 0x0004
#endif
#else
#include <unistd.h>
#endif

namespace zarnplay {
namespace {

// Written by the signal handler (or, on Windows, the console's handler thread).
std::atomic<int> interrupts{0};
static_assert(std::atomic<int>::is_always_lock_free, "used from a signal handler");

#if defined(_WIN32)
BOOL WINAPI OnConsoleEvent(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
    interrupts.fetch_add(1);
    return TRUE;
}
#else
void OnSignal(int) { interrupts.fetch_add(1); }
#endif

}  // namespace

void* PlayerWindow() {
#if defined(_WIN32)
    if (HWND console = GetConsoleWindow()) return console;
    static HWND hidden = CreateWindowExA(0, "STATIC", "zarnplay", 0, 0, 0, 0, 0, nullptr, nullptr,
                                         GetModuleHandleA(nullptr), nullptr);
    return hidden;
#else
    static char window;
    return &window;
#endif
}

bool PrepareTerminal(std::FILE* stream) {
#if defined(_WIN32)
    if (!_isatty(_fileno(stream))) return false;
    HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    DWORD mode = 0;
    if (GetConsoleMode(handle, &mode)) SetConsoleMode(handle, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
    return true;
#else
    return isatty(fileno(stream)) == 1;
#endif
}

void CatchInterrupts() {
#if defined(_WIN32)
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
#else
    struct sigaction action = {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
#endif
}

int Interrupts() { return interrupts.load(); }

bool SetEngineOutput(const std::string& output, std::string& error) {
#if defined(_WIN32)
    (void)output;
    error = "--output is for the Linux engine; on Windows the sound goes to DirectSound";
    return false;
#else
    if (setenv("ZARNDSND_OUTPUT", output.c_str(), 1) != 0) {
        error = "cannot set ZARNDSND_OUTPUT";
        return false;
    }
    return true;
#endif
}

std::string DisplayName(const std::string& path) {
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace zarnplay
