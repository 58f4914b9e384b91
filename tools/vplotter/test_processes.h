// Helpers for the tests that run real processes (the plotter, the modem
// probe): start one with its standard output on a pipe, read from it, and
// wait for conditions, each with a deadline and without fixed sleeps.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace penspool::vplotter::testing {

using Clock = std::chrono::steady_clock;
constexpr std::chrono::seconds DEADLINE{20};

/// A started process and the read end of its standard output.
struct Child {
    pid_t pid = -1;
    int output = -1;
};

/// Starts `argv` with `extraEnv` ("NAME=VALUE") added to the environment and
/// its standard output on a pipe; pid -1 on failure.
inline Child start_process(const std::vector<std::string>& argv,
                           const std::vector<std::string>& extraEnv = {}) {
    Child child;
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0)
        return child;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    std::vector<std::string> words = argv;
    std::vector<char*> args;
    for (std::string& word : words) args.push_back(word.data());
    args.push_back(nullptr);
    std::vector<std::string> env = extraEnv;
    for (char** e = environ; *e != nullptr; ++e) {
        std::string entry = *e;
        std::string name = entry.substr(0, entry.find('='));
        bool replaced = false;
        for (const std::string& extra : extraEnv) replaced |= extra.rfind(name + "=", 0) == 0;
        if (!replaced)
            env.push_back(entry);
    }
    std::vector<char*> envp;
    for (std::string& entry : env) envp.push_back(entry.data());
    envp.push_back(nullptr);
    if (posix_spawn(&child.pid, args[0], &actions, nullptr, args.data(), envp.data()) != 0)
        child.pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    child.output = pipeFds[0];
    return child;
}

/// Reads one line (without its newline) from `fd` before the deadline; what
/// was read so far when the deadline or the end of the output comes first.
inline std::string read_line(int fd, std::chrono::milliseconds within = DEADLINE) {
    std::string line;
    auto deadline = Clock::now() + within;
    while (Clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0)
            continue;
        char c = 0;
        if (read(fd, &c, 1) != 1)
            break;
        if (c == '\n')
            break;
        line += c;
    }
    return line;
}

/// Everything `fd` gives until its end (or the deadline).
inline std::string read_all(int fd) {
    std::string text;
    auto deadline = Clock::now() + DEADLINE;
    while (Clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0)
            continue;
        char chunk[512];
        ssize_t n = read(fd, chunk, sizeof chunk);
        if (n <= 0)
            break;
        text.append(chunk, static_cast<std::size_t>(n));
    }
    return text;
}

/// Waits until `condition` holds, looking every 10 ms; false at the deadline.
inline bool wait_until(const std::function<bool()>& condition,
                       std::chrono::milliseconds within = DEADLINE) {
    auto deadline = Clock::now() + within;
    while (!condition()) {
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

/// Waits for `pid` to end; its exit status, 128+signal, or -1 at the deadline
/// (the process is then killed).
inline int wait_for_exit(pid_t pid) {
    int status = 0;
    bool ended = wait_until([&] { return waitpid(pid, &status, WNOHANG) == pid; });
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return -1;
    }
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

/// Runs `argv` to its end and returns its standard output.
inline std::string run_for_output(const std::vector<std::string>& argv,
                                  const std::vector<std::string>& extraEnv = {}) {
    Child child = start_process(argv, extraEnv);
    if (child.pid < 0)
        return "cannot start " + argv[0];
    std::string output = read_all(child.output);
    close(child.output);
    wait_for_exit(child.pid);
    return output;
}

/// The whole contents of a file; empty when it cannot be read.
inline std::string file_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace penspool::vplotter::testing
