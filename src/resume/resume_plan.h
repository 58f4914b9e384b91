// What a resumed run does with one plot file, decided from its record and
// the file as it is now, as plain values: the run asks the questions, shows
// the texts and sends the bytes.
//
//   plan_resume(record, change)      what to do: send whole, refuse, ask, go on
//   resume_offset(record, from)      the offset to find the resume point for
//   find_resume_point_in_file(...)   (resume_point.h) the point there
//   resume_start(record, point, ...) the lead-in, the first file byte, and the
//                                    figures of "Resuming FILE at NN %
//                                    (command N)"
#pragma once

#include <cstdint>
#include <string>

#include "resume/resume_point.h"
#include "resume/resume_record.h"
#include "resume/resume_store.h"

namespace penspool {

/// What a resumed run does with a file.
enum class ResumeStep : std::uint8_t {
    SEND_WHOLE,      ///< no record: the file goes whole
    REFUSE,          ///< the file is not the one recorded: nothing of it is sent
    GO_ON,           ///< go on from what was surely drawn, which is all that was sent
    ASK_WHERE,       ///< ask whether to go on from what was surely drawn (the
                     ///< default) or from what was sent
    ASK_SEND_WHOLE,  ///< not HP-GL: it goes whole only if the user says so
};

/// Where a resumed file goes on from.
enum class ResumeFrom : std::uint8_t {
    DRAWN,  ///< L: strokes between L and U may be drawn twice
    SENT,   ///< U
};

struct ResumePlan {
    ResumeStep step = ResumeStep::SEND_WHOLE;
    PlotFileChange change = PlotFileChange::NONE;  ///< REFUSE: what changed
    ResumeFrom from = ResumeFrom::DRAWN;           ///< GO_ON, or ASK_WHERE's default
};

/// The plan for a file whose record is `record` (null: none was found, or
/// only an unusable one) and which stands as `change` against it.
ResumePlan plan_resume(const ResumeRecord* record, PlotFileChange change);
/// The file offset whose resume point `from` goes on at.
std::int64_t resume_offset(const ResumeRecord& record, ResumeFrom from);

/// How a resumed file begins.
struct ResumeStart {
    std::string leadIn;          ///< to the plotter first
    std::int64_t firstByte = 0;  ///< then the file from this byte on
    std::int16_t percent = 0;    ///< of the file before firstByte, 0 to 100
    std::int64_t command = 1;    ///< the instruction it goes on in, from 1
    std::int32_t copy = 1;       ///< the copy it goes on in
    std::int32_t frame = 1;      ///< and the long-axis frame
};

/// The start at `point`, the resume point of the file of `record` found for
/// resume_offset (read with `setup` as the resumed send reads it).
ResumeStart resume_start(const ResumeRecord& record, const ResumePoint& point,
                         const ReaderSetup& setup = {});

}  // namespace penspool
