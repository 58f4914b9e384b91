// The status display of a send that runs in the printer application's job
// thread: each step of the send path shows on the printer's status, which
// its web page reads, in place of the status screen.
//
// The display's operations take no printer, so the job thread names the
// printer whose status this thread's sends show for as long as a
// ShownOnPrinter lives. Nobody is at a keyboard: a pause goes on at once,
// and small paper is declined as the CUPS backend declines it.
#pragma once

#include "server/printer_status.h"
#include "status/status_display.h"

namespace penspool::server {

/// The display, for the send session of a job.
const StatusDisplay& web_status_display();

/// While it lives, the sends of this thread show on `status`.
class ShownOnPrinter {
  public:
    explicit ShownOnPrinter(PrinterStatus& status);
    ~ShownOnPrinter();
    ShownOnPrinter(const ShownOnPrinter&) = delete;
    ShownOnPrinter& operator=(const ShownOnPrinter&) = delete;

  private:
    PrinterStatus* previous_;
};

}  // namespace penspool::server
