// The resume record of a file being sent, kept current as the send goes on,
// so that a stop of any kind (a key, a lost line, a killed run, a power
// cut) leaves a record a later run can go on from.
//
// How it works. The send path tells the tracker what happens as it happens:
// where the line bytes come from (the byte map, into which the output filter
// adds each run), how many of them were handed over to the line, and what
// the plotter said it still held. From these come two line counts: what was
// handed over, and what the plotter has surely drawn, which is what was
// handed over less the plotter's buffer, or, with the buffer query, what
// had gone before the plotter's last question less what it held. The
// map turns them into the record's offsets in the file's own bytes: U
// rounded up, L rounded down, and L never goes back.
//
// The plotter's modal state at the resume point at or before L comes from
// two HP-GL readers that follow the file behind the send: one searches
// ahead up to L, the other stops at the last point found. They read the
// file's bytes themselves, through a descriptor of their own, only the bytes
// between where they stood and the new L, and only when a record is written.
// So the file is never read again from its start, the memory held is the
// same for any file and any distance between two points (a label, a polygon
// or a PE of any length), and the filter has no bytes to hand on.
//
// A record is written at most once every RECORD_INTERVAL and only when it
// changed, plus once at a stop; one that cannot be written is a warning and
// never ends the send. It is removed when the file was sent whole.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "drawing/hpgl_reader.h"
#include "resume/byte_map.h"
#include "resume/resume_record.h"
#include "support/clock.h"
#include "support/files.h"

namespace penspool {

/// The least time between two records written while a file is sent.
constexpr Nanos RECORD_INTERVAL = SECOND / 3;

/// What the send knows of a file as it begins to send it.
struct TrackedFile {
    std::string path;       ///< the file as opened (see record_path_of)
    std::string device;     ///< the device it goes to
    FileIdentity identity;  ///< the open file's, from the send's own open
    std::string directory;  ///< where records are kept: resume_directory()
    ReaderSetup setup;      ///< as the send reads the file (the plotter's P1, P2)
    /// The most of what was handed over that may not have been drawn yet:
    /// the plotter's buffer (model table or configuration), and whatever
    /// the line itself may still carry on a link that holds more than a
    /// few bytes.
    std::int32_t bufferBytes = 0;
    /// The plotter is asked what it holds (the buffer query): only its
    /// answers move what is surely drawn, bufferBytes is not used.
    bool bufferQuery = false;
};

/// One pass of the file over the line: a copy, or a long-axis frame.
struct TrackedPass {
    std::int32_t copy = 1;
    std::int32_t frame = 1;
    std::int64_t lineStart = 0;  ///< the line bytes handed over before it
    ByteMap map;                 ///< its line bytes back to the file's
};

/// What became of a record to be written.
enum class RecordWrite : std::uint8_t {
    NOT_DUE,  ///< nothing written: too soon, nothing new, or no record kept
    WRITTEN,
    FAILED,  ///< not written: tracker.warning says why; the send goes on
};

struct PointFollower;

/// The record of one file's send; a fresh tracker keeps none.
struct ResumeTracker {
    ResumeTracker();
    ~ResumeTracker();
    ResumeTracker(ResumeTracker&&) noexcept;
    ResumeTracker& operator=(ResumeTracker&&) noexcept;

    bool on = false;  ///< a record is kept for the file
    std::string directory;
    ResumeRecord record;  ///< as last worked out (identity, L, U, the state)
    /// The passes not yet surely drawn through, oldest first; the newest
    /// takes the line bytes (line_map). The record is of the oldest.
    std::vector<TrackedPass> passes;
    std::int32_t bufferBytes = 0;
    std::int64_t handed = 0;     ///< line bytes handed over, every pass
    std::int64_t drawnLine = 0;  ///< of those, the ones surely drawn
    bool byAnswers = false;      ///< only the plotter's answers move drawnLine
    bool stopped = false;        ///< the plotter draws nothing more of them
    /// Once it gave no answer at the stop: the file offset L stays at or
    /// before; -1 before.
    std::int64_t silentCap = -1;
    bool written = false;     ///< a record was worked out (and written unless unchanged)
    Nanos lastWrite = 0;      ///< when
    std::string writtenText;  ///< the record last written, as text
    std::int64_t writes = 0;  ///< records written
    std::string warning;      ///< why the last write or removal failed
    std::unique_ptr<PointFollower> follower;
};

/// The path a record names a plot file by: `path` as opened, made absolute
/// against the current directory, so that a later run finds the record
/// from any directory.
std::string record_path_of(const std::string& path);
/// The file bytes the readers behind the send have read so far (after the
/// hash): each byte about twice, however often a record was written.
std::int64_t resume_bytes_read(const ResumeTracker& tracker);
/// Begins the record of `file` for its first copy and frame, reading the
/// file once for its SHA-256. False, with tracker.warning saying why, when
/// it cannot be read or is no longer the file the send opened: no record is
/// kept then, and the other operations do nothing.
bool start_resume_tracking(ResumeTracker& tracker, const TrackedFile& file);
/// A copy or a long-axis frame begins: its line bytes go into a map of its
/// own. The record stays with the pass before until that is surely drawn.
void start_resume_pass(ResumeTracker& tracker, std::int32_t copy, std::int32_t frame);
/// The map of the newest pass, for the output filter to add its runs to
/// (map_file_bytes, map_inserted_bytes) before it hands them over.
ByteMap& line_map(ResumeTracker& tracker);
/// The scaling command that was sent in place of the plot-origin directive.
void note_directive_scale(ResumeTracker& tracker, const std::string& scale);
/// `count` more of the mapped line bytes were handed over to the line.
void note_handed(ResumeTracker& tracker, std::int64_t count);
/// The plotter answered a question that went after the first `lineBytes`
/// line bytes (counted as note_handed counts them): it still held `held` of
/// them.
void note_plotter_holds(ResumeTracker& tracker, std::int64_t lineBytes, std::int32_t held);
/// The plotter draws nothing more of what was handed over: it threw its
/// buffer away (ESC ".K" after Q). What it drew is what its last answer
/// said, of a question that went right before the discard (note it first):
/// the discard lets the stroke or character under way finish and throws
/// away the instruction it had begun to read, whose pairs or label the
/// resume point then falls before. Nothing after that was drawn: U comes
/// down to L.
void note_plotter_stopped(ResumeTracker& tracker);
/// The plotter, which had answered before, gave no answer at the stop: it
/// may have lost power, and with it the stroke or label it was drawing at
/// its last answer, whose bytes had left its buffer. L goes back before the
/// last resume point found, so that stroke or label is drawn again.
void note_plotter_silent(ResumeTracker& tracker);
/// Writes the record when RECORD_INTERVAL has passed since the last write
/// at `now` and it changed since.
RecordWrite keep_resume_record(ResumeTracker& tracker, Nanos now);
/// Writes the record now, at a stop, whatever the time and if it changed.
RecordWrite write_resume_record_at_stop(ResumeTracker& tracker, Nanos now);
/// The file was sent whole: its record (also one left by an earlier run)
/// is removed and no other is written. False, with tracker.warning, when
/// it cannot be removed.
bool end_resume_tracking(ResumeTracker& tracker);

}  // namespace penspool
