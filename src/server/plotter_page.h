// The plotter's own web page, beside the framework's pages of the printer:
// what the status screen shows of the job being sent, the queue, and the
// buttons "Cancel" (the job being sent), "Pen changed, go on" (shown
// while the printer waits for a pen change), "Yes" and "No" (shown
// while it asks whether to plot on paper that is too small), and for each
// held job "Restart" and, where its resume record allows, "Continue job".
// A script reads the status
// document (status_json.h) twice a second and shows it without a reload.
//
// The page is composed here as text; web_page.h serves it. Whatever comes
// from a job is escaped.
#pragma once

#include <string>
#include <vector>

#include "server/printer_status.h"
#include "server/status_json.h"

namespace penspool::server {

/// The page's form actions.
constexpr const char* CANCEL_ACTION = "cancel";
constexpr const char* PEN_CHANGED_ACTION = "pen-changed";
constexpr const char* PAPER_YES_ACTION = "paper-yes";
constexpr const char* PAPER_NO_ACTION = "paper-no";
/// A held job's: print it from its start, or go on where it stopped (the
/// form's "from": FROM_DRAWN or FROM_SENT). Apart from the framework's own
/// "resume", which resumes a printer.
constexpr const char* RESTART_ACTION = "restart-job";
constexpr const char* CONTINUE_ACTION = "continue-job";
constexpr const char* FROM_DRAWN = "drawn";
constexpr const char* FROM_SENT = "sent";

/// Where the page is and what its forms carry.
struct PageLinks {
    std::string pagePath;    ///< the page, where its forms are posted
    std::string statusPath;  ///< the status document
    std::string session;     ///< the forms' session key, against forged posts
};

/// `text` with the characters of HTML mark-up as character references.
std::string html_escaped(const std::string& text);

/// The page's content (inside the framework's header and footer) as it is
/// now; `notice` is a line shown above it, "" for none.
std::string plotter_page_content(const StatusSnapshot& status, const std::vector<QueuedJob>& queue,
                                 const PageLinks& links, const std::string& notice);

}  // namespace penspool::server
