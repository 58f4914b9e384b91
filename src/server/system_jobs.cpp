#include "server/system_jobs.h"

namespace penspool::server {
namespace {

struct Walk {
    Jobs which;
    const std::function<void(pappl_job_t*)>& visit;
};

void visit_job(pappl_job_t* job, void* data) {
    static_cast<Walk*>(data)->visit(job);
}

void visit_printer(pappl_printer_t* printer, void* data) {
    if (static_cast<Walk*>(data)->which == Jobs::ACTIVE)
        papplPrinterIterateActiveJobs(printer, visit_job, data, 1, 0);
    else
        papplPrinterIterateCompletedJobs(printer, visit_job, data, 1, 0);
}

}  // namespace

void for_each_job(pappl_system_t* system, Jobs which,
                  const std::function<void(pappl_job_t*)>& visit) {
    Walk walk{which, visit};
    papplSystemIteratePrinters(system, visit_printer, &walk);
}

}  // namespace penspool::server
