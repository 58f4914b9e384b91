#include "cups/job_status.h"

#include <cstdint>
#include <cstdio>

#include "core/current_file.h"
#include "core/messages.h"
#include "core/settings.h"
#include "link/serial_kit.h"
#include "support/clock.h"
#include "support/printable.h"
#include "transmit/send_loop.h"

namespace penspool {

namespace {

/// Progress lines come no closer together than this.
constexpr Nanos PROGRESS_INTERVAL = 500 * MILLISECOND;
/// A wait shorter than this is not reported.
constexpr Nanos SHORTEST_REPORTED_WAIT = 1000 * MILLISECOND;
constexpr int BITS_PER_CHARACTER = 10;

enum class Wait { NONE, HELD_OFF, MODEM_LINES, NO_ANSWER };

struct JobStatusState {
    int copy = 1;
    int copies = 1;
    Nanos movedAt = 0;           ///< when the file last moved on
    Nanos shownAt = 0;           ///< when the last progress line went out
    bool progressShown = false;  ///< a progress line went out in this job
    std::string shownProgress;   ///< its text
    Wait wait = Wait::NONE;      ///< the wait being reported
};
JobStatusState state;

const char* reason_of(Wait wait) {
    switch (wait) {
        case Wait::MODEM_LINES:
            return MODEM_LINES_OFF_REASON;
        case Wait::NO_ANSWER:
            return NO_ANSWER_REASON;
        default:
            return HELD_OFF_REASON;
    }
}

std::string progress_text() {
    const PlotFileState& file = plot_file();
    std::string text = "Sending";
    if (state.copies > 1)
        text += " copy " + std::to_string(state.copy) + " of " + std::to_string(state.copies);
    if (file.fileSize > 0)
        return text + ": " + std::to_string(std::int64_t{file.bytesSent} * 100 / file.fileSize) +
               "%";
    return text + ": " + std::to_string(file.bytesSent) + " bytes";
}

void end_wait() {
    if (state.wait == Wait::NONE)
        return;
    report_line("STATE", std::string("-") + reason_of(state.wait));
    state.wait = Wait::NONE;
    // The next figure shows at once, in place of the wait's message.
    state.progressShown = false;
}

void show_figure(const std::string& text) {
    Nanos now = monotonic_now();
    if (state.progressShown &&
        (text == state.shownProgress || now - state.shownAt < PROGRESS_INTERVAL))
        return;
    report_line("INFO", text);
    state.progressShown = true;
    state.shownProgress = text;
    state.shownAt = now;
}

void file_moved() {
    state.movedAt = monotonic_now();
    end_wait();
    show_figure(progress_text());
}

// How long a chunk takes on the line with its pacing; a slow line is not held.
Nanos chunk_time() {
    const PlotSettings& settings = active_settings();
    std::int64_t perByte = settings.delay > 0 ? settings.delay : 0;
    if (settings.baudRate > 0)
        perByte += std::int64_t{BITS_PER_CHARACTER} * 1000000 / settings.baudRate;
    return perByte * CHUNK_SIZE * MICROSECOND;
}

Wait current_wait() {
    const PlotSettings& settings = active_settings();
    if (settings.modemControl == 0)
        return Wait::HELD_OFF;
    bool ctsOff = kit_cts(settings.port) == 0;
    bool dsrOff = kit_dsr(settings.port) == 0;
    return ctsOff || dsrOff ? Wait::MODEM_LINES : Wait::HELD_OFF;
}

std::string wait_text(Wait wait) {
    if (wait == Wait::HELD_OFF)
        return "Waiting: the plotter holds the line off";
    if (wait == Wait::NO_ANSWER)
        return message_text(MSG_PLOTTER_SILENT);
    const std::int16_t port = active_settings().port;
    bool ctsOff = kit_cts(port) == 0;
    bool dsrOff = kit_dsr(port) == 0;
    return std::string("Waiting: the plotter holds ") +
           (ctsOff && dsrOff ? "CTS and DSR"
            : ctsOff         ? "CTS"
                             : "DSR") +
           " off";
}

void report_wait(Wait wait) {
    if (wait == state.wait)
        return;
    end_wait();
    state.wait = wait;
    report_line("STATE", std::string("+") + reason_of(wait));
    report_line("INFO", wait_text(wait));
}

// A refusal is a tenth of a second without room on the line; at the
// slowest rates that is the line's own pace, so only a longer stop counts.
void line_held() {
    Nanos longest = 2 * chunk_time();
    Nanos reported = SHORTEST_REPORTED_WAIT > longest ? SHORTEST_REPORTED_WAIT : longest;
    if (monotonic_now() - state.movedAt >= reported)
        report_wait(current_wait());
}

// The exchange has already waited for the answer before it says so.
void plotter_report(PlotterReport report, std::int32_t bytes) {
    if (report == PlotterReport::SILENT) {
        report_wait(Wait::NO_ANSWER);
        return;
    }
    state.movedAt = monotonic_now();
    end_wait();
    if (report == PlotterReport::HOLDS)
        show_figure(render_message(MSG_PLOTTER_HOLDS, {long{bytes}}));
}

// The print system has no lamps to show.
void no_lamps() {}

void begin_file() {
    file_moved();
}

void end_file() {
    end_wait();
}

// No key reaches the backend, and nobody would be there to go on after a
// pause.
void no_pause() {}

// Nobody is there to load larger paper or to say yes.
Answer decline_small_paper() {
    return Answer::NO;
}

const StatusDisplay JOB_STATUS = {
    .draw = begin_file,
    .progress = file_moved,
    .lamps = no_lamps,
    .lineHeld = line_held,
    .plotterReport = plotter_report,
    .pause = no_pause,
    .confirm_small_paper = decline_small_paper,
    .clear = end_file,
};

}  // namespace

const StatusDisplay& job_status_display() {
    return JOB_STATUS;
}

void set_job_copy(int copy, int copies) {
    state.copy = copy;
    state.copies = copies;
}

void report_line(const char* prefix, const std::string& text) {
    std::string line = std::string(prefix) + ": " + printable(text) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

void reset_job_status() {
    state = JobStatusState{};
}

}  // namespace penspool
