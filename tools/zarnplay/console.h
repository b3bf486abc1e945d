// What zarnplay needs from the system around it: a window to bind the
// device to, the terminal, Ctrl-C, and the engine's output setting.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace zarnplay {

// The window the sound device is bound to: the console's own window on
// Windows (or a hidden one when there is no console); any non-null value
// elsewhere.
void* PlayerWindow();

// True when `stream` is a terminal; on Windows it also lets the console take
// the escape sequences the status lines use.
bool PrepareTerminal(std::FILE* stream);

struct TerminalSize {
    int columns = 80;  // what a line may fill without the terminal wrapping it
    int rows = 24;
};

// The size of the terminal `stream` shows on, read again after the terminal
// was resized (SIGWINCH off Windows; on Windows the console is asked every
// time). 80 x 24 when the system does not say. On the main thread only: the
// size is kept between calls.
TerminalSize SizeOf(std::FILE* stream);

// Standard input read whole, as bytes. An empty result with `error` set (the
// system's reason) when it cannot be read.
std::vector<unsigned char> ReadStandardInput(std::string& error);

// From now on Ctrl-C (and, off Windows, SIGTERM) is counted instead of ending
// the program.
void CatchInterrupts();
int Interrupts();

// Sets ZARNDSND_OUTPUT for the engine, before the device is opened. False,
// with `error` set, where there is no such setting (Windows).
bool SetEngineOutput(const std::string& output, std::string& error);

// Unsets ZARNDSND_OUTPUT again (nothing on Windows).
void ClearEngineOutput();

// The name a path is shown by: its last component.
std::string DisplayName(const std::string& path);

}  // namespace zarnplay
