#include "harness/private_cupsd.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>

namespace penspool::e2e {

namespace {

constexpr std::chrono::milliseconds STOP_GRACE{5000};

// Asks one job's state of the scheduler; ipptool prints it as CSV.
constexpr const char* JOB_STATE_TEST = R"({
  OPERATION Get-Job-Attributes
  GROUP operation-attributes-tag
  ATTR charset attributes-charset utf-8
  ATTR naturalLanguage attributes-natural-language en
  ATTR uri printer-uri $uri
  ATTR integer job-id $job
  ATTR keyword requested-attributes job-state
  STATUS successful-ok
  DISPLAY job-state
}
)";

// The parent of every process, from /proc.
std::map<pid_t, pid_t> parents() {
    std::map<pid_t, pid_t> result;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || !std::isdigit(static_cast<unsigned char>(name[0])))
            continue;
        std::string stat = read_file(entry.path().string() + "/stat");
        std::size_t close = stat.rfind(')');
        if (close == std::string::npos)
            continue;
        // After the command's name: the state, then the parent's id.
        pid_t parent = 0;
        char state = 0;
        if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &parent) == 2)
            result[std::atoi(name.c_str())] = parent;
    }
    return result;
}

// A socket path as the host part of an ipp: URI.
std::string uri_host(const std::string& path) {
    std::string result;
    for (unsigned char c : path) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_') {
            result += static_cast<char>(c);
        } else {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", c);
            result += escaped;
        }
    }
    return result;
}

std::string last_lines(const std::string& text, std::size_t count) {
    std::size_t at = text.size();
    for (std::size_t i = 0; i <= count && at != std::string::npos && at > 0; ++i) {
        at = text.rfind('\n', at - 1);
    }
    return at == std::string::npos ? text : text.substr(at + 1);
}

}  // namespace

PrivateCupsd::PrivateCupsd(std::string script, const std::string& parent)
    : script_(std::move(script)),
      directory_(parent + "/cups"),
      errorPath_(parent + "/private-cupsd.err"),
      jobStateTest_(parent + "/job-state.test") {}

PrivateCupsd::~PrivateCupsd() {
    stop(STOP_GRACE);
}

bool PrivateCupsd::start(const std::vector<std::string>& backends,
                         const std::vector<std::string>& variables) {
    if (geteuid() != 0) {
        error_ = "the private cupsd runs as root only";
        return false;
    }
    if (!write_file(jobStateTest_, JOB_STATE_TEST)) {
        error_ = "cannot write " + jobStateTest_;
        return false;
    }
    std::vector<std::string> words = {script_, "serve", directory_};
    for (const std::string& variable : variables) {
        words.push_back("--env");
        words.push_back(variable);
    }
    words.insert(words.end(), backends.begin(), backends.end());
    // The script serves as long as its standard input stays open.
    Child child = start_child({.argv = words,
                               .input = ChildStream::PIPE,
                               .output = ChildStream::PIPE,
                               .errors = ChildStream::FILE,
                               .errorsPath = errorPath_});
    if (child.pid < 0) {
        error_ = "cannot start " + script_ + ": " + child.failure;
        return false;
    }
    pid_ = child.pid;
    input_ = child.input;
    // The script gives the scheduler twenty seconds to come up.
    socket_ = read_line(child.output, std::chrono::seconds(40));
    close(child.output);
    if (socket_.empty() || socket_[0] != '/') {
        error_ = "the scheduler did not come up: " + read_file(errorPath_) + last_lines(log(), 20);
        socket_.clear();
        return false;
    }
    return true;
}

PlainRun PrivateCupsd::client(const std::vector<std::string>& argv) const {
    Command command;
    command.argv = argv;
    command.environment = {
        {"CUPS_SERVER", socket_},
        {"CUPS_SERVERROOT", directory_ + "/conf"},
        {"LC_ALL", "C"},
        {"LANG", "C"},
    };
    return run_without_terminal(command);
}

PlainRun PrivateCupsd::add_raw_queue(const std::string& name, const std::string& deviceUri) const {
    return client({"/usr/sbin/lpadmin", "-p", name, "-E", "-v", deviceUri});
}

int PrivateCupsd::print(const std::string& queue, const std::string& path,
                        const std::vector<std::string>& options) {
    std::vector<std::string> argv = {"/usr/bin/lp", "-d", queue};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(path);
    PlainRun run = client(argv);
    // "request id is plotter1-3 (1 file(s))"
    const std::string lead = "request id is " + queue + "-";
    std::size_t at = run.output.find(lead);
    if (!run.status.exited || run.status.code != 0 || at == std::string::npos) {
        error_ = "lp: " + run.output + run.errors;
        return -1;
    }
    return std::atoi(run.output.c_str() + at + lead.size());
}

std::string PrivateCupsd::job_state(const std::string& queue, int job) const {
    PlainRun run = client({"/usr/bin/ipptool", "-c", "-d", "job=" + std::to_string(job),
                           "ipp://" + uri_host(socket_) + "/printers/" + queue, jobStateTest_});
    // "job-state\ncompleted\n"
    std::istringstream lines(run.output);
    std::string heading;
    std::string state;
    if (!std::getline(lines, heading) || heading != "job-state" || !std::getline(lines, state))
        return "";
    return state;
}

std::string PrivateCupsd::queue_state(const std::string& queue) const {
    return client({"/usr/bin/lpstat", "-l", "-p", queue}).output;
}

bool PrivateCupsd::wait_job_state(const std::string& queue, int job, const std::string& state,
                                  std::chrono::milliseconds deadline) const {
    return wait_until([&] { return job_state(queue, job) == state; }, deadline);
}

std::string PrivateCupsd::cancel(const std::string& queue, int job) const {
    PlainRun cancelled = client({"/usr/bin/cancel", queue + "-" + std::to_string(job)});
    if (!cancelled.status.exited || cancelled.status.code != 0)
        return "cancel failed: " + cancelled.errors;
    if (!wait_job_state(queue, job, "canceled"))
        return "the job is " + job_state(queue, job);
    return "";
}

std::vector<pid_t> PrivateCupsd::processes() const {
    if (pid_ <= 0)
        return {};
    std::map<pid_t, pid_t> parentOf = parents();
    std::set<pid_t> found = {pid_};
    for (bool grown = true; grown;) {
        grown = false;
        for (const auto& [pid, parent] : parentOf) {
            if (found.count(parent) != 0 && found.insert(pid).second)
                grown = true;
        }
    }
    return std::vector<pid_t>(found.begin(), found.end());
}

std::vector<pid_t> PrivateCupsd::started_since(const std::vector<pid_t>& before) const {
    std::vector<pid_t> started;
    for (pid_t pid : processes()) {
        if (std::find(before.begin(), before.end(), pid) == before.end())
            started.push_back(pid);
    }
    return started;
}

bool PrivateCupsd::stop(std::chrono::milliseconds deadline) {
    if (input_ >= 0) {
        close(input_);
        input_ = -1;
    }
    if (pid_ <= 0)
        return true;
    bool ended = reap_within(pid_, deadline).has_value();
    // The script's own stop on a signal, and then no more waiting.
    if (!ended)
        stop_child(pid_, STOP_GRACE, SIGTERM);
    pid_ = -1;
    return ended;
}

std::string PrivateCupsd::log() const {
    return read_file(directory_ + "/log/error_log");
}

std::vector<pid_t> still_running(const std::vector<pid_t>& pids) {
    std::vector<pid_t> running;
    wait_until([&] {
        running.clear();
        for (pid_t pid : pids) {
            if (process_running(pid))
                running.push_back(pid);
        }
        return running.empty();
    });
    return running;
}

}  // namespace penspool::e2e
