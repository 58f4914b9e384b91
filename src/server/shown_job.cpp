#include "server/shown_job.h"

#include "server/drawing_summary.h"

namespace penspool::server {

ShownJob::ShownJob(pappl_job_t* job, const std::string& file, const std::string& deviceUri)
    : status_(printer_status(papplPrinterGetID(papplJobGetPrinter(job)))) {
    const std::string summary = drawing_summary(file, deviceUri);
    papplJobSetMessage(job, "Drawing: %s", summary.c_str());
    papplLogJob(job, PAPPL_LOGLEVEL_INFO, "Drawing: %s", summary.c_str());
    const char* name = papplJobGetName(job);
    status_.job_started(papplJobGetID(job), name != nullptr ? name : "", summary);
}

ShownJob::~ShownJob() {
    status_.job_ended();
}

}  // namespace penspool::server
