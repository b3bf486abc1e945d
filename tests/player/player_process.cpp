/*
 * Starts the player in a forked child and collects what it writes. The constructor leaves the
 * parent with the read ends in fds_, Pump() moves bytes from them into seen_, and WaitForOutput()
 * and Wait() both run on Pump(), so output read by one is still there for the other. Wait() also
 * reaps the child and sets pid_ to -1, which tells the destructor that nothing is left to kill.
 */
#include "player_process.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>

namespace zarnplay::testing {
namespace {

[[noreturn]] void StartInChild(const std::vector<std::string>& args,
                               const std::map<std::string, std::optional<std::string>>& env) {
    for (const auto& [name, value] : env) {
        if (value) {
            setenv(name.c_str(), value->c_str(), 1);
        } else {
            unsetenv(name.c_str());
        }
    }
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(ZARNPLAY_PATH));
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(ZARNPLAY_PATH, argv.data());
    // Reached only if execv fails. _exit skips the exit handlers and stdio buffers copied from the
    // parent; the parent sees status 127.
    _exit(127);
}

}  // namespace

PlayerProcess::PlayerProcess(const std::vector<std::string>& args, const Launch& launch) {
    if (launch.terminal) {
        winsize size = {};
        size.ws_col = launch.terminal->columns;
        size.ws_row = launch.terminal->rows;
        int master = -1;
        // The child gets the terminal as all three standard streams, so fds_[1] stays -1.
        pid_ = forkpty(&master, nullptr, nullptr, &size);
        if (pid_ == 0) StartInChild(args, launch.env);
        if (pid_ < 0) throw std::runtime_error("forkpty");
        fds_[0] = master;
        return;
    }
    int out_pipe[2];
    int err_pipe[2];
    // dup2 clears close-on-exec on its copies, so the player keeps only its standard streams.
    if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    pid_ = fork();
    if (pid_ == 0) {
        dup2(out_pipe[1], STDOUT_FILENO);
        dup2(err_pipe[1], STDERR_FILENO);
        const int input = open(launch.input.empty() ? "/dev/null" : launch.input.c_str(), O_RDONLY);
        dup2(input, STDIN_FILENO);
        StartInChild(args, launch.env);
    }
    if (pid_ < 0) throw std::runtime_error("fork");
    // While the parent held a write end, its reads would never reach end of file.
    close(out_pipe[1]);
    close(err_pipe[1]);
    fds_[0] = out_pipe[0];
    fds_[1] = err_pipe[0];
}

PlayerProcess::~PlayerProcess() {
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        Wait();
    }
}

void PlayerProcess::Signal(int signal) const { kill(pid_, signal); }

void PlayerProcess::Resize(TerminalSize size) const {
    winsize window = {};
    window.ws_col = size.columns;
    window.ws_row = size.rows;
    ioctl(fds_[0], TIOCSWINSZ, &window);
}

bool PlayerProcess::Pump(int timeout_ms) {
    pollfd polled[2] = {{fds_[0], POLLIN, 0}, {fds_[1], POLLIN, 0}};
    std::string* into[2] = {&seen_.out, &seen_.err};
    if (fds_[0] < 0 && fds_[1] < 0) return false;
    // A timeout or an interrupted poll is not the end, so callers try again.
    if (poll(polled, 2, timeout_ms) <= 0) return true;
    for (int i = 0; i < 2; ++i) {
        if (fds_[i] < 0 || polled[i].revents == 0) continue;
        char chunk[4096];
        const ssize_t got = read(fds_[i], chunk, sizeof chunk);
        if (got > 0) {
            into[i]->append(chunk, static_cast<std::size_t>(got));
        } else {  // end of file; a pseudo-terminal says EIO instead
            close(fds_[i]);
            fds_[i] = -1;
        }
    }
    return true;
}

bool PlayerProcess::WaitForOutput(const std::string& text) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Searching everything seen so far also finds text split between two reads.
    while (seen_.out.find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() > give_up || !Pump(100)) return false;
    }
    return true;
}

Finished PlayerProcess::Wait() {
    // Drained before waitpid, since a player blocked on a full pipe would never exit.
    while (Pump(-1)) {
    }
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    // For example, SIGKILL (9) gives 137.
    seen_.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return seen_;
}

Finished RunPlayer(const std::vector<std::string>& args, std::map<std::string, std::optional<std::string>> env) {
    // Keeps an entry the caller passed, even one without a value, which unsets the variable.
    env.try_emplace("ZARNDSND_OUTPUT", "null");
    return PlayerProcess(args, env).Wait();
}

}  // namespace zarnplay::testing
