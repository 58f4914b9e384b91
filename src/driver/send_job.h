// The job interface: how a front end has one plotter send one file, some
// copies of it, from values alone. Every front end that sends a file it was
// handed uses it: the CUPS backend for its job, a test for each of its
// plotters, and the printer application's job thread, one session each.
//
//   SendJob job{.device = "/dev/ttyUSB0", .settings = ..., .display = &mine,
//               .plotHandle = fd, .plotName = "drawing.plt", .copies = 2};
//   SendSession session = job_session(job);  // cancel_send(session) from
//   JobEnding ending = send_job(session, job);  // any thread stops it
//
// The session is built from the job's device, settings and display; nothing
// is read from the environment or from another front end's records, and
// the session holds everything the send keeps, so sessions in several
// threads send at once, each on its own port.
#pragma once

#include <string>

#include "core/errors.h"
#include "core/settings.h"
#include "support/files.h"
#include "transmit/send_result.h"
#include "transmit/send_session.h"

namespace penspool {

struct StatusDisplay;

/// One file to send, with everything its send needs.
struct SendJob {
    /// The plotter's device: a tty path or a serial server's address; ""
    /// the device of the COM port that `settings` names (com_device.h).
    std::string device;
    /// The settings of the job: the defaults refined by the configuration
    /// and the job's own; every copy starts from them.
    PlotSettings settings;
    /// Where the send reports; null the status screen.
    const StatusDisplay* display = nullptr;
    /// The open plot file, read from its start; the caller closes it.
    int plotHandle = -1;
    std::string plotName;  ///< its name as shown
    FileIdentity opened;   ///< the file as it was opened; not known for a stream
    int copies = 1;
    /// Called as each copy begins (1 up to `copies`), where not null.
    void (*copyBegins)(void* context, int copy, int copies) = nullptr;
    void* copyContext = nullptr;
};

/// How a job ended.
struct JobEnding {
    /// KIND_NONE once the link was set up; else why it could not be
    /// (open_serial_link's report), and nothing was sent.
    ErrorReport setUp;
    /// How the last copy that was sent ended (DONE when every copy was).
    SendResult result;
};

/// A fresh session for `job`: its device, its settings, its display, its file.
SendSession job_session(const SendJob& job);
/// Sets the link of `session` up, sends the job's copies one after the other
/// until one does not end DONE, throws away what the plotter sent, and shuts
/// the link. The file stays open. With pen stalls (PENS) in the settings, a
/// pen no stall holds is asked for with the display's penChange (a display
/// that cannot ask ends the copy UNANSWERED before the pen is selected).
JobEnding send_job(SendSession& session, const SendJob& job);

}  // namespace penspool
