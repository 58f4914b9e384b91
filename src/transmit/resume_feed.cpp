#include "transmit/resume_feed.h"

#include "status/status_screen.h"
#include "transmit/send_session.h"

namespace penspool {

namespace {

void show_write_failure(SendSession& session, RecordWrite written) {
    ResumeFeed& feed = session.resume;
    if (written != RecordWrite::FAILED || feed.warned)
        return;
    feed.warned = true;
    show_screen_note(("resume record not written: " + feed.tracker.warning).c_str());
}

}  // namespace

bool resume_feed_on(const SendSession& session) {
    return session.resume.tracker.on;
}

void feed_file_bytes(SendSession& session, std::int64_t offset) {
    session.resume.inserting = false;
    session.resume.fileAt = offset;
}

void feed_inserted_bytes(SendSession& session, std::int64_t offset, std::int64_t replacing) {
    ResumeFeed& feed = session.resume;
    feed.inserting = true;
    feed.fileAt = offset;
    feed.replacing = replacing;
}

void feed_handed(SendSession& session, std::int64_t count) {
    ResumeFeed& feed = session.resume;
    if (!feed.tracker.on || count <= 0)
        return;
    if (feed.inserting) {
        map_inserted_bytes(line_map(feed.tracker), feed.fileAt, count, feed.replacing);
        feed.fileAt += feed.replacing;
        feed.replacing = 0;
    } else {
        map_file_bytes(line_map(feed.tracker), feed.fileAt, count);
        feed.fileAt += count;
    }
    note_handed(feed.tracker, count);
}

void feed_room_asked(SendSession& session) {
    session.resume.lineAsked = session.resume.tracker.handed;
}

void feed_room_answer(SendSession& session, std::int32_t room, std::int32_t size) {
    if (session.resume.tracker.on && size > 0)
        note_plotter_holds(session.resume.tracker, session.resume.lineAsked,
                           size > room ? size - room : 0);
}

void feed_plotter_stopped(SendSession& session) {
    note_plotter_stopped(session.resume.tracker);
}

void feed_plotter_silent(SendSession& session) {
    note_plotter_silent(session.resume.tracker);
}

void keep_record_current(SendSession& session) {
    if (session.resume.tracker.on)
        show_write_failure(session,
                           keep_resume_record(session.resume.tracker, monotonic_now(session)));
}

void write_record_at_stop(SendSession& session) {
    if (session.resume.tracker.on)
        show_write_failure(
            session, write_resume_record_at_stop(session.resume.tracker, monotonic_now(session)));
}

}  // namespace penspool
