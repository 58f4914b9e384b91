#include "driver/spool.h"

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "config/plotter_config.h"
#include "console/video.h"
#include "core/current_file.h"
#include "drawing/drawing_plan.h"
#include "driver/describe.h"
#include "driver/plot_queue.h"
#include "driver/resume_run.h"
#include "link/serial_link.h"
#include "status/status_display.h"
#include "status/status_screen.h"
#include "status/time_left.h"
#include "support/clock.h"
#include "support/files.h"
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
    // The program sends to one plotter, through one session built as its
    // run begins (over the kit the program installed); the exit path reads
    // its totals and shuts its link.
    std::optional<SendSession> session;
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
    if (state.session && state.session->file.plotHandle >= 0)
        close_file(state.session->file.plotHandle);
    state = SpoolState{};
}

SendSession& program_session() {
    if (!state.session)
        state.session.emplace();
    return *state.session;
}

void shutdown_program_link() {
    if (state.session)
        shutdown_serial_link(state.session->link);
}

namespace {

// A word on the file just sent, on standard error. The terminal comes back
// first, so that the line stays on the user's screen; the next file's screen
// takes it again.
void tell_about_file(const SendSession& session, const char* what) {
    if (*what == '\0')
        return;
    video_release();
    std::fprintf(stderr, "%s: %s\n", session.file.currentPlotName.c_str(), what);
    std::fflush(stderr);
}

}  // namespace

// The file is read once before it is sent, for the figures and time the
// screen shows. With pen stalls, a file that selects a pen in a way no
// rewrite reaches (the pen of PE) and that no stall holds then is refused
// before anything of it goes: true, said on standard error.
bool pens_refused(SendSession& session) {
    start_run_pens(session);
    session.drawing = std::make_unique<DrawingPlan>();
    const std::string path(session.file.currentPlotName.c_str());
    // The open file is read, the one that is sent, and then rewound for it.
    bool read = plan_drawing_from(session.file.plotHandle, session.settings, session.pens.stalls,
                                  *session.drawing);
    rewind_file(session.file.plotHandle);
    if (!read) {
        session.drawing.reset();
        return false;
    }
    session.drawingFigures = describe_short_line(planned_account(path, path, *session.drawing));
    if (!pens_rewritten(session) || !session.drawing->pens.refused)
        return false;
    tell_about_file(session, session.drawing->pens.reason.c_str());
    return true;
}

SendResult send_open_plot_file(SendSession& session) {
    draw_status_screen(session);
    if (!session.resume.note.empty())
        show_screen_note(session.resume.note.c_str());
    SendResult result = send_file(session);
    clear_status_screen(session);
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
    SendSession& session = program_session();
    state.startedAt = monotonic_now();
    for (;;) {
        read_plotter_config(session.settings);
        if (next_plot_file(session.file, session.settings) != PLOT_DONE)
            break;
        if (pens_refused(session)) {
            note_file_not_sent();
            close_plot_file(session, {SendEnd::INCOMPLETE});
            continue;
        }
        if (ErrorReport failed = open_serial_link(session.link, session.settings);
            failed.kind != KIND_NONE)
            return failed;
        ResumedFile resumed = plan_resumed_file(session);
        if (resumed == ResumedFile::END_RUN)
            return {KIND_NO_ANSWER, 0};
        if (resumed == ResumedFile::SKIP) {
            note_file_not_sent();
            close_plot_file(session, {SendEnd::INCOMPLETE});
            continue;
        }
        start_file_record(session);
        SendResult result = send_open_plot_file(session);
        finish_file_record(session, result);
        count_file(result);
        if (result.end == SendEnd::INCOMPLETE) {
            tell_about_file(session, not_sent_whole_reason(session.file, result).c_str());
            note_file_not_sent();
        }
        if (std::optional<DeleteResult> deleted = close_plot_file(session, result); deleted) {
            if (const char* why = why_not_deleted(*deleted); why != nullptr)
                tell_about_file(session, (std::string("not deleted: ") + why).c_str());
        }
        if (ErrorReport ended = run_ending(result); ended.kind != KIND_NONE)
            return ended;
    }
    flush_serial_link(session.link);
    return {};
}

RunCounts run_counts() {
    RunCounts counts;
    counts.sentWhole = state.sentWhole;
    counts.stopped = state.stopped;
    counts.skipped = plot_queue().queueCount - state.sentWhole - state.stopped;
    counts.bytes = state.session ? state.session->totals.bytesSent : 0;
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
