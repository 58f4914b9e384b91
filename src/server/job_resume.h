// The resume records of the printer application's jobs, so that a job
// stopped by a lost line, or by a server that was killed, can go on where
// the plotter stopped ("Continue job" on the plotter's page).
//
// While a job is sent, the record the program keeps (resume/resume_tracker.h)
// is kept for the job's document in the job journal, in the state
// directory's resume/, a few times a second and at the stop. The record
// names the journal's own link of the spool file (journal/doc-...); a job
// brought back held gets a new link of the same file, and its record moves
// with it. A record goes once its job was sent whole, was canceled, was
// printed again from its start ("Restart"), or ended in any other way.
//
//   JobResume resume{.document = d, .device = dev, .continuing = asked};
//   prepare_job_resume(resume, session, why)   before the send
//   job_copy_begins(resume, session, copy)      as each copy of the send begins
//   finish_job_resume(resume, session, ending, canceled)
#pragma once

#include <pappl/pappl.h>

#include <string>

#include "driver/send_job.h"
#include "resume/resume_plan.h"

namespace penspool::server {

/// Where the records are kept (the directory must exist); once, before the
/// system runs.
void set_job_resume_directory(const std::string& directory);

/// What the record of a held job's document allows.
struct Continuation {
    bool possible = false;  ///< it can go on from where the plotter stopped
    /// It can go on from what was surely drawn or, further on, from what was
    /// sent (the record's L below its U).
    bool choice = false;
};

/// What the record of `document` allows: a record of an HP-GL file
/// unchanged since (worked out once for each document, as its hash is read).
Continuation continuation_of(const std::string& document);

/// The records of `document` name `moved`, a link of the same file, from now on.
void move_job_records(const std::string& document, const std::string& moved);
/// Removes every record of `document`.
void remove_job_records(const std::string& document);

/// `job` is to go on from its record's point `from` once it prints.
void ask_to_continue(pappl_job_t* job, ResumeFrom from);
/// Whether `job` was asked to go on, and from where (the request is taken).
bool take_continue_request(pappl_job_t* job, ResumeFrom& from);

/// How one job's send keeps its record and where it begins.
struct JobResume {
    std::string document;     ///< the job's document in the journal; "" keeps no record
    std::string device;       ///< the plotter's device
    bool continuing = false;  ///< go on from the record, else send whole
    ResumeFrom from = ResumeFrom::DRAWN;
    int copies = 1;     ///< the job's copies
    int firstCopy = 1;  ///< the copy the send begins with (the record's, when continuing)
};

/// Before the send of `session`: when continuing, sets its resume start from
/// the record and the copy it begins with; else removes the document's
/// records. Then begins the record of this send. False, with the reason in
/// `why`, when continuing is asked and the record cannot be used.
bool prepare_job_resume(JobResume& resume, SendSession& session, std::string& why);
/// The copies the send has left: those from the first copy on.
int copies_left(const JobResume& resume);
/// Copy `copy` of the send (from 1) begins: the record names it, and only
/// the first goes on from the resume point. The job's copy number.
int job_copy_begins(const JobResume& resume, SendSession& session, int copy);
/// The send ended with `ending`: sent whole or `canceled`, the record goes;
/// else it is written as the send stopped. A send whose line was never set
/// up leaves the records as they were.
void finish_job_resume(const JobResume& resume, SendSession& session, const JobEnding& ending,
                       bool canceled);

}  // namespace penspool::server
