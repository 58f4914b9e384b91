// What each plotter's web page shows of the plotter, as the status screen
// shows it: the job and its file, how much is sent and the time left, what
// holds the line, the four modem-line lamps, the plotter's recent answers,
// and the pen change or the paper question it waits for.
//
// A printer's job thread writes it as its send goes on; web requests read a
// snapshot of it. Every operation may be called from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "server/page_question.h"
#include "status/time_left.h"

namespace penspool::server {

/// What holds the line, if anything.
enum class LineHold { NONE, XOFF, MODEM_LINES, NO_ANSWER };

/// A modem-line lamp: unknown until a send of this process has read the line.
enum class LampState { UNKNOWN, OFF, ON };

/// The lamps in the order the status screen shows them.
constexpr int LAMP_COUNT = 4;
constexpr const char* LAMP_NAMES[LAMP_COUNT] = {"DTR", "DSR", "CTS", "CD"};
using Lamps = std::array<LampState, LAMP_COUNT>;

/// The plotter's answers shown, newest first.
constexpr std::size_t ANSWERS_KEPT = 5;

/// The line counts as held once it has refused bytes with nothing sent for
/// this long, so the short stops of XON/XOFF are not shown as holds.
constexpr double HOLD_SHOWN_AFTER = 1.0;

/// The status at one moment.
struct StatusSnapshot {
    bool sending = false;  ///< a job is being sent
    int jobId = 0;
    std::string jobName;  ///< the file being sent, as the job names it
    std::string summary;  ///< what the drawing is: extent, pens, time
    int copy = 1;
    int copies = 1;
    int percent = -1;             ///< of this copy; -1 not known
    std::int64_t bytesSent = -1;  ///< of this copy; -1 not known
    std::int64_t bytesTotal = -1;
    std::int32_t secondsLeft = -1;  ///< for the whole job; -1 not known
    LineHold hold = LineHold::NONE;
    std::string holdText;
    Lamps lamps{};
    std::vector<std::string> answers;  ///< newest first
    std::string message;               ///< the send's latest message
    bool penChangeAwaited = false;
    std::string penPrompt;
    bool paperAsked = false;  ///< the paper question waits for Yes or No
    std::string paperPrompt;
};

class PrinterStatus {
  public:
    /// Job `jobId` (`name`) begins, drawing `summary`; what the last job
    /// showed is gone.
    void job_started(int jobId, const std::string& name, const std::string& summary);
    /// The job has ended: nothing is sent. The lamps stay as last read.
    void job_ended();
    /// Copy `copy` of `copies` is being sent.
    void copy_begun(int copy, int copies);
    /// `sent` bytes of the copy's `total` (-1 not known) are out at `now`
    /// seconds: the line moves again, nothing holds it.
    void bytes_sent(std::int64_t sent, std::int64_t total, double now);
    /// The line refused bytes at `now`: it shows as held by `hold` (`text`)
    /// once nothing has been sent for HOLD_SHOWN_AFTER.
    void line_refused(LineHold hold, const std::string& text, double now);
    /// Shows the line held by `hold` (`text`) at once; NONE: nothing holds it.
    void line_held(LineHold hold, const std::string& text);
    /// The modem lines as they are now.
    void lamps_read(const Lamps& lamps);
    /// The plotter answered `text` (or said nothing, in words).
    void plotter_answered(const std::string& text);
    /// The send says `text`.
    void show_message(const std::string& text);

    StatusSnapshot snapshot() const;
    /// The printer's wait for a pen change.
    PageQuestion& pen_change() { return penChange_; }
    /// The printer's question whether to plot on paper that is too small.
    PageQuestion& paper_question() { return paperQuestion_; }

  private:
    mutable std::mutex mutex_;
    StatusSnapshot shown_;
    std::deque<std::string> answers_;
    TransferClock clock_;
    double movedAt_ = 0;
    PageQuestion penChange_;
    PageQuestion paperQuestion_;
};

/// The status of printer `printerId`, made on first use; it lives as long
/// as the program.
PrinterStatus& printer_status(int printerId);

}  // namespace penspool::server
