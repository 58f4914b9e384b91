#include "harness/printer_app.h"

#include <signal.h>
#include <sys/stat.h>

#include <sstream>
#include <utility>

#include "testing/child_process.h"
#include "testing/ser2net_server.h"

namespace penspool::e2e {
namespace {

constexpr std::chrono::milliseconds STOP_GRACE{5000};
constexpr const char* IPPTOOL = "/usr/bin/ipptool";
constexpr const char* PRINT_JOB_TEST = "/usr/share/cups/ipptool/print-job.test";

bool exists(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0;
}

}  // namespace

PrinterApp::PrinterApp(std::string binary, std::string directory, std::vector<std::string> options)
    : binary_(std::move(binary)), directory_(std::move(directory)), options_(std::move(options)) {}

PrinterApp::~PrinterApp() {
    if (pid_ > 0)
        stop_child(pid_, STOP_GRACE, SIGTERM);
}

Command PrinterApp::command_for(const std::vector<std::string>& argv) const {
    Command command;
    command.argv = argv;
    command.environment["TMPDIR"] = directory_;
    command.environment["SNAP_COMMON"] = directory_;
    command.environment["LSAN_OPTIONS"] = "suppressions=" SERVER_TEST_FILES "/pappl.supp";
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
    Child child = start_child(launch);
    if (child.pid < 0) {
        error_ = child.failure;
        return false;
    }
    pid_ = child.pid;
    const std::string socket = directory_ + "/penspool-server.sock";
    bool answers = wait_until([&] {
        return !process_running(pid_) || (exists(socket) && command({"printers"}).status.exited);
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

std::string PrinterApp::displayed(const std::string& printer, const std::string& test,
                                  const std::string& name,
                                  const std::vector<std::string>& variables) const {
    std::vector<std::string> arguments = {"-c"};
    for (const std::string& variable : variables)
        arguments.insert(arguments.end(), {"-d", variable});
    arguments.insert(arguments.end(),
                     {printer_uri(printer), std::string(SERVER_TEST_FILES) + "/" + test});
    PlainRun run = ipptool(arguments);
    // "NAME\nVALUE\n"
    std::istringstream lines(run.output);
    std::string heading;
    std::string value;
    if (!std::getline(lines, heading) || heading != name || !std::getline(lines, value))
        return "";
    return value;
}

std::string PrinterApp::job_state(const std::string& printer, int job) const {
    return displayed(printer, "job-state.test", "job-state", {"job=" + std::to_string(job)});
}

std::string PrinterApp::printer_state(const std::string& printer) const {
    return displayed(printer, "printer-state.test", "printer-state", {});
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

std::string PrinterApp::log() const {
    return file_text(directory_ + "/log");
}

}  // namespace penspool::e2e
