// A job as its printer's web page shows it, for as long as it is sent: at
// its start the drawing's summary goes to the page, to the job's message
// and to its log; the send's own display (web_display.h) then shows it.
#pragma once

#include <pappl/pappl.h>

#include <string>

#include "server/printer_status.h"

namespace penspool::server {

class ShownJob {
  public:
    /// `job` begins, sending `file` to the plotter of `deviceUri`.
    ShownJob(pappl_job_t* job, const std::string& file, const std::string& deviceUri);
    /// The job's send has ended.
    ~ShownJob();
    ShownJob(const ShownJob&) = delete;
    ShownJob& operator=(const ShownJob&) = delete;

  private:
    PrinterStatus& status_;
};

}  // namespace penspool::server
