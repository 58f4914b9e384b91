// What the CUPS backend shows in place of the status screen: lines on
// standard error, which the print system reads as the queue's state.
//
//   INFO: Sending: 45%                      progress, at most twice a second
//   INFO: Sending copy 2 of 3: 45%          (bytes when the size is unknown)
//   STATE: +com.penspool.held-off-report    the line has taken nothing for a
//   INFO: Waiting: the plotter holds the line off   while: the plotter's XOFF,
//                                           or a line that takes nothing
//   STATE: +com.penspool.modem-lines-off-report     the same while the modem
//   INFO: Waiting: the plotter holds CTS off        lines hold the line off
//   STATE: +com.penspool.no-answer-report   with buffer query: the plotter
//   INFO: The plotter does not answer       does not answer its question
//   INFO: The plotter still holds 812 bytes with buffer query, after the last
//                                           byte, while it draws the rest
//   STATE: -com.penspool.held-off-report    bytes go out again, the plotter
//                                           answers, or the file ended
//
// A held line is reported once it has refused bytes with no chunk of the
// file gone out for a second, or for twice a chunk's time on the line where
// that is longer, so a slow line is not taken for a held one. Nobody can
// answer a question, so the plotter's small paper is declined.
#pragma once

#include <cstdint>
#include <string>

#include "status/status_display.h"
#include "support/clock.h"

namespace penspool {

/// The keyword while the plotter holds the line off.
constexpr const char* HELD_OFF_REASON = "com.penspool.held-off-report";
/// The keyword while CTS or DSR holds the line off.
constexpr const char* MODEM_LINES_OFF_REASON = "com.penspool.modem-lines-off-report";
/// The keyword while the plotter does not answer the buffer query.
constexpr const char* NO_ANSWER_REASON = "com.penspool.no-answer-report";

/// The wait a job's status lines report.
enum class JobWait : std::uint8_t { NONE, HELD_OFF, MODEM_LINES, NO_ANSWER };

/// What one job's status lines keep; each job has its own.
struct JobStatus {
    int copy = 1;
    int copies = 1;
    Nanos movedAt = 0;             ///< when the file last moved on
    Nanos shownAt = 0;             ///< when the last progress line went out
    bool progressShown = false;    ///< a progress line went out in this job
    std::string shownProgress;     ///< its text
    JobWait wait = JobWait::NONE;  ///< the wait being reported
};

/// The display of the backend for the session of a job, which keeps its
/// record in `job` (which must outlive it).
StatusDisplay job_status_display(JobStatus& job);
/// Which copy of how many is being sent, for the progress lines.
void set_job_copy(JobStatus& job, int copy, int copies);
/// Writes one message line, `prefix` ("INFO", "ERROR", ...) and `text`, on
/// standard error in a single write; control characters in `text` become
/// "?", so outside text cannot start a line of its own.
void report_line(const char* prefix, const std::string& text);

}  // namespace penspool
