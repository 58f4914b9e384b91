// What holds a job, shown beyond the printer's page: as the printer's state
// reason (offline while the plotter does not answer, other while it holds
// the line off, marker-supply-empty while a pen change is awaited,
// media-needed while the small-paper question is asked) and as the job's
// message, so that lpstat and ipptool show it too. Wraps the display that
// shows the send on the page.
#pragma once

#include <pappl/pappl.h>

#include "server/printer_status.h"
#include "status/status_display.h"

namespace penspool::server {

/// The state of one job's wrapped display.
struct HoldReasons {
    StatusDisplay shown;  ///< the display on `status` that the send reaches first
    PrinterStatus* status = nullptr;
    pappl_job_t* job = nullptr;
    LineHold hold = LineHold::NONE;  ///< what the reasons show now
};

/// `reasons.shown`, which also sets the printer's reasons and the job's
/// message each time what holds the line changes; `reasons` must outlive
/// the session.
StatusDisplay hold_reasons_display(HoldReasons& reasons);
/// Takes back the reason a hold set, once the send has ended.
void clear_hold_reasons(HoldReasons& reasons);

}  // namespace penspool::server
