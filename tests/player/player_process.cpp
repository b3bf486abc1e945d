#include "player_process.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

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
    _exit(127);
}

}  // namespace

PlayerProcess::PlayerProcess(const std::vector<std::string>& args,
                             const std::map<std::string, std::optional<std::string>>& env, bool terminal) {
    int err_pipe[2];
    if (pipe2(err_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    if (terminal) {
        int master = -1;
        pid_ = forkpty(&master, nullptr, nullptr, nullptr);
        if (pid_ == 0) {
            dup2(err_pipe[1], STDERR_FILENO);
            StartInChild(args, env);
        }
        out_ = master;
    } else {
        int out_pipe[2];
        if (pipe2(out_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out_pipe[1], STDOUT_FILENO);
            dup2(err_pipe[1], STDERR_FILENO);
            const int no_input = open("/dev/null", O_RDONLY);
            dup2(no_input, STDIN_FILENO);
            StartInChild(args, env);
        }
        close(out_pipe[1]);
        out_ = out_pipe[0];
    }
    if (pid_ < 0) throw std::runtime_error("fork");
    close(err_pipe[1]);
    err_ = err_pipe[0];
}

PlayerProcess::~PlayerProcess() {
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        Wait();
    }
}

void PlayerProcess::Signal(int signal) const { kill(pid_, signal); }

Finished PlayerProcess::Wait() {
    Finished finished;
    pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
    std::string* into[2] = {&finished.out, &finished.err};
    int open_streams = 2;
    while (open_streams > 0) {
        if (poll(fds, 2, -1) < 0) continue;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char chunk[4096];
            const ssize_t got = read(fds[i].fd, chunk, sizeof chunk);
            if (got > 0) {
                into[i]->append(chunk, static_cast<std::size_t>(got));
            } else {  // end of file; a pseudo-terminal says EIO instead
                close(fds[i].fd);
                fds[i].fd = -1;
                --open_streams;
            }
        }
    }
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    finished.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return finished;
}

Finished RunPlayer(const std::vector<std::string>& args, std::map<std::string, std::optional<std::string>> env) {
    env.try_emplace("ZARNDSND_OUTPUT", "null");
    return PlayerProcess(args, env).Wait();
}

}  // namespace zarnplay::testing
