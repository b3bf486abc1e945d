// What zarnplay needs from the system around it: a window to bind the
// device to, the terminal, Ctrl-C, and the engine's output setting.
#pragma once

#include <cstdio>
#include <string>

namespace zarnplay {

// The window the sound device is bound to: the console's own window on
// Windows (or a hidden one when there is no console); any non-null value
// elsewhere.
void* PlayerWindow();

// True when `stream` is a terminal; on Windows it also lets the console take
// the escape sequences the status lines use.
bool PrepareTerminal(std::FILE* stream);

// From now on Ctrl-C (and, off Windows, SIGTERM) is counted instead of ending
// the program.
void CatchInterrupts();
int Interrupts();

// Sets ZARNDSND_OUTPUT for the engine, before the device is opened. False,
// with `error` set, where there is no such setting (Windows).
bool SetEngineOutput(const std::string& output, std::string& error);

// The name a path is shown by: its last component.
std::string DisplayName(const std::string& path);

}  // namespace zarnplay
