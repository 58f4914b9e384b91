// The programs the tests start (the virtual plotter, ser2net, a private
// cupsd, the program itself in a terminal or with none, small probes): one
// way to start them, to read what they print, and to end them.
//
// A child gets SIGKILL as its parent-death signal, so not even a test binary
// that crashes leaves one running; the test ends and reaps the ones it
// started. Every wait has a deadline and looks again every few
// milliseconds; none sleeps a fixed time for luck.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace penspool {

/// How long a test waits for a child before it gives up.
constexpr std::chrono::milliseconds CHILD_DEADLINE{20000};

/// Where a child's standard stream goes.
enum class ChildStream {
    INHERIT,   ///< as this process has it (or the child's terminal, when it has one)
    DEV_NULL,  ///< /dev/null
    PIPE,      ///< a pipe whose other end the test keeps
    FILE,      ///< the file at the stream's path: read, or written from empty
};

/// What to start and how.
struct ChildLaunch {
    std::vector<std::string> argv{};  ///< the program's path first
    /// Variables set (a value) or removed (nullopt) on top of this process's
    /// environment.
    std::map<std::string, std::optional<std::string>> environment{};
    ChildStream input = ChildStream::INHERIT;
    ChildStream output = ChildStream::INHERIT;
    ChildStream errors = ChildStream::INHERIT;
    std::string inputPath{};         ///< for FILE
    std::string outputPath{};        ///< for FILE
    std::string errorsPath{};        ///< for FILE; the output's path shares its open file
    std::string workingDirectory{};  ///< empty: this process's
    /// A pty slave: the child leads a session of its own with it as its
    /// controlling terminal and as every INHERIT stream. -1 for none.
    int terminal = -1;
    bool newSession = false;  ///< a session of its own without a terminal
    int runAsUser = -1;       ///< >= 0, when this process is root: that user and group id
};

/// A started child and this process's ends of its pipes (-1 for none).
struct Child {
    pid_t pid = -1;
    int input = -1;
    int output = -1;
    int errors = -1;
    std::string failure;  ///< why it did not start; empty when it did
};

/// Starts `launch`: pid -1 with `failure` set when it cannot start. A program
/// that cannot be run, or a stream or directory that cannot be set up, ends
/// the child with status 127 or 126.
Child start_child(const ChildLaunch& launch);
/// Closes this process's ends of the child's pipes.
void close_child_pipes(Child& child);

/// One line from `fd`, without its line feed: as far as it came before the
/// deadline or the end.
std::string read_line(int fd, std::chrono::milliseconds within = CHILD_DEADLINE);
/// Everything `fd` gives until its end or the deadline.
std::string read_all(int fd, std::chrono::milliseconds within = CHILD_DEADLINE);
/// Looks at `condition` every few milliseconds until it holds: false at the
/// deadline.
bool wait_until(const std::function<bool()>& condition,
                std::chrono::milliseconds within = CHILD_DEADLINE);

/// Reaps `pid` once it has ended, calling `between` (or sleeping a few
/// milliseconds) while it runs: its wait status, or none at the deadline,
/// when it is still running.
std::optional<int> reap_within(pid_t pid, std::chrono::milliseconds within,
                               const std::function<void()>& between = {});
/// Ends `pid`: `signal`, then SIGKILL once `grace` has passed, and reaps it.
/// Its wait status.
int stop_child(pid_t pid, std::chrono::milliseconds grace, int signal);
/// True while `pid` runs: /proc knows it and it is no zombie.
bool process_running(pid_t pid);
/// The exit code of a wait status, or 128 + the signal that ended it.
int exit_code(int waitStatus);
/// Waits for `pid` to end: its exit code (or 128 + the signal), or -1 when it
/// had not ended by the deadline; it is then killed.
int wait_for_exit(pid_t pid, std::chrono::milliseconds within = CHILD_DEADLINE);

/// Runs `argv` to its end (killed at the deadline) and returns its standard
/// output.
std::string run_for_output(const std::vector<std::string>& argv,
                           const std::map<std::string, std::optional<std::string>>& env = {});
/// The whole contents of a file; empty when it cannot be read.
std::string file_text(const std::string& path);

}  // namespace penspool
