#include "server/plotter_driver.h"

#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <stop_token>
#include <thread>
#include <vector>

#include "cups/backend.h"
#include "drawing/drawing_plan.h"
#include "driver/send_job.h"
#include "server/hold_reasons.h"
#include "server/job_keeper.h"
#include "server/job_resume.h"
#include "server/plotter_device.h"
#include "server/printer_status.h"
#include "server/server_ending.h"
#include "server/shown_job.h"
#include "server/system_jobs.h"
#include "server/web_display.h"
#include "status/status_display.h"
#include "support/files.h"
#include "transmit/plot_origin.h"
#include "transmit/send_session.h"

namespace penspool::server {
namespace {

constexpr int PLOTTER_STEPS_PER_INCH = 1016;

const PlotterDriver DRIVERS[] = {
    {"hpgl-7475a", "HP-GL plotter, HP 7475A", "7475A"},
    {"hpgl-7586b", "HP-GL plotter, HP 7586B", "7586B"},
    {"hpgl2", "HP-GL/2 plotter", "HPGL2"},
    {"raw", "Plotter, settings from the device URI", ""},
};

pappl_pr_driver_t FRAMEWORK_DRIVERS[std::size(DRIVERS)];

// How long a job whose device cannot be set up waits before it tries again.
constexpr auto DEVICE_RETRY = std::chrono::seconds(5);
constexpr auto CANCEL_LOOK = std::chrono::milliseconds(100);

// A job's plotter and what is sent to it.
struct PlotterJob {
    std::string uri;  ///< the printer's device URI, its driver's model added
    std::string device;
    PlotSettings settings;
    int copies = 1;
    int file = -1;  ///< the job's file, open
    std::string name;
    FileIdentity opened;
};

// Asks the send of `session` to stop once `job` is canceled or the server
// ends, looking a few
// times a second for as long as the watch lives.
class CancelWatch {
  public:
    CancelWatch(pappl_job_t* job, SendSession& session)
        : looker_([job, &session](const std::stop_token& done) {
              while (!done.stop_requested()) {
                  if (papplJobIsCanceled(job) || server_ending(job)) {
                      cancel_send(session);
                      return;
                  }
                  std::this_thread::sleep_for(CANCEL_LOOK);
              }
          }) {}

  private:
    std::jthread looker_;
};

// The small-paper question was answered "No" (or the job canceled while it
// was asked).
bool declined_on_page(const JobEnding& ending) {
    return ending.setUp.kind == KIND_NONE && ending.result.end == SendEnd::REJECTED &&
           ending.result.detail == ORIGIN_DECLINED;
}

// What the beginning of each copy tells: the resume record and the page.
struct CopyWatch {
    PrinterStatus* status;
    const JobResume* resume;
    SendSession* session;
};

void copy_begun(void* context, int copy, int) {
    auto* watch = static_cast<CopyWatch*>(context);
    int jobCopy = job_copy_begins(*watch->resume, *watch->session, copy);
    watch->status->copy_begun(jobCopy, watch->resume->copies);
}

// One try at the job in this thread, with a session of its own: sets the
// line up and sends every copy, the file read from its start, or from where
// `resume` goes on, keeping its resume record. `began` is set once the line
// was set up, so bytes may have reached the plotter. Where the job cannot go
// on as asked, nothing is sent and `refused` says why.
BackendEnd send_once(pappl_job_t* job, const PlotterJob& plotter, JobResume& resume, bool& began,
                     std::string& refused) {
    PrinterStatus& status = printer_status(papplPrinterGetID(papplJobGetPrinter(job)));
    HoldReasons reasons{.shown = web_status_display(status), .status = &status, .job = job};
    StatusDisplay display = hold_reasons_display(reasons);
    lseek(plotter.file, 0, SEEK_SET);
    SendJob send{.device = plotter.device,
                 .settings = plotter.settings,
                 .display = &display,
                 .plotHandle = plotter.file,
                 .plotName = plotter.name,
                 .opened = plotter.opened,
                 .copies = plotter.copies,
                 .copyBegins = copy_begun};
    SendSession session = job_session(send);
    CopyWatch copies{&status, &resume, &session};
    send.copyContext = &copies;
    began = false;
    if (!prepare_job_resume(resume, session, refused)) {
        clear_hold_reasons(reasons);
        return {};
    }
    send.copies = copies_left(resume);
    if (resume.continuing)
        papplLogJob(job, PAPPL_LOGLEVEL_INFO, "Continuing: %s", session.resume.note.c_str());
    JobEnding ending;
    {
        CancelWatch watch(job, session);
        ending = send_job(session, send);
    }
    finish_job_resume(resume, session, ending, papplJobIsCanceled(job));
    clear_hold_reasons(reasons);
    began = ending.setUp.kind == KIND_NONE;
    BackendEnd end = job_ending_end(ending, session.file, plotter.device, plotter.copies);
    if (declined_on_page(ending) && papplJobIsCanceled(job)) {
        end = {end.status, "INFO", "Stopped"};
    } else if (declined_on_page(ending)) {
        // Somebody at the plotter chose not to plot: the job is canceled
        // there, not failed.
        papplJobCancel(job);
        papplJobSetReasons(job, PAPPL_JREASON_JOB_CANCELED_AT_DEVICE, PAPPL_JREASON_NONE);
        end = {end.status, "INFO",
               "Not plotted: the paper is too small for the drawing (\"No\" on the plotter's "
               "page)"};
    }
    papplJobSetMessage(job, "%s", end.text.c_str());
    if (end.kind == "ERROR") {
        status.show_message(end.text);
        papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "%s", end.text.c_str());
    }
    return end;
}

// Waits `wait` for a cancel or the server's end; true once either came.
bool canceled_within(pappl_job_t* job, std::chrono::milliseconds wait) {
    for (auto waited = std::chrono::milliseconds(0); waited < wait; waited += CANCEL_LOOK) {
        if (papplJobIsCanceled(job) || server_ending(job))
            return true;
        std::this_thread::sleep_for(CANCEL_LOOK);
    }
    return papplJobIsCanceled(job);
}

// The job's end once its send has ended; true when it printed.
bool end_job(pappl_job_t* job, JobEnd end) {
    pappl_printer_t* printer = papplJobGetPrinter(job);
    switch (end) {
        case JobEnd::DONE:
            return true;
        case JobEnd::CANCELED:
        case JobEnd::FAILED:
        case JobEnd::DEVICE_AWAY:
            return false;
        case JobEnd::URI_UNUSABLE:
            // No job of this printer can be sent until its URI is mended.
            papplPrinterPause(printer);
            return false;
        case JobEnd::LINE_LOST:
            break;
    }
    // Part of the drawing may be on the sheet: the job comes back held, and
    // the printer stops until someone has looked.
    int held = hold_again(job);
    papplPrinterSetReasons(printer, PAPPL_PREASON_OFFLINE, PAPPL_PREASON_NONE);
    papplPrinterPause(printer);
    if (held > 0)
        papplJobSetMessage(
            job, "The line to the plotter was lost: the job is held again as job %d.", held);
    return false;
}

// A job asked to go on where it stopped, which cannot: it is held again, to
// be printed whole; false.
bool hold_whole(pappl_job_t* job, const std::string& why) {
    int held = hold_again(job, "it could not go on where it stopped");
    papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "The job cannot go on where it stopped: %s.",
                why.c_str());
    papplJobSetMessage(job, "The job cannot go on where it stopped (%s): held again as job %d.",
                       why.c_str(), held);
    return false;
}

// The job's plotter from its printer's device URI and driver, and its
// copies; false, with the reason as the job's message, when the URI or its
// configuration file cannot be used.
bool plotter_of(pappl_job_t* job, pappl_pr_options_t* options, PlotterJob& plotter) {
    pappl_printer_t* printer = papplJobGetPrinter(job);
    const PlotterDriver* driver = find_driver(papplPrinterGetDriverName(printer));
    plotter.uri = uri_for_driver(papplPrinterGetDeviceURI(printer), *driver);
    UriError error;
    if (!job_of_device_uri(plotter.uri.c_str(), plotter.device, plotter.settings, error)) {
        papplJobSetMessage(job, "%s", error.c_str());
        papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "%s", error.c_str());
        return false;
    }
    // A job brought back from the journal keeps its copies there.
    plotter.copies = journaled_copies(job, options->copies > 0 ? options->copies : 1);
    return true;
}

// The job is refused, with the reason as its message, when its pens cannot
// be sent (pens_refusal). True when the job may go.
bool pens_sendable(pappl_job_t* job, const PlotterJob& plotter) {
    if (plotter.settings.penStalls <= 0)
        return true;
    std::string refusal = pens_refusal(plotter.file, plotter.settings, plotter.copies);
    if (refusal.empty())
        return true;
    papplJobSetMessage(job, "%s", refusal.c_str());
    papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "%s", refusal.c_str());
    return false;
}

bool print_file(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t*) {
    pappl_printer_t* printer = papplJobGetPrinter(job);
    journal_job(job);
    if (server_ending(job))
        return end_with_server(job);
    PlotterJob plotter;
    if (!plotter_of(job, options, plotter))
        return end_job(job, JobEnd::URI_UNUSABLE);
    const char* file = papplJobGetFilename(job);
    plotter.file = open_for_reading(file, &plotter.name, &plotter.opened);
    if (plotter.file < 0) {
        papplJobSetMessage(job, "The job's file cannot be read: %s", file);
        return false;
    }
    if (!pens_sendable(job, plotter)) {
        close_file(plotter.file);
        return false;
    }
    ShownJob shown(job, file, plotter.uri);
    // The device opened: whatever kept it away is over.
    papplPrinterSetReasons(printer, PAPPL_PREASON_NONE, PAPPL_PREASON_OFFLINE);
    JobResume resume{
        .document = journaled_document(job), .device = plotter.device, .copies = plotter.copies};
    resume.continuing = take_continue_request(job, resume.from);
    for (;;) {
        bool began = false;
        std::string refused;
        BackendEnd sent = send_once(job, plotter, resume, began, refused);
        if (!refused.empty()) {
            close_file(plotter.file);
            return hold_whole(job, refused);
        }
        papplPrinterSetReasons(printer, PAPPL_PREASON_NONE, PAPPL_PREASON_OTHER);
        JobEnd end = job_end(sent.status, papplJobIsCanceled(job), began);
        if (end != JobEnd::DEVICE_AWAY || canceled_within(job, DEVICE_RETRY)) {
            close_file(plotter.file);
            if (end != JobEnd::DONE && end != JobEnd::CANCELED && server_ending(job))
                return end_with_server(job);
            return end_job(job, end);
        }
        papplLogJob(job, PAPPL_LOGLEVEL_WARN, "%s", sent.text.c_str());
        papplPrinterSetReasons(printer, PAPPL_PREASON_OFFLINE, PAPPL_PREASON_NONE);
    }
}

// The framework insists on a raster path; a plotter has none.
bool refuse_raster(pappl_job_t* job, pappl_pr_options_t*, pappl_device_t*) {
    papplJobSetMessage(job, "%s", "A plotter prints HP-GL, not raster images.");
    return false;
}
bool refuse_raster_page(pappl_job_t*, pappl_pr_options_t*, pappl_device_t*, unsigned) {
    return false;
}
bool refuse_raster_line(pappl_job_t*, pappl_pr_options_t*, pappl_device_t*, unsigned,
                        const unsigned char*) {
    return false;
}

// The framework checks a driver's page description even for raw jobs: a
// plotter's is one pen colour, its own step (1016 plotter units an inch),
// and the common plot sheets.
void describe_page(pappl_pr_driver_data_t* data) {
    data->ppm = 1;
    data->kind = PAPPL_KIND_DOCUMENT;
    data->color_supported = PAPPL_COLOR_MODE_MONOCHROME;
    data->color_default = PAPPL_COLOR_MODE_MONOCHROME;
    data->raster_types = PAPPL_PWG_RASTER_TYPE_BLACK_1;
    data->num_resolution = 1;
    data->x_resolution[0] = data->y_resolution[0] = PLOTTER_STEPS_PER_INCH;
    data->x_default = data->y_default = PLOTTER_STEPS_PER_INCH;
    static const char* const SHEETS[] = {"iso_a4_210x297mm", "iso_a3_297x420mm",
                                         "na_letter_8.5x11in", "na_ledger_11x17in"};
    data->num_media = static_cast<int>(std::size(SHEETS));
    for (std::size_t i = 0; i < std::size(SHEETS); ++i) data->media[i] = SHEETS[i];
    data->num_source = 1;
    data->source[0] = "main";
    pwg_media_t* a4 = pwgMediaForPWG(SHEETS[0]);
    pappl_media_col_t& sheet = data->media_default;
    std::snprintf(sheet.size_name, sizeof sheet.size_name, "%s", SHEETS[0]);
    sheet.size_width = a4->width;
    sheet.size_length = a4->length;
    std::snprintf(sheet.source, sizeof sheet.source, "%s", "main");
    data->num_type = 1;
    data->type[0] = "stationery";
    std::snprintf(sheet.type, sizeof sheet.type, "%s", "stationery");
    data->media_ready[0] = sheet;
}

}  // namespace

bool takes_format(const char* format) {
    return format != nullptr &&
           (std::strcmp(format, HPGL_FORMAT) == 0 || std::strcmp(format, RAW_FORMAT) == 0);
}

void explain_refused_formats(pappl_system_t* system) {
    for_each_job(system, Jobs::COMPLETED, [](pappl_job_t* job) {
        const char* format = papplJobGetFormat(job);
        if (papplJobGetState(job) != IPP_JSTATE_ABORTED || papplJobGetMessage(job) != nullptr ||
            takes_format(format))
            return;
        papplJobSetReasons(job, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR, PAPPL_JREASON_NONE);
        papplJobSetMessage(job,
                           "document-format-not-supported: a plotter takes HP-GL (%s) or raw "
                           "data (%s), not %s.",
                           HPGL_FORMAT, RAW_FORMAT, format ? format : "this format");
    });
}

JobEnd job_end(int status, bool canceled, bool sendBegan) {
    if (canceled)
        return JobEnd::CANCELED;
    switch (status) {
        case BACKEND_OK:
            return JobEnd::DONE;
        case BACKEND_STOP:
            return JobEnd::URI_UNUSABLE;
        case BACKEND_RETRY:
            return sendBegan ? JobEnd::LINE_LOST : JobEnd::DEVICE_AWAY;
        default:
            return JobEnd::FAILED;
    }
}

namespace {

// What decides how a copy's selections go to the stalls: the pen in each
// stall and the order in which the stalls were last selected (a stall never
// selected counts as the oldest).
std::vector<std::int64_t> stall_order(const PenStalls& stalls) {
    std::vector<std::int64_t> order;
    for (std::int16_t stall = 1; stall <= stalls.stallCount; ++stall) {
        std::int64_t older = 0;
        for (std::int16_t other = 1; other <= stalls.stallCount; ++other)
            older += stalls.lastSelected[other] < stalls.lastSelected[stall] ? 1 : 0;
        order.push_back(stalls.penInStall[stall]);
        order.push_back(older);
    }
    return order;
}

}  // namespace

std::string pens_refusal(int fd, const PlotSettings& settings, int copies) {
    auto plan = std::make_unique<DrawingPlan>();
    PenStalls stalls;
    start_run_pen_stalls(stalls, settings);
    std::vector<std::vector<std::int64_t>> seen;
    std::string refusal;
    // Each copy finds the pens where the one before left them; once the
    // stalls stand as they stood before a copy, the copies after go the
    // same way.
    for (int copy = 1; copy <= copies && refusal.empty(); ++copy) {
        seen.push_back(stall_order(stalls));
        rewind_file(fd);
        if (!plan_drawing_from(fd, settings, stalls, *plan))
            break;
        if (plan->pens.refused)
            refusal = (copy > 1 ? "copy " + std::to_string(copy) + ": " : std::string()) +
                      plan->pens.reason.c_str();
        stalls = plan->pens.stalls;
        if (std::find(seen.begin(), seen.end(), stall_order(stalls)) != seen.end())
            break;
    }
    rewind_file(fd);
    if (!refusal.empty())
        refusal[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(refusal[0])));
    return refusal;
}

pappl_pr_driver_t* driver_list(int& count) {
    for (std::size_t i = 0; i < std::size(DRIVERS); ++i)
        FRAMEWORK_DRIVERS[i] = {DRIVERS[i].name, DRIVERS[i].description, nullptr, nullptr};
    count = static_cast<int>(std::size(DRIVERS));
    return FRAMEWORK_DRIVERS;
}

const PlotterDriver* find_driver(const std::string& name) {
    for (const PlotterDriver& driver : DRIVERS)
        if (name == driver.name)
            return &driver;
    return nullptr;
}

std::string uri_for_driver(const std::string& uri, const PlotterDriver& driver) {
    if (driver.model[0] == '\0')
        return uri;
    std::size_t query = uri.find('?');
    if (query == std::string::npos)
        return uri + "?model=" + driver.model;
    for (std::size_t at = query; at != std::string::npos; at = uri.find_first_of("&+", at + 1))
        if (strncasecmp(uri.c_str() + at + 1, "model=", 6) == 0)
            return uri;
    return uri + "&model=" + driver.model;
}

bool plotter_driver_callback(pappl_system_t* system, const char* driverName, const char* deviceUri,
                             const char*, pappl_pr_driver_data_t* data, ipp_t**, void*) {
    const PlotterDriver* driver = find_driver(driverName ? driverName : "");
    if (driver == nullptr) {
        papplLog(system, PAPPL_LOGLEVEL_ERROR, "No plotter driver is called \"%s\".",
                 driverName ? driverName : "");
        return false;
    }
    std::string reason;
    if (!usable_plotter_uri(deviceUri ? deviceUri : "", reason)) {
        papplLog(system, PAPPL_LOGLEVEL_ERROR, "%s", reason.c_str());
        return false;
    }
    data->format = HPGL_FORMAT;
    data->printfile_cb = print_file;
    data->rstartjob_cb = refuse_raster;
    data->rendjob_cb = refuse_raster;
    data->rstartpage_cb = refuse_raster_page;
    data->rendpage_cb = refuse_raster_page;
    data->rwriteline_cb = refuse_raster_line;
    std::snprintf(data->make_and_model, sizeof data->make_and_model, "%s", driver->description);
    describe_page(data);
    return true;
}

}  // namespace penspool::server
