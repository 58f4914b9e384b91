#include "server/backend_run.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace penspool::server {
namespace {

// How often the cancel is looked at while the backend says nothing.
constexpr int POLL_MS = 100;

std::vector<std::string> environment_with_uri(const std::string& uri) {
    std::vector<std::string> variables;
    for (char** entry = environ; *entry != nullptr; ++entry)
        if (std::strncmp(*entry, "DEVICE_URI=", 11) != 0)
            variables.emplace_back(*entry);
    variables.push_back("DEVICE_URI=" + uri);
    return variables;
}

std::vector<char*> pointers_to(std::vector<std::string>& words) {
    std::vector<char*> pointers;
    for (std::string& word : words) pointers.push_back(word.data());
    pointers.push_back(nullptr);
    return pointers;
}

// Should the server die, the job thread that started the backend goes with
// it, and the kernel sends the backend the SIGTERM of a cancel, which stops
// the pen: no orphan goes on drawing a job that comes back held.
pid_t spawn_backend(const BackendJob& job, int errorsWrite) {
    std::vector<std::string> argv = {job.backend, std::to_string(job.jobId),  job.user,
                                     job.title,   std::to_string(job.copies), "",
                                     job.file};
    std::vector<std::string> variables = environment_with_uri(job.deviceUri);
    std::vector<char*> args = pointers_to(argv);
    std::vector<char*> env = pointers_to(variables);
    int nothing = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (nothing < 0)
        return -1;
    const pid_t server = getpid();
    pid_t pid = fork();
    if (pid == 0) {
        // Only calls that are safe after a fork of a threaded process. The
        // job thread may block signals; the backend needs SIGTERM.
        sigset_t none;
        sigemptyset(&none);
        pthread_sigmask(SIG_SETMASK, &none, nullptr);
        if (prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || getppid() != server)
            _exit(127);
        if (dup2(nothing, STDIN_FILENO) < 0 || dup2(nothing, STDOUT_FILENO) < 0 ||
            dup2(errorsWrite, STDERR_FILENO) < 0)
            _exit(127);
        execve(job.backend.c_str(), args.data(), env.data());
        _exit(127);
    }
    close(nothing);
    return pid;
}

// Hands over every whole line in `pending`, keeping a line not yet ended.
void hand_over_lines(std::string& pending,
                     const std::function<void(const BackendMessage&)>& onMessage) {
    std::size_t end;
    while ((end = pending.find('\n')) != std::string::npos) {
        onMessage(parse_backend_line(pending.substr(0, end)));
        pending.erase(0, end + 1);
    }
}

}  // namespace

BackendMessage parse_backend_line(const std::string& line) {
    std::size_t colon = line.find(": ");
    if (colon == std::string::npos || colon == 0)
        return {"", line};
    for (std::size_t i = 0; i < colon; ++i)
        if (line[i] < 'A' || line[i] > 'Z')
            return {"", line};
    return {line.substr(0, colon), line.substr(colon + 2)};
}

int run_backend_job(const BackendJob& job,
                    const std::function<void(const BackendMessage&)>& onMessage,
                    const std::function<bool()>& canceled) {
    int errors[2];
    if (pipe2(errors, O_CLOEXEC) != 0)
        return -1;
    pid_t pid = spawn_backend(job, errors[1]);
    close(errors[1]);
    if (pid < 0) {
        close(errors[0]);
        return -1;
    }
    std::string pending;
    bool cancelSent = false;
    for (;;) {
        if (!cancelSent && canceled()) {
            kill(pid, SIGTERM);
            cancelSent = true;
        }
        pollfd reader{errors[0], POLLIN, 0};
        int ready = poll(&reader, 1, POLL_MS);
        if (ready < 0 && errno != EINTR)
            break;
        if (ready <= 0)
            continue;
        char buffer[4096];
        ssize_t got = read(errors[0], buffer, sizeof buffer);
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (got <= 0)
            break;
        pending.append(buffer, static_cast<std::size_t>(got));
        hand_over_lines(pending, onMessage);
    }
    close(errors[0]);
    if (!pending.empty())
        onMessage(parse_backend_line(pending));
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    return -1;
}

std::string find_backend(const std::string& serverPath, const std::string& installedPath) {
    std::size_t slash = serverPath.rfind('/');
    if (slash != std::string::npos) {
        std::string beside = serverPath.substr(0, slash) + "/backend/penspool";
        if (access(beside.c_str(), X_OK) == 0)
            return beside;
    }
    if (!installedPath.empty() && access(installedPath.c_str(), X_OK) == 0)
        return installedPath;
    return "";
}

}  // namespace penspool::server
