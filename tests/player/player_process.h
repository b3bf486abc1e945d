// Runs zarnplay as a child process, its output caught through pipes or on a
// pseudo-terminal of a given size.
#pragma once

#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zarnplay::testing {

struct Finished {
    int exit_status = -1;  // the exit code, or 128 + the signal that ended it
    std::string out;       // standard output (on a terminal: everything shown on it)
    std::string err;       // standard error (on a terminal: nothing, it shows there)
};

struct TerminalSize {
    unsigned short columns = 80;
    unsigned short rows = 24;
};

struct Launch {
    std::map<std::string, std::optional<std::string>> env;  // set, or unset when without a value
    std::optional<TerminalSize> terminal;  // standard input, output and error on a pseudo-terminal
    std::string input;                     // without a terminal: the file on standard input (else /dev/null)
};

class PlayerProcess {
public:
    PlayerProcess(const std::vector<std::string>& args, const Launch& launch);
    PlayerProcess(const std::vector<std::string>& args,
                  const std::map<std::string, std::optional<std::string>>& env)
        : PlayerProcess(args, Launch{env, std::nullopt, {}}) {}
    ~PlayerProcess();

    void Signal(int signal) const;
    // Gives the pseudo-terminal a new size; the system tells the player
    // with SIGWINCH.
    void Resize(TerminalSize size) const;
    // Reads its output until `text` has been shown on the standard output
    // (or terminal) since the start; false if it ends or 20 s pass first.
    bool WaitForOutput(const std::string& text);
    // Waits for the end, reading its output meanwhile.
    Finished Wait();

private:
    // Reads what is there within `timeout_ms`; false once both streams ended.
    bool Pump(int timeout_ms);

    pid_t pid_ = -1;
    int fds_[2] = {-1, -1};  // standard output (or the terminal), standard error
    Finished seen_;
};

// The usual run: output to the null device, no terminal.
Finished RunPlayer(const std::vector<std::string>& args,
                   std::map<std::string, std::optional<std::string>> env = {});

}  // namespace zarnplay::testing
