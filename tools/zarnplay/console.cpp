#include "console.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#ifndef ENABLE_VIRTUAL_TERMINAL_PROCESSING
#define ENABLE_VIRTUAL_TERMINAL_PROCESSING 0x0004
#endif
#else
#include <sys/ioctl.h>
#include <unistd.h>
#endif

#include "wave_file.h"

namespace zarnplay {
namespace {

// Written by the signal handler (or, on Windows, the console's handler thread).
std::atomic<int> interrupts{0};
// A handler can interrupt the very thread that is changing the counter; with a lock inside the
// atomic it could then wait for itself forever.
static_assert(std::atomic<int>::is_always_lock_free, "used from a signal handler");

#if defined(_WIN32)
BOOL WINAPI OnConsoleEvent(DWORD event) {
    // FALSE passes closing, logoff and shutdown events on to the next handler, by default the one
    // that ends the process.
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
    interrupts.fetch_add(1);
    return TRUE;
}
#else
void OnSignal(int) { interrupts.fetch_add(1); }

// Raised by SIGWINCH, taken by SizeOf on the main thread.
std::atomic<int> resized{1};
void OnResize(int) { resized.store(1); }
#endif

}  // namespace

void* PlayerWindow() {
#if defined(_WIN32)
    if (HWND console = GetConsoleWindow()) return console;
    // Being static, the window is created on the first call without a console and the same one is
    // returned afterwards. Style 0 lacks WS_VISIBLE, so it does not show.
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

TerminalSize SizeOf(std::FILE* stream) {
#if defined(_WIN32)
    TerminalSize size;
    CONSOLE_SCREEN_BUFFER_INFO info;
    HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    if (GetConsoleScreenBufferInfo(handle, &info)) {
        // The console wraps as soon as the last column is written: leave it free.
        size.columns = (std::max)(1, info.srWindow.Right - info.srWindow.Left);
        // Right and Bottom are inclusive, hence the 1: rows 0 to 29 make 30. The brackets around
        // std::max keep the macro of that name in windows.h from expanding.
        size.rows = (std::max)(1, info.srWindow.Bottom - info.srWindow.Top + 1);
    }
    return size;
#else
    static TerminalSize size;
    static bool watching = false;
    if (!watching) {
        struct sigaction action = {};
        action.sa_handler = OnResize;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction(SIGWINCH, &action, nullptr);
        watching = true;
    }
    // The flag starts at 1, so the first call reads the size too. It is cleared before the size is
    // read: a resize in between sets it again and the next call reads once more. If the system
    // gives no size, the last one stays.
    if (resized.exchange(0) != 0) {
        winsize window = {};
        if (ioctl(fileno(stream), TIOCGWINSZ, &window) == 0 && window.ws_col > 0 && window.ws_row > 0) {
            size.columns = window.ws_col;
            size.rows = window.ws_row;
        }
    }
    return size;
#endif
}

std::vector<unsigned char> ReadStandardInput(std::string& error) {
    std::vector<unsigned char> bytes;
    // Waiting for a WAVE file to be typed in helps nobody.
#if defined(_WIN32)
    if (_isatty(_fileno(stdin))) {
        error = "it is a terminal; pipe a WAVE file into it";
        return bytes;
    }
    // In text mode the C runtime would turn CR LF into LF and take a byte 0x1A for the end of the
    // input, which would damage samples.
    _setmode(_fileno(stdin), _O_BINARY);
#else
    if (isatty(fileno(stdin)) == 1) {
        error = "it is a terminal; pipe a WAVE file into it";
        return bytes;
    }
#endif
    return ReadWholeStream(stdin, error);
}

void CatchInterrupts() {
#if defined(_WIN32)
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
#else
    struct sigaction action = {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    // Unlike the resize handler, this one is installed without SA_RESTART, so a blocking call such
    // as a read can return early with EINTR when the signal comes.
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
    // The 1 replaces a value already in the environment.
    if (setenv("ZARNDSND_OUTPUT", output.c_str(), 1) != 0) {
        error = "cannot set ZARNDSND_OUTPUT";
        return false;
    }
    return true;
#endif
}

void ClearEngineOutput() {
#if !defined(_WIN32)
    unsetenv("ZARNDSND_OUTPUT");
#endif
}

std::string DisplayName(const std::string& path) {
    // Either separator counts on every system: "a/b\c.wav" gives "c.wav". A path that ends in a
    // separator gives an empty name.
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace zarnplay
