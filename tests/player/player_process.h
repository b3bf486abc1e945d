// Runs zarnplay as a child process, its output caught through pipes or,
// for the status lines, a pseudo-terminal.
#pragma once

#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zarnplay::testing {

struct Finished {
    int exit_status = -1;  // the exit code, or 128 + the signal that ended it
    std::string out;       // standard output (with a terminal: everything shown on it)
    std::string err;
};

class PlayerProcess {
public:
    // Starts zarnplay with `args`; each `env` entry is set, or unset when it
    // has no value. With `terminal` its output is a pseudo-terminal.
    PlayerProcess(const std::vector<std::string>& args,
                  const std::map<std::string, std::optional<std::string>>& env, bool terminal = false);
    ~PlayerProcess();

    void Signal(int signal) const;
    // Waits for the end, reading its output meanwhile.
    Finished Wait();

private:
    pid_t pid_ = -1;
    int out_ = -1;
    int err_ = -1;
};

// The usual run: output to the null device, no terminal.
Finished RunPlayer(const std::vector<std::string>& args,
                   std::map<std::string, std::optional<std::string>> env = {});

}  // namespace zarnplay::testing
