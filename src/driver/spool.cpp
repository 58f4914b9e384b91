#include "driver/spool.h"

#include <cstdio>
#include <optional>
#include <string>

#include "config/plotter_config.h"
#include "console/video.h"
#include "core/current_file.h"
#include "driver/plot_queue.h"
#include "link/serial_link.h"
#include "status/status_display.h"
#include "status/time_left.h"
#include "support/clock.h"
#include "transmit/buffer_query.h"
#include "transmit/plot_file.h"
#include "transmit/send_loop.h"
#include "transmit/send_session.h"

namespace penspool {

namespace {
struct SpoolState {
    bool fileNotSent = false;
    int sentWhole = 0;
    int stopped = 0;
    // The program sends to one plotter; the exit path reads its totals.
    SendSession session;
    Nanos startedAt = monotonic_now();
};
SpoolState state;

// How a file that began ended, for the run's counts.
void count_file(SendResult result) {
    if (result.end == SendEnd::DONE)
        ++state.sentWhole;
    else
        ++state.stopped;
}

std::string counted(std::int64_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}
}  // namespace

void note_file_not_sent() {
    state.fileNotSent = true;
}
bool some_file_not_sent() {
    return state.fileNotSent;
}
void reset_spool() {
    state = SpoolState{};
}

namespace {

// A word on the file just sent, on standard error. The terminal comes back
// first, so that the line stays on the user's screen; the next file's screen
// takes it again.
void tell_about_file(const char* what) {
    if (*what == '\0')
        return;
    video_release();
    std::fprintf(stderr, "%s: %s\n", plot_file().currentPlotName.c_str(), what);
    std::fflush(stderr);
}

}  // namespace

SendResult send_open_plot_file(SendSession& session) {
    draw_status_screen(session);
    SendResult result = send_file(session);
    clear_status_screen(session);
    count_file(result);
    return result;
}

ErrorReport run_ending(SendResult result) {
    switch (result.end) {
        // The line cannot come back: the files still queued are not sent.
        case SendEnd::LINE_LOST:
            return {KIND_LINE_LOST, 0};
        case SendEnd::REJECTED:
            return {KIND_PLOT_ORIGIN, result.detail};
        // Nobody said no: the run cannot go on as if someone had.
        case SendEnd::UNANSWERED:
            return {KIND_NO_ANSWER, 0};
        // The plotter cannot be followed, or did not draw the file as sent:
        // the files after it are not sent either.
        case SendEnd::BAD_ANSWER:
            return {KIND_BAD_BUFFER_ANSWER, BUFFER_ANSWER_UNREADABLE};
        case SendEnd::PLOTTER_ERROR:
            return {KIND_PLOTTER_ERROR, result.detail};
        default:
            return {};
    }
}

ErrorReport spool_queued_files() {
    state.startedAt = monotonic_now();
    for (;;) {
        read_plotter_config();
        if (next_plot_file() != PLOT_DONE)
            break;
        if (ErrorReport failed = open_serial_link(); failed.kind != KIND_NONE)
            return failed;
        SendResult result = send_open_plot_file(state.session);
        if (result.end == SendEnd::INCOMPLETE) {
            tell_about_file(not_sent_whole_reason(result).c_str());
            note_file_not_sent();
        }
        if (std::optional<DeleteResult> deleted = close_plot_file(state.session, result); deleted) {
            if (const char* why = why_not_deleted(*deleted); why != nullptr)
                tell_about_file((std::string("not deleted: ") + why).c_str());
        }
        if (ErrorReport ended = run_ending(result); ended.kind != KIND_NONE)
            return ended;
    }
    flush_serial_link();
    return {};
}

RunCounts run_counts() {
    RunCounts counts;
    counts.sentWhole = state.sentWhole;
    counts.stopped = state.stopped;
    counts.skipped = plot_queue().queueCount - state.sentWhole - state.stopped;
    counts.bytes = state.session.totals.bytesSent;
    counts.seconds =
        static_cast<std::int32_t>((monotonic_now() - state.startedAt + SECOND / 2) / SECOND);
    return counts;
}

std::string describe_run(const RunCounts& counts) {
    return counted(counts.sentWhole, "file", "files") + " sent whole, " +
           std::to_string(counts.stopped) + " stopped, " + std::to_string(counts.skipped) +
           " skipped; " + counted(counts.bytes, "byte", "bytes") + " in " +
           format_duration(counts.seconds).c_str();
}

}  // namespace penspool
