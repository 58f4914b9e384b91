// A private penspool-server for one test: the printer application on
// 127.0.0.1 and a free port, with its state, spool, log and the domain
// socket of its command-line clients in a directory of the test's own.
//
// The framework's clients (add, printers, shutdown...) find their server by
// a domain socket: under $TMPDIR for a user, under $SNAP_COMMON for root.
// Both name the test's directory (TMPDIR its tmp/), for the server and for
// every client, so that tests running side by side never reach each other's
// server.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "harness/terminal.h"

namespace penspool::e2e {

class PrinterApp {
  public:
    /// The server `binary` (or the one $PENSPOOL_TEST_SERVER names) that will
    /// keep its files in `directory` (which must exist), started with the
    /// server options `options` ("NAME=VALUE") beside its own.
    PrinterApp(std::string binary, std::string directory, std::vector<std::string> options = {});
    /// Ends the server if it still runs.
    ~PrinterApp();
    PrinterApp(const PrinterApp&) = delete;
    PrinterApp& operator=(const PrinterApp&) = delete;

    /// Runs the server (once it is started) with `name` set to `value`.
    void set_environment(const std::string& name, const std::string& value) {
        environment_[name] = value;
    }
    /// Starts it and waits until it answers; false with a reason in error().
    bool start();
    const std::string& error() const { return error_; }
    /// The server's process, -1 before start.
    pid_t pid() const { return pid_; }

    /// Runs `penspool-server WORDS...` against this server.
    PlainRun command(const std::vector<std::string>& words) const;
    /// Adds printer `name` for `deviceUri` with `driver`; the add's run.
    PlainRun add_printer(const std::string& name, const std::string& deviceUri,
                         const std::string& driver = "raw") const;
    /// The server's TCP port, 0 before start.
    std::uint16_t port() const { return port_; }
    /// The address of `path` on the server's web pages.
    std::string web_url(const std::string& path) const;
    /// From now on IPP requests go through the server's domain socket, as a
    /// local user's do, which a server that asks for a login lets through.
    void use_socket() { throughSocket_ = true; }
    /// The IPP URI of printer `name`.
    std::string printer_uri(const std::string& name) const;
    /// Runs lpstat against this server with `arguments` (e.g. -l -p NAME).
    PlainRun lpstat(const std::vector<std::string>& arguments) const;
    /// Runs ipptool with `arguments` (e.g. -f FILE URI TEST).
    PlainRun ipptool(const std::vector<std::string>& arguments) const;
    /// Prints `path` on `printer` as `format` with the standard print-job
    /// test; the job id, or -1 with ipptool's output in error().
    int print(const std::string& printer, const std::string& path, const std::string& format);
    /// The same with `copies` copies.
    int print_copies(const std::string& printer, const std::string& path, const std::string& format,
                     int copies);
    /// The job's IPP state ("pending", "held", "processing", "completed",
    /// "aborted", ...); "" when it cannot be asked.
    std::string job_state(const std::string& printer, int job) const;
    /// The value of the job's attribute `name` as ipptool shows it (values
    /// joined by ","); "" when it cannot be asked.
    std::string job_attribute(const std::string& printer, int job, const std::string& name) const;
    /// The printer's IPP state ("idle", "processing", "stopped"); "" when it
    /// cannot be asked.
    std::string printer_state(const std::string& printer) const;
    /// The value of the printer's attribute `name`, as job_attribute.
    std::string printer_attribute(const std::string& printer, const std::string& name) const;
    /// The printer's jobs that have not ended: their ids and states.
    std::vector<std::pair<int, std::string>> active_jobs(const std::string& printer) const;
    /// Releases the held job; false when the server refused.
    bool release(const std::string& printer, int job) const;
    /// Waits until the job is in `state`; false at the deadline.
    bool wait_job_state(const std::string& printer, int job, const std::string& state,
                        std::chrono::milliseconds deadline = DEFAULT_DEADLINE) const;

    /// Ends the server with the shutdown subcommand and waits for it; false
    /// when it did not end in time (it is then killed) or ended badly.
    bool stop();
    /// Ends the server at once with SIGKILL, as a crash does (its job
    /// processes are left to end by themselves); false when it did not end.
    bool crash();
    /// Sends the server `signal` (SIGTERM, as systemctl stop does, or
    /// SIGINT) and waits for it; false when it did not end in time (it is
    /// then killed) or ended badly.
    bool end_with(int signal);
    /// The server's log and its standard error, for failure messages.
    std::string log() const;

  private:
    /// ipptool -tv's output for `test` (a file of SERVER_TEST_FILES) on
    /// `printer` with `variables` ("NAME=VALUE").
    PlainRun run_test(const std::string& printer, const std::string& test,
                      const std::vector<std::string>& variables) const;
    /// Runs ipptool's `test` with -f `path` and `variables`; the job id, or
    /// -1 with ipptool's output in error().
    int submit(const std::string& printer, const std::string& path, const std::string& test,
               const std::vector<std::string>& variables);
    Command command_for(const std::vector<std::string>& argv) const;

    std::string binary_;
    std::string directory_;
    std::vector<std::string> options_;
    std::map<std::string, std::string> environment_;
    bool throughSocket_ = false;
    std::uint16_t port_ = 0;
    pid_t pid_ = -1;
    std::string error_;
};

}  // namespace penspool::e2e
