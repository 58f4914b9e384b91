#include "server/shown_job.h"

#include <sys/stat.h>

#include "server/backend_status.h"
#include "server/drawing_summary.h"
#include "support/clock.h"

namespace penspool::server {

ShownJob::ShownJob(pappl_job_t* job, const std::string& file, const std::string& deviceUri)
    : status_(printer_status(papplPrinterGetID(papplJobGetPrinter(job)))) {
    struct stat info {};
    if (stat(file.c_str(), &info) == 0)
        documentSize_ = info.st_size;
    const std::string summary = drawing_summary(file, deviceUri);
    papplJobSetMessage(job, "Drawing: %s", summary.c_str());
    papplLogJob(job, PAPPL_LOGLEVEL_INFO, "Drawing: %s", summary.c_str());
    const char* name = papplJobGetName(job);
    status_.job_started(papplJobGetID(job), name != nullptr ? name : "", summary);
}

ShownJob::~ShownJob() {
    status_.job_ended();
}

void ShownJob::take(const BackendMessage& message) {
    show_backend_message(status_, message, documentSize_, seconds_of(monotonic_now()));
}

}  // namespace penspool::server
