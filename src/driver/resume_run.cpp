#include "driver/resume_run.h"

#include <cstdio>
#include <string>

#include "core/messages.h"
#include "drawing/drawing_plan.h"
#include "drawing/plotter_models.h"
#include "link/com_device.h"
#include "resume/resume_plan.h"
#include "resume/resume_store.h"
#include "status/question.h"
#include "status/status_screen.h"
#include "transmit/buffer_query.h"
#include "transmit/send_session.h"

namespace penspool {

namespace {

// What the line itself may still hold of what was handed over: the
// system's output queue of a tty.
constexpr std::int32_t LINE_SLACK_BYTES = 4096;

constexpr const char* NOT_HPGL_QUESTION =
    "It is not HP-GL and cannot go on where it stopped. Send it whole? [Y/N] : ";

std::string device_of(const SendSession& session) {
    return com_device_path(session.settings.port + 1);
}

const char* change_named(PlotFileChange change) {
    switch (change) {
        case PlotFileChange::UNREADABLE:
            return "it cannot be read";
        case PlotFileChange::OTHER_FILE:
            return "another file is at its path";
        case PlotFileChange::SIZE:
            return "its size changed";
        case PlotFileChange::TIME:
            return "its modification time changed";
        default:
            return "its contents changed";
    }
}

void tell(const SendSession& session, const std::string& text) {
    std::fprintf(stderr, "%s: %s\n", session.file.currentPlotName.c_str(), text.c_str());
    std::fflush(stderr);
}

// Y or Enter go on from what was surely drawn, N from what was sent; NONE
// when the input ended first.
Answer ask_where(ResumeFrom& from) {
    std::fputs(message_text(MSG_RESUME_WHERE), stdout);
    std::fflush(stdout);
    int first = std::getchar();
    for (int ch = first; ch != '\n' && ch != EOF;) ch = std::getchar();
    std::fputc('\n', stdout);
    if (first == EOF)
        return Answer::NONE;
    from = first == 'n' || first == 'N' ? ResumeFrom::SENT : ResumeFrom::DRAWN;
    return Answer::YES;
}

}  // namespace

bool go_on_from_record(SendSession& session, const ResumeRecord& record, ResumeFrom from) {
    const ReaderSetup setup = reader_setup(session.settings);
    ResumePoint point;
    if (!find_resume_point_in_file(session.file.currentPlotName.c_str(),
                                   resume_offset(record, from), setup, point))
        return false;
    ResumeStart start = resume_start(record, point, setup);
    session.resume.leadIn = start.leadIn;
    session.resume.firstByte = start.firstByte;
    session.resume.note = render_message(MSG_RESUMING, {session.file.currentPlotName.c_str(),
                                                        long{start.percent}, long{start.command}});
    return true;
}

ResumedFile plan_resumed_file(SendSession& session) {
    session.resume.leadIn.clear();
    session.resume.firstByte = 0;
    session.resume.note.clear();
    if (session.settings.resumeFromRecord == 0)
        return ResumedFile::SEND;
    const std::string directory = resume_directory();
    const std::string path = record_path_of(session.file.currentPlotName.c_str());
    ResumeRecord record;
    const bool found = !directory.empty() && session.file.opened.known &&
                       read_resume_record(directory, device_of(session), path,
                                          session.file.opened.inode, record) == RecordLookup::FOUND;
    ResumePlan plan = plan_resume(found ? &record : nullptr,
                                  found ? plot_file_change(record) : PlotFileChange::NONE);
    switch (plan.step) {
        case ResumeStep::SEND_WHOLE:
            return ResumedFile::SEND;
        case ResumeStep::REFUSE:
            tell(session, std::string("not resumed, nothing sent: ") + change_named(plan.change) +
                              " since it stopped");
            return ResumedFile::SKIP;
        case ResumeStep::ASK_SEND_WHOLE:
            switch (ask_on_standard_streams(NOT_HPGL_QUESTION)) {
                case Answer::YES:
                    return ResumedFile::SEND;
                case Answer::NO:
                    return ResumedFile::SKIP;
                default:
                    return ResumedFile::END_RUN;
            }
        case ResumeStep::ASK_WHERE:
            if (ask_where(plan.from) == Answer::NONE)
                return ResumedFile::END_RUN;
            break;
        default:
            break;
    }
    if (go_on_from_record(session, record, plan.from))
        return ResumedFile::SEND;
    tell(session, "not resumed, nothing sent: it cannot be read");
    return ResumedFile::SKIP;
}

void start_file_record(SendSession& session) {
    start_file_record_at(
        session, {session.file.currentPlotName.c_str(), device_of(session), resume_directory()});
}

void start_file_record_at(SendSession& session, const RecordPlace& place) {
    TrackedFile file;
    file.path = place.path;
    file.device = place.device;
    file.identity = session.file.opened;
    file.directory = place.directory;
    file.setup = reader_setup(session.settings);
    file.bufferBytes = plotter_figures(session.settings.model).bufferBytes + LINE_SLACK_BYTES;
    file.bufferQuery = buffer_query_chosen(session);
    session.resume.warned = false;
    session.resume.tracker = ResumeTracker();
    if (file.identity.known && !file.directory.empty() &&
        !start_resume_tracking(session.resume.tracker, file))
        show_screen_note(("no resume record is kept: " + session.resume.tracker.warning).c_str());
}

void finish_file_record(SendSession& session, SendResult result) {
    if (result.end == SendEnd::DONE) {
        if (!end_resume_tracking(session.resume.tracker))
            show_screen_note(session.resume.tracker.warning.c_str());
        return;
    }
    write_record_at_stop(session);
    session.resume.tracker.on = false;
}

}  // namespace penspool
