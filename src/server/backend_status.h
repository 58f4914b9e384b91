// The plotter's status from the backend's message lines (cups/job_status.h
// says what they are): the progress, what holds the line and the plotter's
// answers, as the web page shows them. Goes with backend_run once the send
// runs in this process and shows itself through web_display.h.
#pragma once

#include <cstdint>

#include "server/backend_run.h"
#include "server/printer_status.h"

namespace penspool::server {

/// Shows on `status` what `message` says of a send whose document has
/// `documentSize` bytes (-1 not known), at `now` seconds.
void show_backend_message(PrinterStatus& status, const BackendMessage& message,
                          std::int64_t documentSize, double now);

}  // namespace penspool::server
