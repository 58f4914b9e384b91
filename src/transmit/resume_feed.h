// What the send path tells the resume record of the program's send: which
// file bytes the line bytes handed over stand for, what the plotter said it
// held, and when it threw its buffer away (see resume/resume_tracker.h).
//
// The filter says where the next bytes come from (file bytes from an offset,
// or bytes of the program's own put in at an offset); the exchange maps and
// counts them as the kit takes them, so the map never holds a byte the line
// did not get. A session whose tracker is off keeps nothing and pays
// nothing but a flag test.
#pragma once

#include <cstdint>
#include <string>

#include "resume/resume_tracker.h"

namespace penspool {

struct SendSession;

struct ResumeFeed {
    ResumeTracker tracker;
    std::int64_t fileAt = 0;     ///< the file offset of the next file byte handed over
    bool inserting = false;      ///< the next bytes are the program's own
    std::int64_t replacing = 0;  ///< file bytes the insertion stands in for, not yet mapped
    std::int64_t lineAsked = 0;  ///< line bytes handed over when the room was last asked
    std::string leadIn;          ///< a resumed file: sent before its first byte
    std::int64_t firstByte = 0;  ///< and the first file byte sent
    std::string note;            ///< shown as the file's screen comes up, where not empty
    std::int32_t copy = 1;       ///< the copy being sent, from 1, as the record names it
    bool warned = false;         ///< a write failure was shown
};

/// True when the send of `session` keeps a resume record.
bool resume_feed_on(const SendSession& session);
/// The next bytes handed over are the file's from `offset` on.
void feed_file_bytes(SendSession& session, std::int64_t offset);
/// The next bytes handed over are the program's own, put in at `offset` in
/// place of `replacing` file bytes from there.
void feed_inserted_bytes(SendSession& session, std::int64_t offset, std::int64_t replacing = 0);
/// The kit took `count` more plot bytes.
void feed_handed(SendSession& session, std::int64_t count);
/// The plotter is asked for its room now.
void feed_room_asked(SendSession& session);
/// It answered `room` free bytes of a buffer of `size`.
void feed_room_answer(SendSession& session, std::int32_t room, std::int32_t size);
/// The plotter threw away what it held, after an answer just before.
void feed_plotter_stopped(SendSession& session);
/// The plotter, which had answered before, did not answer at the stop.
void feed_plotter_silent(SendSession& session);
/// Keeps the record current (at most a few times a second), or writes it
/// now at a stop; a write that fails is shown once and the send goes on.
void keep_record_current(SendSession& session);
void write_record_at_stop(SendSession& session);

}  // namespace penspool
