#include "driver/send_job.h"

#include <cstdint>

#include "driver/spool.h"
#include "link/serial_link.h"
#include "transmit/pen_rewrite.h"

namespace penspool {

SendSession job_session(const SendJob& job) {
    SendSession session(job.device.c_str());
    session.settings = job.settings;
    session.display = job.display;
    PlotFileState& file = session.file;
    file.plotHandle = job.plotHandle;
    file.currentPlotName.assign(job.plotName.c_str());
    file.opened = job.opened;
    std::int64_t size = job.plotHandle >= 0 ? open_file_size(job.plotHandle) : 0;
    file.fileSize = size > INT32_MAX ? INT32_MAX : size > 0 ? static_cast<std::int32_t>(size) : 0;
    file.bytesSent = 0;
    return session;
}

JobEnding send_job(SendSession& session, const SendJob& job) {
    JobEnding ending;
    ending.setUp = open_serial_link(session.link, job.settings);
    if (ending.setUp.kind != KIND_NONE) {
        shutdown_serial_link(session.link);
        return ending;
    }
    // The pen stalls (PENS) last for the job: each copy finds the pens
    // where the one before left them, as each file of a run does.
    start_run_pens(session);
    // Each copy starts from the job's settings, as each file of the program
    // starts from its configuration.
    for (int copy = 1; copy <= job.copies && ending.result.end == SendEnd::DONE; ++copy) {
        session.settings = job.settings;
        if (job.copyBegins != nullptr)
            job.copyBegins(job.copyContext, copy, job.copies);
        ending.result = send_open_plot_file(session);
    }
    flush_serial_link(session.link);
    shutdown_serial_link(session.link);
    return ending;
}

}  // namespace penspool
