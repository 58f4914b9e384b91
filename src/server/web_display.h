// The status display of a send that runs in the printer application's job
// thread: each step of the send path shows on the printer's status, which
// its web page reads, in place of the status screen.
//
// Nobody is at a keyboard: a pause goes on at once. A pen change and the
// small-paper question are asked on the page instead (the printer's
// PageQuestion), and the send waits there until somebody answers or the
// job is canceled.
#pragma once

#include "server/printer_status.h"
#include "status/status_display.h"

namespace penspool::server {

/// The small-paper question as the page asks it.
constexpr const char* SMALL_PAPER_QUESTION = "Paper is too small: plot anyway?";

/// The display of a job's send session that shows on `status`, which must
/// outlive the session.
StatusDisplay web_status_display(PrinterStatus& status);

}  // namespace penspool::server
