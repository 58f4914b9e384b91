// The CUPS backend: the program the print system runs for a queue whose
// device URI begins with "penspool:", a second front end over the same core
// as the program, with no status screen and no keyboard.
//
// Run with no arguments it lists the serial ports (cups/device_listing.h).
// Run with a job's arguments,
//
//   penspool JOB-ID USER TITLE COPIES OPTIONS [FILE]
//
// it takes the device and the settings from the device URI (DEVICE_URI, or
// the first argument; cups/device_uri.h), sends FILE, or standard input
// when there is none, COPIES times (once from standard input: the filters
// have made the copies then), and reports progress and waits as the
// print system's message lines (cups/job_status.h). The job's cancel
// (SIGTERM) stops the file as Ctrl-Break does. Every way out has an exit
// status of the print system's own:
//
//   BACKEND_OK      the job was sent whole
//   BACKEND_FAILED  the job cannot be sent: its file cannot be read, a
//                   directive or a plotter's reply cannot be read, the paper
//                   is too small, the line cannot be set up; or it was
//                   cancelled. The queue's error policy says what follows.
//   BACKEND_CANCEL  the job needs a pen change, which nobody can make here:
//                   the ERROR line names the pens and the stalls
//   BACKEND_STOP    the queue's device URI or configuration file cannot be
//                   used: no job of this queue can be sent until it is mended
//   BACKEND_RETRY   the device is not there (an adapter unplugged, a pty gone),
//                   another program holds it, or the line was lost mid-job:
//                   the job is tried again later from its start
#pragma once

#include <string>

#include "core/settings.h"
#include "cups/device_uri.h"
#include "driver/send_job.h"

namespace penspool {

/// Exit statuses of a backend, as the print system reads them.
constexpr int BACKEND_OK = 0;
constexpr int BACKEND_FAILED = 1;
constexpr int BACKEND_STOP = 4;
/// The job is cancelled, not tried again (CUPS_BACKEND_CANCEL).
constexpr int BACKEND_CANCEL = 5;
constexpr int BACKEND_RETRY = 6;

/// The variable in which the print system hands over the device URI.
constexpr const char* DEVICE_URI_VARIABLE = "DEVICE_URI";

/// The device and the settings of a job from a device URI: the built-in
/// defaults on the backend's port, then the URI's configuration file and
/// fields. False with the reason in `error`: no job of that URI can be sent.
bool job_of_device_uri(const char* uri, std::string& device, PlotSettings& settings,
                       UriError& error);

/// How a job ended, as the print system reads it: the exit status, and the
/// message line (its kind, "INFO" or "ERROR", and its text).
struct BackendEnd {
    int status = BACKEND_OK;
    std::string kind;
    std::string text;
};
/// The end of a job to `device` of `copies` copies that ended as `ending`,
/// its file `file`.
BackendEnd job_ending_end(const JobEnding& ending, const PlotFileState& file,
                          const std::string& device, int copies);

/// Installs the real serial kit, the job's status display and the cancel,
/// then runs the backend; never returns.
[[noreturn]] void run_backend(int argc, char** argv);
/// The backend over whatever kit is installed: lists the devices or sends
/// the job; always ends through end_process with a status above.
[[noreturn]] void drive_backend(int argc, char** argv);

}  // namespace penspool
