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
#include "transmit/send_session.h"

namespace penspool {

namespace {

/// Progress lines come no closer together than this.
constexpr Nanos PROGRESS_INTERVAL = 500 * MILLISECOND;
/// A wait shorter than this is not reported.
constexpr Nanos SHORTEST_REPORTED_WAIT = 1000 * MILLISECOND;
constexpr int BITS_PER_CHARACTER = 10;

using Wait = JobWait;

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

std::string progress_text(JobStatus& state, const SendSession& session) {
    const PlotFileState& file = session.file;
    std::string text = "Sending";
    if (state.copies > 1)
        text += " copy " + std::to_string(state.copy) + " of " + std::to_string(state.copies);
    if (file.fileSize > 0)
        return text + ": " + std::to_string(std::int64_t{file.bytesSent} * 100 / file.fileSize) +
               "%";
    return text + ": " + std::to_string(file.bytesSent) + " bytes";
}

void end_wait(JobStatus& state) {
    if (state.wait == Wait::NONE)
        return;
    report_line("STATE", std::string("-") + reason_of(state.wait));
    state.wait = Wait::NONE;
    // The next figure shows at once, in place of the wait's message.
    state.progressShown = false;
}

void show_figure(JobStatus& state, const std::string& text) {
    Nanos now = monotonic_now();
    if (state.progressShown &&
        (text == state.shownProgress || now - state.shownAt < PROGRESS_INTERVAL))
        return;
    report_line("INFO", text);
    state.progressShown = true;
    state.shownProgress = text;
    state.shownAt = now;
}

void file_moved(JobStatus& state, const SendSession& session) {
    state.movedAt = monotonic_now();
    end_wait(state);
    show_figure(state, progress_text(state, session));
}

// How long a chunk takes on the line with its pacing; a slow line is not held.
Nanos chunk_time(const SendSession& session) {
    const PlotSettings& settings = session.settings;
    std::int64_t perByte = settings.delay > 0 ? settings.delay : 0;
    if (settings.baudRate > 0)
        perByte += std::int64_t{BITS_PER_CHARACTER} * 1000000 / settings.baudRate;
    return perByte * CHUNK_SIZE * MICROSECOND;
}

Wait current_wait(const SendSession& session) {
    const PlotSettings& settings = session.settings;
    if (settings.modemControl == 0)
        return Wait::HELD_OFF;
    bool ctsOff = kit_cts(session.link.kit, settings.port) == 0;
    bool dsrOff = kit_dsr(session.link.kit, settings.port) == 0;
    return ctsOff || dsrOff ? Wait::MODEM_LINES : Wait::HELD_OFF;
}

std::string wait_text(const SendSession& session, Wait wait) {
    if (wait == Wait::HELD_OFF)
        return "Waiting: the plotter holds the line off";
    if (wait == Wait::NO_ANSWER)
        return message_text(MSG_PLOTTER_SILENT);
    const std::int16_t port = session.settings.port;
    bool ctsOff = kit_cts(session.link.kit, port) == 0;
    bool dsrOff = kit_dsr(session.link.kit, port) == 0;
    return std::string("Waiting: the plotter holds ") +
           (ctsOff && dsrOff ? "CTS and DSR"
            : ctsOff         ? "CTS"
                             : "DSR") +
           " off";
}

void report_wait(JobStatus& state, const SendSession& session, Wait wait) {
    if (wait == state.wait)
        return;
    end_wait(state);
    state.wait = wait;
    report_line("STATE", std::string("+") + reason_of(wait));
    report_line("INFO", wait_text(session, wait));
}

// A refusal is a tenth of a second without room on the line; at the
// slowest rates that is the line's own pace, so only a longer stop counts.
void line_held(JobStatus& state, const SendSession& session) {
    Nanos longest = 2 * chunk_time(session);
    Nanos reported = SHORTEST_REPORTED_WAIT > longest ? SHORTEST_REPORTED_WAIT : longest;
    if (monotonic_now() - state.movedAt >= reported)
        report_wait(state, session, current_wait(session));
}

// The exchange has already waited for the answer before it says so.
void plotter_report(JobStatus& state, const SendSession& session, PlotterReport report,
                    std::int32_t bytes) {
    if (report == PlotterReport::SILENT) {
        report_wait(state, session, Wait::NO_ANSWER);
        return;
    }
    state.movedAt = monotonic_now();
    end_wait(state);
    if (report == PlotterReport::HOLDS)
        show_figure(state, render_message(MSG_PLOTTER_HOLDS, {long{bytes}}));
}

JobStatus& job_of(void* context) {
    return *static_cast<JobStatus*>(context);
}

}  // namespace

StatusDisplay job_status_display(JobStatus& job) {
    return StatusDisplay{
        .draw = [](void* job, const SendSession& session) { file_moved(job_of(job), session); },
        .progress = [](void* job, const SendSession& session) { file_moved(job_of(job), session); },
        .lamps = [](void*, const SendSession&) {},
        .lineHeld = [](void* job, const SendSession& session) { line_held(job_of(job), session); },
        .plotterReport =
            [](void* job, const SendSession& session, PlotterReport report, std::int32_t bytes) {
                plotter_report(job_of(job), session, report, bytes);
            },
        // No key reaches the backend, and nobody would be there to go on
        // after a pause.
        .pause = [](void*, const SendSession&) {},
        // Nobody is there to load larger paper or to say yes.
        .confirm_small_paper = [](void*, const SendSession&) { return Answer::NO; },
        .clear = [](void* job, const SendSession&) { end_wait(job_of(job)); },
        .context = &job,
    };
}

void set_job_copy(JobStatus& job, int copy, int copies) {
    job.copy = copy;
    job.copies = copies;
}

void report_line(const char* prefix, const std::string& text) {
    std::string line = std::string(prefix) + ": " + printable(text) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

}  // namespace penspool
