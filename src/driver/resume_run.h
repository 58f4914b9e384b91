// The program's resume records around each file it sends: one is kept while
// the file goes out and left where it stopped part-sent, and with /RESUME a
// file goes on from the one an earlier run left.
//
//   plan_resumed_file(session)   /RESUME: where the file goes on (asking
//                                where the record leaves a choice)
//   start_file_record(session)   the record is kept from here on
//   finish_file_record(session, result)
//                                sent whole: the record goes; else it is
//                                written as the send stopped
#pragma once

#include <string>

#include "core/errors.h"
#include "resume/resume_plan.h"
#include "resume/resume_record.h"
#include "transmit/send_result.h"

namespace penspool {

struct SendSession;

/// What becomes of a file of a /RESUME run before it is sent.
enum class ResumedFile {
    SEND,     ///< send it (whole, or from where session.resume says)
    SKIP,     ///< send nothing of it; the run goes on with the next file
    END_RUN,  ///< nobody answered a question: the run ends
};

/// Works out how the open file of `session` goes out under /RESUME and sets
/// session.resume's lead-in and first byte; without /RESUME the file goes
/// whole. SKIP has told the user why.
ResumedFile plan_resumed_file(SendSession& session);
/// Sets session.resume's lead-in, first byte and note so that the open file
/// of `session` goes on from `record`'s resume point `from`; false when the
/// file cannot be read up to it.
bool go_on_from_record(SendSession& session, const ResumeRecord& record, ResumeFrom from);

/// Where a front end keeps the record of the file it sends.
struct RecordPlace {
    std::string path;       ///< the file as the record names it (an absolute path)
    std::string device;     ///< the device it goes to
    std::string directory;  ///< the records' directory
};
/// Begins the record of the open file of `session` at `place`.
void start_file_record_at(SendSession& session, const RecordPlace& place);
/// Begins the record of the open file of `session`, in resume_directory()
/// for the device of its COM port.
void start_file_record(SendSession& session);
/// The file's send ended with `result`.
void finish_file_record(SendSession& session, SendResult result);

}  // namespace penspool
