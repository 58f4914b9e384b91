#include "server/web_page.h"

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "server/job_keeper.h"
#include "server/job_resume.h"
#include "server/plotter_page.h"
#include "server/printer_status.h"
#include "server/status_json.h"

namespace penspool::server {
namespace {

constexpr const char* PAGE_SUBPATH = "plotter";
constexpr const char* STATUS_SUBPATH = "plotter/status";
constexpr const char* PAGE_TITLE = "Plotter";

std::string path_of(pappl_printer_t* printer, const char* subpath) {
    char path[1024];
    return papplPrinterGetPath(printer, subpath, path, sizeof path);
}

std::string text_or_empty(const char* text) {
    return text != nullptr ? text : "";
}

Continuation continuation_of_job(pappl_job_t* job) {
    const std::string document = journaled_document(job);
    return document.empty() ? Continuation{} : continuation_of(document);
}

void add_queued(pappl_job_t* job, void* data) {
    const char* state = ippEnumString("job-state", static_cast<int>(papplJobGetState(job)));
    QueuedJob queued{papplJobGetID(job), text_or_empty(papplJobGetName(job)),
                     text_or_empty(papplJobGetUsername(job)), text_or_empty(state),
                     text_or_empty(papplJobGetMessage(job))};
    queued.held = papplJobGetState(job) == IPP_JSTATE_HELD;
    if (queued.held) {
        const Continuation continuation = continuation_of_job(job);
        queued.canContinue = continuation.possible;
        queued.continueChoice = continuation.choice;
    }
    static_cast<std::vector<QueuedJob>*>(data)->push_back(std::move(queued));
}

std::vector<QueuedJob> queue_of(pappl_printer_t* printer) {
    std::vector<QueuedJob> queue;
    papplPrinterIterateActiveJobs(printer, add_queued, &queue, 1, 0);
    return queue;
}

bool active(pappl_job_t* job) {
    ipp_jstate_t state = papplJobGetState(job);
    return state == IPP_JSTATE_PENDING || state == IPP_JSTATE_HELD ||
           state == IPP_JSTATE_PROCESSING || state == IPP_JSTATE_STOPPED;
}

// Releases the held job of the form, to print whole or to go on where it
// stopped; "" once done, else why not.
std::string release_held(pappl_client_t* client, pappl_printer_t* printer, int count,
                         cups_option_t* form, bool continuing) {
    const char* id = cupsGetOption("job-id", count, form);
    pappl_job_t* job = id != nullptr ? papplPrinterFindJob(printer, std::atoi(id)) : nullptr;
    if (job == nullptr || papplJobGetState(job) != IPP_JSTATE_HELD)
        return "That job is not held any more.";
    if (continuing) {
        if (!continuation_of_job(job).possible)
            return "That job cannot go on where it stopped: restart it.";
        const char* from = cupsGetOption("from", count, form);
        ask_to_continue(job, from != nullptr && std::string(from) == FROM_SENT ? ResumeFrom::SENT
                                                                               : ResumeFrom::DRAWN);
    }
    if (!papplJobRelease(job, papplClientGetUsername(client))) {
        ResumeFrom dropped;
        take_continue_request(job, dropped);
        return "The job could not be released.";
    }
    if (papplPrinterGetState(printer) == IPP_PSTATE_STOPPED)
        return "The job is released and waits until the printer is resumed.";
    return "";
}

// Carries out the posted form; "" once done, else what went wrong.
std::string take_action(pappl_client_t* client, pappl_printer_t* printer) {
    cups_option_t* form = nullptr;
    int count = papplClientGetForm(client, &form);
    std::string notice;
    const char* action = cupsGetOption("action", count, form);
    if (count == 0) {
        notice = "Invalid form data.";
    } else if (!papplClientIsValidForm(client, count, form)) {
        notice = "Invalid form submission.";
    } else if (action != nullptr && std::string(action) == CANCEL_ACTION) {
        const char* id = cupsGetOption("job-id", count, form);
        pappl_job_t* job = id != nullptr ? papplPrinterFindJob(printer, std::atoi(id)) : nullptr;
        if (job != nullptr && active(job))
            papplJobCancel(job);
        else
            notice = "That job is not in the queue any more.";
    } else if (action != nullptr && std::string(action) == PEN_CHANGED_ACTION) {
        if (!printer_status(papplPrinterGetID(printer)).pen_change().answer(true))
            notice = "No pen change is awaited.";
    } else if (action != nullptr && (std::string(action) == PAPER_YES_ACTION ||
                                     std::string(action) == PAPER_NO_ACTION)) {
        const bool yes = std::string(action) == PAPER_YES_ACTION;
        if (!printer_status(papplPrinterGetID(printer)).paper_question().answer(yes))
            notice = "No question about the paper is asked.";
    } else if (action != nullptr &&
               (std::string(action) == RESTART_ACTION || std::string(action) == CONTINUE_ACTION)) {
        notice = release_held(client, printer, count, form, std::string(action) == CONTINUE_ACTION);
    } else {
        notice = "Unknown action.";
    }
    cupsFreeOptions(count, form);
    return notice;
}

bool serve_page(pappl_client_t* client, void* data) {
    auto* printer = static_cast<pappl_printer_t*>(data);
    std::string notice;
    if (papplClientGetMethod(client) == HTTP_STATE_POST) {
        if (!papplClientHTMLAuthorize(client))
            return true;
        // A login form's post is shown as a look at the page.
        if (papplClientGetMethod(client) == HTTP_STATE_POST) {
            notice = take_action(client, printer);
            if (notice.empty())
                return papplClientRespondRedirect(client, HTTP_STATUS_FOUND,
                                                  path_of(printer, PAGE_SUBPATH).c_str());
        }
    }
    char session[256];
    PageLinks links{path_of(printer, PAGE_SUBPATH), path_of(printer, STATUS_SUBPATH),
                    papplClientGetCSRFToken(client, session, sizeof session)};
    std::string content = plotter_page_content(
        printer_status(papplPrinterGetID(printer)).snapshot(), queue_of(printer), links, notice);
    // The header answers the request itself.
    papplClientHTMLPrinterHeader(client, printer, PAGE_TITLE, 0, nullptr, nullptr);
    papplClientHTMLPuts(client, content.c_str());
    papplClientHTMLPrinterFooter(client);
    return true;
}

bool serve_status(pappl_client_t* client, void* data) {
    auto* printer = static_cast<pappl_printer_t*>(data);
    if (papplClientGetMethod(client) != HTTP_STATE_GET)
        return papplClientRespond(client, HTTP_STATUS_METHOD_NOT_ALLOWED, nullptr, nullptr, 0, 0);
    // An ending server answers that it is going, and the connection ends
    // with the answer (false ends the client's thread); the page then asks
    // no more. The framework does not end its client threads as it shuts
    // down: it frees the system under them, and a page's next question on a
    // connection kept open crashed the ending server.
    if (papplSystemIsShutdown(papplPrinterGetSystem(printer))) {
        papplClientRespond(client, HTTP_STATUS_SERVICE_UNAVAILABLE, nullptr, nullptr, 0, 0);
        return false;
    }
    std::string json =
        status_json(printer_status(papplPrinterGetID(printer)).snapshot(), queue_of(printer));
    if (!papplClientRespond(client, HTTP_STATUS_OK, nullptr, "application/json", 0, json.size()))
        return false;
    http_t* http = papplClientGetHTTP(client);
    httpWrite2(http, json.data(), json.size());
    httpFlushWrite(http);
    return true;
}

}  // namespace

void add_plotter_page(pappl_printer_t* printer, void*) {
    pappl_system_t* system = papplPrinterGetSystem(printer);
    const std::string page = path_of(printer, PAGE_SUBPATH);
    papplSystemAddResourceCallback(system, page.c_str(), "text/html", serve_page, printer);
    papplSystemAddResourceCallback(system, path_of(printer, STATUS_SUBPATH).c_str(),
                                   "application/json", serve_status, printer);
    papplPrinterAddLink(
        printer, PAGE_TITLE, page.c_str(),
        static_cast<pappl_loptions_t>(PAPPL_LOPTIONS_NAVIGATION | PAPPL_LOPTIONS_STATUS));
}

}  // namespace penspool::server
