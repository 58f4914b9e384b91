// A private CUPS scheduler for one test: tests/e2e/cups/private-cupsd
// serving a directory of the test's own, reached by the CUPS clients through
// the socket in it, never the system's CUPS.
//
// The scheduler lives while the script's standard input is open. The
// harness holds the other end of that pipe, so whatever way the test ends,
// a failed assertion, an exception or a crash, the pipe closes and the
// script ends cupsd and every process cupsd started.
//
// Queues are raw: `lpadmin -p NAME -E -v URI` with no model and no PPD, so a
// job reaches the backend exactly as it was submitted.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <iostream>
#include <string>
#include <vector>

#include "harness/terminal.h"

namespace penspool::e2e {

#ifdef PRIVATE_CUPSD_SCRIPT
/// The script this test binary was built with.
inline std::string private_cupsd_script() {
    return PRIVATE_CUPSD_SCRIPT;
}
#endif

/// Debian's own serial backend (cups-filters), a peer to run jobs through.
constexpr const char* DEBIAN_SERIAL_BACKEND = "/usr/lib/cups/backend/serial";

class PrivateCupsd {
  public:
    /// A scheduler that will keep its files in `parent`/cups; `parent`
    /// must exist (a TempDir of the test).
    PrivateCupsd(std::string script, const std::string& parent);
    /// Stops the scheduler if it still runs.
    ~PrivateCupsd();
    PrivateCupsd(const PrivateCupsd&) = delete;
    PrivateCupsd& operator=(const PrivateCupsd&) = delete;

    /// Starts it with `backends` (program paths) in its ServerBin, and
    /// `variables` ("NAME=VALUE") set for every program it runs, and waits
    /// until it answers; false with a reason in error() on failure.
    bool start(const std::vector<std::string>& backends,
               const std::vector<std::string>& variables = {});
    const std::string& error() const { return error_; }
    /// The scheduler's socket, for CUPS_SERVER.
    const std::string& socket() const { return socket_; }

    /// Runs a CUPS client (lpadmin, lp, lpstat, cancel, lpinfo, ipptool) by
    /// its path, against this scheduler, with messages in English.
    PlainRun client(const std::vector<std::string>& argv) const;
    /// Adds an enabled raw queue `name` for `deviceUri`; lpadmin's run.
    PlainRun add_raw_queue(const std::string& name, const std::string& deviceUri) const;
    /// Prints `path` on `queue` with lp and `options`; the job id, or -1
    /// with lp's output in error().
    int print(const std::string& queue, const std::string& path,
              const std::vector<std::string>& options = {});
    /// The job's IPP state: "pending", "pending-held", "processing",
    /// "processing-stopped", "canceled", "aborted" or "completed"; "" when it cannot be asked.
    std::string job_state(const std::string& queue, int job) const;
    /// The queue's state as `lpstat -l -p` shows it: its message and its
    /// "Alerts:" (the printer-state-reasons).
    std::string queue_state(const std::string& queue) const;
    /// Waits until the job is in `state`; false at the deadline.
    bool wait_job_state(const std::string& queue, int job, const std::string& state,
                        std::chrono::milliseconds deadline = DEFAULT_DEADLINE) const;
    /// Cancels the job with `cancel` and waits until it is "canceled": "" then,
    /// else what went wrong (cancel's output, or the state the job is in).
    std::string cancel(const std::string& queue, int job) const;

    /// The processes that make up the scheduler now: the script, cupsd and
    /// everything started below them (backends, the device lister).
    std::vector<pid_t> processes() const;
    /// The processes of the scheduler now that were not among `before`: a
    /// job's backend, for one.
    std::vector<pid_t> started_since(const std::vector<pid_t>& before) const;
    /// Ends the scheduler by closing the script's input and waits for the
    /// script; false when it did not end in time (it is then killed).
    bool stop(std::chrono::milliseconds deadline = DEFAULT_DEADLINE);
    /// The scheduler's log, for failure messages.
    std::string log() const;

  private:
    std::string script_;
    std::string directory_;
    std::string errorPath_;
    std::string jobStateTest_;
    std::string socket_;
    std::string error_;
    pid_t pid_ = -1;
    int input_ = -1;
};

/// The processes among `pids` that still run once the deadline has passed
/// (none as soon as all have ended).
std::vector<pid_t> still_running(const std::vector<pid_t>& pids);

#ifdef PRIVATE_CUPSD_SCRIPT
/// A test with a private scheduler of its own in its temporary directory:
/// skipped unless the test runs as root (cupsd runs its backends as another
/// user only then), started with backends() and variables(), and the end of
/// its log shown when the test fails.
class PrivateCupsdFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        if (geteuid() != 0)
            GTEST_SKIP() << "the private cupsd runs as root only";
        ASSERT_FALSE(temp.path.empty());
        ASSERT_TRUE(cups.start(backends(), variables())) << cups.error();
    }
    void TearDown() override {
        if (!HasFailure())
            return;
        const std::string log = cups.log();
        std::cerr << "The scheduler's log ends:\n"
                  << (log.size() > LOG_SHOWN ? log.substr(log.size() - LOG_SHOWN) : log) << "\n";
    }
    /// The programs for its ServerBin.
    virtual std::vector<std::string> backends() = 0;
    /// "NAME=VALUE" for every program it runs.
    virtual std::vector<std::string> variables() { return {}; }

    static constexpr std::size_t LOG_SHOWN = 8000;
    TempDir temp;
    PrivateCupsd cups{private_cupsd_script(), temp.path};
};
#endif

}  // namespace penspool::e2e
