#include "harness/printer_app.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <utility>

#include "testing/child_process.h"
#include "testing/ser2net_server.h"

namespace penspool::e2e {
namespace {

constexpr std::chrono::milliseconds STOP_GRACE{5000};
constexpr const char* IPPTOOL = "/usr/bin/ipptool";
constexpr const char* LPSTAT = "/usr/bin/lpstat";
constexpr const char* PRINT_JOB_TEST = "/usr/share/cups/ipptool/print-job.test";
// Names another build of the server to run in place of the tests' own, e.g.
// one built under ThreadSanitizer (scripts/test).
constexpr const char* SERVER_VARIABLE = "PENSPOOL_TEST_SERVER";

bool exists(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0;
}

// The value of `line` when it is ipptool -tv's "    NAME (TYPE) = VALUE"
// for attribute `name`; "" otherwise.
std::string attribute_value(const std::string& line, const std::string& name) {
    std::size_t start = line.find_first_not_of(' ');
    if (start == std::string::npos || line.compare(start, name.size() + 2, name + " (") != 0)
        return "";
    std::size_t equals = line.find(") = ", start);
    return equals == std::string::npos ? "" : line.substr(equals + 4);
}

// The first value `output` shows for attribute `name`.
std::string value_of(const std::string& output, const std::string& name) {
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line))
        if (std::string value = attribute_value(line, name); !value.empty())
            return value;
    return "";
}

}  // namespace

PrinterApp::PrinterApp(std::string binary, std::string directory, std::vector<std::string> options)
    : binary_(std::move(binary)), directory_(std::move(directory)), options_(std::move(options)) {
    if (const char* other = std::getenv(SERVER_VARIABLE); other != nullptr && other[0] != '\0')
        binary_ = other;
}

PrinterApp::~PrinterApp() {
    if (pid_ > 0)
        stop_child(pid_, STOP_GRACE, SIGTERM);
}

Command PrinterApp::command_for(const std::vector<std::string>& argv) const {
    Command command;
    command.argv = argv;
    // The framework removes a job's file when it is in its temporary
    // directory, as it does in its spool; the state directory, with the job
    // journal, is beside it, not in it, as /var/lib is beside /tmp.
    command.environment["TMPDIR"] = directory_ + "/tmp";
    command.environment["SNAP_COMMON"] = directory_;
    command.environment["LSAN_OPTIONS"] = "suppressions=" SERVER_TEST_FILES "/pappl.supp";
    for (const auto& [name, value] : environment_) command.environment[name] = value;
    return command;
}

bool PrinterApp::start() {
    port_ = closed_loopback_port();
    if (port_ == 0) {
        error_ = "no free port";
        return false;
    }
    Command serve = command_for({binary_, "server", "-o", "listen-hostname=127.0.0.1", "-o",
                                 "server-port=" + std::to_string(port_), "-o",
                                 "state-directory=" + directory_ + "/state", "-o",
                                 "log-file=" + directory_ + "/log", "-o", "log-level=debug"});
    for (const std::string& option : options_) serve.argv.insert(serve.argv.end(), {"-o", option});
    ChildLaunch launch;
    launch.argv = serve.argv;
    launch.environment = serve.environment;
    launch.input = ChildStream::DEV_NULL;
    launch.output = ChildStream::FILE;
    launch.outputPath = directory_ + "/server.out";
    launch.errors = ChildStream::FILE;
    launch.errorsPath = launch.outputPath;
    launch.newSession = true;
    mkdir((directory_ + "/tmp").c_str(), 0700);
    // A server that crashed leaves its socket behind.
    unlink((directory_ + "/penspool-server.sock").c_str());
    Child child = start_child(launch);
    if (child.pid < 0) {
        error_ = child.failure;
        return false;
    }
    pid_ = child.pid;
    const std::string socket = directory_ + "/penspool-server.sock";
    bool answers = wait_until([&] {
        if (!process_running(pid_))
            return true;
        if (!exists(socket))
            return false;
        PlainRun listed = command({"printers"});
        return listed.status.exited && listed.status.code == 0;
    });
    if (!answers || !process_running(pid_)) {
        error_ = "the server did not come up: " + file_text(directory_ + "/server.out") + log();
        return false;
    }
    return true;
}

PlainRun PrinterApp::command(const std::vector<std::string>& words) const {
    std::vector<std::string> argv = {binary_};
    argv.insert(argv.end(), words.begin(), words.end());
    return run_without_terminal(command_for(argv));
}

PlainRun PrinterApp::add_printer(const std::string& name, const std::string& deviceUri,
                                 const std::string& driver) const {
    return command({"add", "-d", name, "-v", deviceUri, "-m", driver});
}

std::string PrinterApp::web_url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::string PrinterApp::printer_uri(const std::string& name) const {
    if (throughSocket_) {
        std::string host;
        for (char c : directory_ + "/penspool-server.sock")
            host += c == '/' ? "%2F" : std::string(1, c);
        return "ipp://" + host + "/ipp/print/" + name;
    }
    return "ipp://127.0.0.1:" + std::to_string(port_) + "/ipp/print/" + name;
}

PlainRun PrinterApp::lpstat(const std::vector<std::string>& arguments) const {
    std::vector<std::string> argv = {LPSTAT, "-h", "127.0.0.1:" + std::to_string(port_)};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return run_without_terminal(command_for(argv));
}

PlainRun PrinterApp::ipptool(const std::vector<std::string>& arguments) const {
    std::vector<std::string> argv = {IPPTOOL};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return run_without_terminal(command_for(argv));
}

int PrinterApp::print(const std::string& printer, const std::string& path,
                      const std::string& format) {
    return submit(printer, path, PRINT_JOB_TEST, {"filetype=" + format});
}

int PrinterApp::print_copies(const std::string& printer, const std::string& path,
                             const std::string& format, int copies) {
    return submit(printer, path, SERVER_TEST_FILES "/print-copies.test",
                  {"filetype=" + format, "copies=" + std::to_string(copies)});
}

int PrinterApp::submit(const std::string& printer, const std::string& path, const std::string& test,
                       const std::vector<std::string>& variables) {
    std::vector<std::string> arguments = {"-tv", "-f", path};
    for (const std::string& variable : variables)
        arguments.insert(arguments.end(), {"-d", variable});
    arguments.insert(arguments.end(), {printer_uri(printer), test});
    PlainRun run = ipptool(arguments);
    const std::string lead = "job-id (integer) = ";
    std::size_t at = run.output.find(lead);
    if (!run.status.exited || run.status.code != 0 || at == std::string::npos) {
        error_ = run.output + run.errors;
        return -1;
    }
    return std::stoi(run.output.substr(at + lead.size()));
}

PlainRun PrinterApp::run_test(const std::string& printer, const std::string& test,
                              const std::vector<std::string>& variables) const {
    std::vector<std::string> arguments = {"-tv"};
    for (const std::string& variable : variables)
        arguments.insert(arguments.end(), {"-d", variable});
    arguments.insert(arguments.end(),
                     {printer_uri(printer), std::string(SERVER_TEST_FILES) + "/" + test});
    return ipptool(arguments);
}

std::string PrinterApp::job_state(const std::string& printer, int job) const {
    return job_attribute(printer, job, "job-state");
}

std::string PrinterApp::job_attribute(const std::string& printer, int job,
                                      const std::string& name) const {
    return value_of(
        run_test(printer, "job-attribute.test", {"job=" + std::to_string(job), "name=" + name})
            .output,
        name);
}

std::string PrinterApp::printer_state(const std::string& printer) const {
    return printer_attribute(printer, "printer-state");
}

std::string PrinterApp::printer_attribute(const std::string& printer,
                                          const std::string& name) const {
    return value_of(run_test(printer, "printer-attribute.test", {"name=" + name}).output, name);
}

std::vector<std::pair<int, std::string>> PrinterApp::active_jobs(const std::string& printer) const {
    std::vector<std::pair<int, std::string>> jobs;
    std::istringstream lines(run_test(printer, "active-jobs.test", {}).output);
    std::string line;
    while (std::getline(lines, line)) {
        std::string id = attribute_value(line, "job-id");
        if (!id.empty())
            jobs.emplace_back(std::stoi(id), "");
        std::string state = attribute_value(line, "job-state");
        if (!state.empty() && !jobs.empty())
            jobs.back().second = state;
    }
    return jobs;
}

bool PrinterApp::release(const std::string& printer, int job) const {
    PlainRun run = run_test(printer, "release-job.test", {"job=" + std::to_string(job)});
    return run.status.exited && run.status.code == 0;
}

bool PrinterApp::wait_job_state(const std::string& printer, int job, const std::string& state,
                                std::chrono::milliseconds deadline) const {
    return wait_until([&] { return job_state(printer, job) == state; }, deadline);
}

bool PrinterApp::stop() {
    if (pid_ < 0)
        return true;
    command({"shutdown"});
    int code = wait_for_exit(pid_, STOP_GRACE);
    pid_ = -1;
    return code == 0;
}

bool PrinterApp::end_with(int signal) {
    if (pid_ < 0)
        return true;
    kill(pid_, signal);
    int code = wait_for_exit(pid_, STOP_GRACE);
    pid_ = -1;
    return code == 0;
}

bool PrinterApp::crash() {
    if (pid_ < 0)
        return true;
    kill(pid_, SIGKILL);
    int code = wait_for_exit(pid_, STOP_GRACE);
    pid_ = -1;
    return code == 128 + SIGKILL;
}

std::string PrinterApp::log() const {
    // Standard error last: a sanitizer's report of a server that died.
    return file_text(directory_ + "/log") + file_text(directory_ + "/server.out");
}

}  // namespace penspool::e2e
