#include "resume/resume_tracker.h"

#include <algorithm>

#include "resume/resume_point.h"
#include "resume/resume_store.h"
#include "resume/sha256.h"

namespace penspool {

namespace {

constexpr int PIECE_BYTES = 4096;

}  // namespace

// The two readers behind the send, over a descriptor of their own.
struct PointFollower {
    PointFollower() = default;
    PointFollower(const PointFollower&) = delete;
    PointFollower& operator=(const PointFollower&) = delete;
    ~PointFollower() {
        if (fd >= 0)
            close_file(fd);
    }

    int fd = -1;
    ReaderSetup setup;
    PlotLanguage language = PlotLanguage::UNDECIDED;
    HpglReader ahead;    ///< searches up to L
    HpglReader atPoint;  ///< stands at the last point found
    PointSearch search;
    std::int64_t aheadAt = 0;  ///< bytes fed to `ahead`
    std::int64_t pointAt = 0;  ///< bytes fed to `atPoint`
    std::int64_t bytesRead = 0;
    std::uint8_t piece[PIECE_BYTES] = {};
};

namespace {

// Up to PIECE_BYTES of the file from `offset`, at most `most`; 0 at the end
// or when it cannot be read (the file changed, which its record will show).
int read_piece(PointFollower& f, std::int64_t offset, std::int64_t most) {
    auto count = static_cast<int>(std::min<std::int64_t>(most, PIECE_BYTES));
    int n = std::max(read_bytes_at(f.fd, offset, f.piece, count), 0);
    f.bytesRead += n;
    return n;
}

void restart_follower(PointFollower& f) {
    start_hpgl_reader(f.ahead, f.setup);
    start_hpgl_reader(f.atPoint, f.setup);
    f.search = PointSearch();
    f.aheadAt = f.pointAt = 0;
}

// What the file is, from its first instruction, as a reader of the whole
// file decides it.
PlotLanguage decide_language(PointFollower& f) {
    HpglReader& r = f.ahead;
    start_hpgl_reader(r, f.setup);
    for (std::int64_t at = 0; r.summary.language == PlotLanguage::UNDECIDED;) {
        int n = read_piece(f, at, PIECE_BYTES);
        if (n == 0)
            break;
        for (int i = 0; i < n && r.summary.language == PlotLanguage::UNDECIDED; ++i)
            feed_hpgl_reader(r, f.piece + i, 1, nullptr);
        at += n;
    }
    if (r.summary.language == PlotLanguage::UNDECIDED)
        finish_hpgl_reader(r, nullptr);
    return r.summary.language;
}

// The plotter's state at the resume point at or before `drawnTo`, reading
// only the bytes the readers have not read yet.
PlotterState follow_to(PointFollower& f, std::int64_t drawnTo) {
    if (f.language != PlotLanguage::HPGL)
        return {};
    while (f.aheadAt < drawnTo) {
        int n = read_piece(f, f.aheadAt, drawnTo - f.aheadAt);
        if (n == 0)
            break;
        for (int i = 0; i < n; ++i)
            search_resume_point(f.search, f.ahead, f.aheadAt + i, f.piece[i]);
        f.aheadAt += n;
    }
    while (f.pointAt < f.search.readTo) {
        int n = read_piece(f, f.pointAt, f.search.readTo - f.pointAt);
        if (n == 0)
            break;
        feed_hpgl_reader(f.atPoint, f.piece, static_cast<std::size_t>(n), nullptr);
        f.pointAt += n;
    }
    return plotter_state_of(f.atPoint);
}

bool same_file(const FileIdentity& a, const FileIdentity& b) {
    return a.device == b.device && a.inode == b.inode && a.size == b.size &&
           a.modifiedSeconds == b.modifiedSeconds && a.modifiedNanoseconds == b.modifiedNanoseconds;
}

std::int64_t sent_line(const ResumeTracker& t) {
    return t.stopped ? t.drawnLine : t.handed;
}

// Passes before the oldest one not yet surely drawn through are done with.
void drop_drawn_passes(ResumeTracker& t) {
    bool dropped = false;
    while (t.passes.size() > 1 && t.drawnLine >= t.passes[1].lineStart) {
        t.passes.erase(t.passes.begin());
        dropped = true;
    }
    if (dropped) {
        t.record.drawnTo = 0;
        restart_follower(*t.follower);
    }
}

// L goes back to just before the last byte of the last resume point found,
// where the search finds the point before it: the file is read again from
// its start, once, at the stop.
void step_back_one_point(ResumeTracker& t) {
    PointFollower& f = *t.follower;
    ResumeRecord& r = t.record;
    t.silentCap = r.drawnTo;
    if (f.language != PlotLanguage::HPGL || f.search.readTo <= 0)
        return;
    t.silentCap = f.search.readTo - 1;
    restart_follower(f);
    r.drawnTo = t.silentCap;
    r.state = follow_to(f, r.drawnTo);
}

// The record as the send stands now.
void work_out_record(ResumeTracker& t) {
    drop_drawn_passes(t);
    const TrackedPass& pass = t.passes.front();
    ResumeRecord& r = t.record;
    r.copy = pass.copy;
    r.frame = pass.frame;
    r.drawnTo = std::max(r.drawnTo, file_offset_at_most(pass.map, t.drawnLine - pass.lineStart));
    if (t.silentCap >= 0)
        r.drawnTo = std::min(r.drawnTo, t.silentCap);
    r.sentTo = std::max(r.drawnTo, file_offset_at_least(pass.map, sent_line(t) - pass.lineStart));
    r.state = follow_to(*t.follower, r.drawnTo);
}

RecordWrite write_record(ResumeTracker& t, Nanos now) {
    t.written = true;
    t.lastWrite = now;
    std::string text = format_resume_record(t.record);
    if (text == t.writtenText)
        return RecordWrite::NOT_DUE;
    if (!write_resume_record(t.directory, t.record, t.warning))
        return RecordWrite::FAILED;
    t.warning.clear();
    t.writtenText = std::move(text);
    t.writes++;
    return RecordWrite::WRITTEN;
}

}  // namespace

ResumeTracker::ResumeTracker() = default;
ResumeTracker::~ResumeTracker() = default;
ResumeTracker::ResumeTracker(ResumeTracker&&) noexcept = default;
ResumeTracker& ResumeTracker::operator=(ResumeTracker&&) noexcept = default;

std::int64_t resume_bytes_read(const ResumeTracker& t) {
    return t.follower ? t.follower->bytesRead : 0;
}

std::string record_path_of(const std::string& path) {
    if (path.empty() || path[0] == '/')
        return path;
    return current_directory() + path;
}

bool start_resume_tracking(ResumeTracker& t, const TrackedFile& file) {
    t = ResumeTracker();
    std::string opened;
    FileIdentity identity;
    auto follower = std::make_unique<PointFollower>();
    follower->fd = open_for_reading(file.path.c_str(), &opened, &identity);
    std::string digest;
    if (follower->fd < 0 || !identity.known || !sha256_of_open_file(follower->fd, digest)) {
        t.warning = "cannot read " + file.path + " for its resume record";
        return false;
    }
    if (file.identity.known && !same_file(file.identity, identity)) {
        t.warning = file.path + " changed as it was opened: no resume record is kept";
        return false;
    }
    follower->setup = file.setup;
    follower->language = decide_language(*follower);
    restart_follower(*follower);
    t.follower = std::move(follower);

    ResumeRecord& r = t.record;
    r.path = record_path_of(opened);
    r.device = file.device;
    r.size = identity.size;
    r.modifiedSeconds = identity.modifiedSeconds;
    r.modifiedNanoseconds = identity.modifiedNanoseconds;
    r.inode = identity.inode;
    r.sha256 = digest;
    r.hpgl = t.follower->language != PlotLanguage::NOT_HPGL;
    t.directory = file.directory;
    t.bufferBytes = std::max(file.bufferBytes, 0);
    t.byAnswers = file.bufferQuery;
    t.passes.push_back(TrackedPass());
    t.on = true;
    return true;
}

void start_resume_pass(ResumeTracker& t, std::int32_t copy, std::int32_t frame) {
    if (!t.on)
        return;
    TrackedPass pass;
    pass.copy = copy;
    pass.frame = frame;
    pass.lineStart = t.handed;
    // A pass that never handed a byte over is not waited for.
    if (t.passes.back().lineStart == t.handed)
        t.passes.pop_back();
    t.passes.push_back(std::move(pass));
    if (t.passes.size() == 1) {
        t.record.drawnTo = 0;
        restart_follower(*t.follower);
    }
}

ByteMap& line_map(ResumeTracker& t) {
    if (t.passes.empty())
        t.passes.push_back(TrackedPass());  // a tracker keeping no record takes the runs too
    return t.passes.back().map;
}

void note_directive_scale(ResumeTracker& t, const std::string& scale) {
    t.record.directiveScale = scale;
}

void note_handed(ResumeTracker& t, std::int64_t count) {
    if (count <= 0 || t.stopped)
        return;
    t.handed += count;
    if (!t.byAnswers)
        t.drawnLine = std::max(t.drawnLine, t.handed - t.bufferBytes);
}

void note_plotter_holds(ResumeTracker& t, std::int64_t lineBytes, std::int32_t held) {
    if (t.stopped)
        return;
    const std::int64_t drawn = std::min(lineBytes, t.handed) - std::max(held, 0);
    t.drawnLine = std::max(t.drawnLine, drawn);
}

void note_plotter_stopped(ResumeTracker& t) {
    t.stopped = true;
}

void note_plotter_silent(ResumeTracker& t) {
    if (!t.on || t.silentCap >= 0)
        return;
    work_out_record(t);
    step_back_one_point(t);
}

RecordWrite keep_resume_record(ResumeTracker& t, Nanos now) {
    if (!t.on || (t.written && now - t.lastWrite < RECORD_INTERVAL))
        return RecordWrite::NOT_DUE;
    return write_resume_record_at_stop(t, now);
}

RecordWrite write_resume_record_at_stop(ResumeTracker& t, Nanos now) {
    if (!t.on)
        return RecordWrite::NOT_DUE;
    work_out_record(t);
    return write_record(t, now);
}

bool end_resume_tracking(ResumeTracker& t) {
    if (!t.on)
        return true;
    t.on = false;
    t.follower.reset();
    if (remove_resume_record(t.directory, t.record.device, t.record.path, t.record.inode))
        return true;
    t.warning = "cannot remove the resume record of " + t.record.path;
    return false;
}

}  // namespace penspool
