// The status display of a send that runs in the printer application's job
// thread: each step of the send path shows on the printer's status, which
// its web page reads, in place of the status screen.
//
// Nobody is at a keyboard: a pause goes on at once, and small paper is
// declined as the CUPS backend declines it.
#pragma once

#include "server/printer_status.h"
#include "status/status_display.h"

namespace penspool::server {

/// The display of a job's send session that shows on `status`, which must
/// outlive the session.
StatusDisplay web_status_display(PrinterStatus& status);

}  // namespace penspool::server
