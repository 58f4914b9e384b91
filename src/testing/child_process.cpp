/*
 * Starts programs by fork and execve and follows them to their end with polling waits. start_child
 * prepares arguments, environment and pipes, forks, and gives the child a finished Plan to carry
 * out. The caller then reads the pipes, closes them with close_child_pipes and reaps the pid
 * through reap_within or a function built on it. run_for_output goes through that whole path in
 * one call.
 */
#include "testing/child_process.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace penspool {

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::chrono::milliseconds STEP{5};
// These two follow the shell's custom, but a started program may end with the same codes itself.
constexpr int CANNOT_SET_UP = 126;
constexpr int CANNOT_RUN = 127;

// This process's environment with the launch's changes, as NAME=VALUE texts.
std::vector<std::string> environment_for(const ChildLaunch& launch) {
    // The map keeps one value per name, so a change replaces the inherited entry instead of
    // standing beside it.
    std::map<std::string, std::string> variables;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        std::string text(*entry);
        std::size_t equals = text.find('=');
        // Only the first equals sign divides: A=b=c is the name A with the value b=c.
        if (equals != std::string::npos)
            variables[text.substr(0, equals)] = text.substr(equals + 1);
    }
    for (const auto& [name, value] : launch.environment) {
        if (value) {
            variables[name] = *value;
        } else {
            variables.erase(name);
        }
    }
    std::vector<std::string> result;
    for (const auto& [name, value] : variables) result.push_back(name + "=" + value);
    return result;
}

// The pointers lead into `texts`, which must stay alive and unchanged while they are used. The
// closing null is the end mark execve needs.
std::vector<char*> pointers_to(std::vector<std::string>& texts) {
    std::vector<char*> result;
    for (std::string& text : texts) result.push_back(text.data());
    result.push_back(nullptr);
    return result;
}

// Everything the child needs, worked out before the fork: after it only
// async-signal-safe calls are made.
struct Plan {
    ChildStream kind[3];
    const char* path[3];
    int pipeEnd[3];  ///< the child's end of a pipe
    int terminal;
    bool newSession;
    const char* directory;
    int user;
    pid_t parent;
};

// In the child: one standard stream as the plan says.
bool set_up_stream(const Plan& plan, int stream) {
    int fd = -1;
    switch (plan.kind[stream]) {
        case ChildStream::INHERIT:
            // Without a terminal, fork has already passed the stream on, so nothing is left to do.
            if (plan.terminal < 0)
                return true;
            return dup2(plan.terminal, stream) == stream;
        case ChildStream::DEV_NULL:
            fd = open("/dev/null", stream == STDIN_FILENO ? O_RDONLY : O_WRONLY);
            break;
        case ChildStream::PIPE:
            return dup2(plan.pipeEnd[stream], stream) == stream;
        case ChildStream::FILE:
            // Output and errors to one file share one open file, as 2>&1 does.
            if (stream == STDERR_FILENO && plan.kind[STDOUT_FILENO] == ChildStream::FILE &&
                std::strcmp(plan.path[STDOUT_FILENO], plan.path[STDERR_FILENO]) == 0) {
                // Opening the path a second time would give its own offset, and the two streams
                // would overwrite each other's text.
                return dup2(STDOUT_FILENO, STDERR_FILENO) == STDERR_FILENO;
            }
            fd = stream == STDIN_FILENO
                     ? open(plan.path[stream], O_RDONLY)
                     : open(plan.path[stream], O_WRONLY | O_CREAT | O_TRUNC, 0644);
            break;
    }
    if (fd < 0)
        return false;
    bool placed = dup2(fd, stream) == stream;
    close(fd);
    return placed;
}

// Failures leave by _exit, as exit would run the parent's exit handlers and flush its copied stdio
// buffers a second time.
[[noreturn]] void become_child(const Plan& plan, char** argv, char** envp) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // A parent that died before prctl took effect sends no death signal. The child then has a new
    // parent, which this comparison notices.
    if (getppid() != plan.parent)
        _exit(CANNOT_RUN);
    if (plan.terminal >= 0) {
        // Only a session leader can take a controlling terminal, so setsid has to come before
        // TIOCSCTTY.
        if (setsid() < 0 || ioctl(plan.terminal, TIOCSCTTY, 0) != 0)
            _exit(CANNOT_SET_UP);
    } else if (plan.newSession && setsid() < 0) {
        _exit(CANNOT_SET_UP);
    }
    // Output must be placed before errors, because errors may be a copy of it.
    for (int stream : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (!set_up_stream(plan, stream))
            _exit(CANNOT_SET_UP);
    }
    // The streams are already open here, so relative stream paths start from the old directory,
    // while a relative argv[0] is looked up from the new one.
    if (plan.directory != nullptr && chdir(plan.directory) != 0)
        _exit(CANNOT_SET_UP);
    if (plan.user >= 0 && geteuid() == 0) {
        auto id = static_cast<uid_t>(plan.user);
        // The user id goes last: once it is given up, the process may no longer change its groups.
        if (setgroups(0, nullptr) != 0 || setgid(id) != 0 || setuid(id) != 0)
            _exit(CANNOT_SET_UP);
    }
    // There is no PATH search, so argv[0] must be a path. execve returns only when it fails.
    execve(argv[0], argv, envp);
    _exit(CANNOT_RUN);
}

void close_if_open(int& fd) {
    if (fd >= 0)
        close(fd);
    fd = -1;
}

}  // namespace

Child start_child(const ChildLaunch& launch) {
    Child child;
    if (launch.argv.empty()) {
        child.failure = "nothing to start";
        return child;
    }
    // Copies, because execve wants writable pointers and `launch` is const. They live past the
    // fork, and the child has them in its own copy of memory.
    std::vector<std::string> args = launch.argv;
    std::vector<std::string> env = environment_for(launch);
    std::vector<char*> argv = pointers_to(args);
    std::vector<char*> envp = pointers_to(env);

    const ChildStream kinds[3] = {launch.input, launch.output, launch.errors};
    const std::string* paths[3] = {&launch.inputPath, &launch.outputPath, &launch.errorsPath};
    Plan plan{};
    int ours[3] = {-1, -1, -1};
    for (int stream = 0; stream < 3; ++stream) {
        plan.kind[stream] = kinds[stream];
        plan.path[stream] = paths[stream]->c_str();
        plan.pipeEnd[stream] = -1;
        if (kinds[stream] != ChildStream::PIPE)
            continue;
        int ends[2];
        // Close-on-exec keeps the raw pipe ends out of the started program. The copy that dup2
        // makes lacks the flag and so stays open as the standard stream.
        if (pipe2(ends, O_CLOEXEC) != 0) {
            child.failure = std::string("pipe: ") + std::strerror(errno);
            for (int i = 0; i < 3; ++i) {
                close_if_open(ours[i]);
                close_if_open(plan.pipeEnd[i]);
            }
            return child;
        }
        // The child reads stdin's pipe and writes the others.
        plan.pipeEnd[stream] = stream == STDIN_FILENO ? ends[0] : ends[1];
        ours[stream] = stream == STDIN_FILENO ? ends[1] : ends[0];
    }
    plan.terminal = launch.terminal;
    plan.newSession = launch.newSession;
    plan.directory = launch.workingDirectory.empty() ? nullptr : launch.workingDirectory.c_str();
    plan.user = launch.runAsUser;
    plan.parent = getpid();

    child.pid = fork();
    if (child.pid == 0)
        become_child(plan, argv.data(), envp.data());
    // While this process held the writing end of an output pipe, reading it would never come to an
    // end. This stands before the fork check so that a failed fork gives the ends back too.
    for (int& end : plan.pipeEnd) close_if_open(end);
    if (child.pid < 0) {
        child.failure = std::string("fork: ") + std::strerror(errno);
        for (int& end : ours) close_if_open(end);
        return child;
    }
    child.input = ours[STDIN_FILENO];
    child.output = ours[STDOUT_FILENO];
    child.errors = ours[STDERR_FILENO];
    return child;
}

void close_child_pipes(Child& child) {
    close_if_open(child.input);
    close_if_open(child.output);
    close_if_open(child.errors);
}

namespace {

// Reads `fd` until its end, the deadline or, for one line, its line feed.
// A line is read a byte at a time, so nothing after it is taken away.
std::string read_until(int fd, std::chrono::milliseconds within, bool oneLine) {
    std::string text;
    Clock::time_point deadline = Clock::now() + within;
    while (Clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        // Waits one STEP at most, so a silent pipe still lets the loop look at the deadline.
        if (poll(&p, 1, static_cast<int>(STEP.count())) <= 0)
            continue;
        char chunk[512];
        ssize_t n = read(fd, chunk, oneLine ? 1 : sizeof chunk);
        // A closed pipe gives 0 and ends the loop. The byte is looked at only after n shows that
        // one was read.
        if (n <= 0 || (oneLine && chunk[0] == '\n'))
            break;
        text.append(chunk, static_cast<std::size_t>(n));
    }
    return text;
}

}  // namespace

std::string read_line(int fd, std::chrono::milliseconds within) {
    return read_until(fd, within, true);
}

std::string read_all(int fd, std::chrono::milliseconds within) {
    return read_until(fd, within, false);
}

bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds within) {
    Clock::time_point deadline = Clock::now() + within;
    for (;;) {
        // The condition is asked before the clock, so even a wait of zero asks it once.
        if (condition())
            return true;
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(STEP);
    }
}

std::optional<int> reap_within(pid_t pid, std::chrono::milliseconds within,
                               const std::function<void()>& between) {
    Clock::time_point deadline = Clock::now() + within;
    for (;;) {
        int status = 0;
        pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid)
            return status;
        // An interrupted call is tried again. Other errors, such as ECHILD for a pid already
        // reaped, give none at once without waiting for the deadline.
        if (done < 0 && errno != EINTR)
            return std::nullopt;
        if (Clock::now() >= deadline)
            return std::nullopt;
        if (between) {
            // `between` takes the place of the sleep, so it sets the pace of the loop, and the
            // deadline is only looked at once it returns. A caller can use it to empty a pipe that
            // the child might otherwise block on.
            between();
        } else {
            std::this_thread::sleep_for(STEP);
        }
    }
}

int stop_child(pid_t pid, std::chrono::milliseconds grace, int signal) {
    // `pid` must be a child not yet reaped. Until it is reaped its number cannot pass to another
    // process, so the signals reach the right one.
    kill(pid, signal);
    if (std::optional<int> status = reap_within(pid, grace))
        return *status;
    kill(pid, SIGKILL);
    int status = 0;
    // SIGKILL cannot be caught or ignored, so this wait has no deadline, and only an interruption
    // repeats it.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

bool process_running(pid_t pid) {
    std::string stat = file_text("/proc/" + std::to_string(pid) + "/stat");
    // The state stands after the command's name, which may hold anything.
    std::size_t close = stat.rfind(')');
    // In "42 (a) b) S 1" the last bracket ends the name, and the state S stands two places further
    // on. A pid that is gone gives an empty text, hence no bracket and false.
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z' &&
           stat[close + 2] != 'X';
}

int exit_code(int waitStatus) {
    // A child ended by SIGKILL, signal 9, gives 137, and one that exits with 3 gives 3.
    return WIFSIGNALED(waitStatus) ? 128 + WTERMSIG(waitStatus) : WEXITSTATUS(waitStatus);
}

int wait_for_exit(pid_t pid, std::chrono::milliseconds within) {
    if (std::optional<int> status = reap_within(pid, within))
        return exit_code(*status);
    // Kills and reaps at once, so no zombie stays behind. The -1 cannot be mistaken for an exit
    // code, as those are never negative.
    stop_child(pid, std::chrono::milliseconds(0), SIGKILL);
    return -1;
}

std::string run_for_output(const std::vector<std::string>& argv,
                           const std::map<std::string, std::optional<std::string>>& env) {
    ChildLaunch launch;
    launch.argv = argv;
    launch.environment = env;
    launch.output = ChildStream::PIPE;
    Child child = start_child(launch);
    if (child.pid < 0)
        return "cannot start " + argv[0];
    // Reading comes before waiting: a child that writes more than the pipe holds would block and
    // never end. Each of the two steps has its own deadline, so together they can take twice
    // CHILD_DEADLINE.
    std::string output = read_all(child.output);
    close_child_pipes(child);
    wait_for_exit(child.pid);
    return output;
}

std::string file_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    // Reads to the end instead of asking for a size, since files under /proc report a size of 0.
    text << in.rdbuf();
    return text.str();
}

}  // namespace penspool
