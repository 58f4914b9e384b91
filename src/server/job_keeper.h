// Keeps the printer application's unfinished jobs in the job journal
// (server/job_journal.h) and brings them back.
//
// A job is recorded once its document has arrived: by the system's timer
// within a second, and at the latest when its printing starts, before a
// byte reaches the plotter. Its record goes once the job has ended. At
// start-up each record comes back as a held job of its printer (under a new
// job id, with its name, user, format and copies), so that nothing is drawn
// over a half-drawn sheet unasked; releasing it prints it from its start.
// A job whose line was lost comes back held the same way at once.
//
// While a job is sent, its resume record is kept beside its document
// (server/job_resume.h) and moves with it to the job brought back, which can
// then go on where it stopped.
#pragma once

#include <pappl/pappl.h>

#include <string>
#include <vector>

namespace penspool::server {

/// Where the journal is kept (the directory must exist); once, before the
/// system runs.
void set_journal_directory(const std::string& directory);

/// Records `job` unless it is recorded already; false when it has no
/// document yet or its record cannot be written (logged).
bool journal_job(pappl_job_t* job);
/// Whether `job` has its record in the journal.
bool is_journaled(pappl_job_t* job);
/// Keeps the record of `job` once it has ended, so that it comes back held
/// at the next start (the server ends while it is sent).
void keep_for_next_start(pappl_job_t* job);
/// The copies the journal keeps for `job`, else `fallback`.
int journaled_copies(pappl_job_t* job, int fallback);

/// Brings the journal in line with the system's jobs: records each
/// unfinished job that has a document and forgets each ended one.
void sync_journal(pappl_system_t* system);

/// At start-up, before the system runs: every record comes back as a held
/// job of its printer. A record that cannot be read, or whose printer is
/// gone, is logged and left as it is.
void restore_journal(pappl_system_t* system);

/// The path of `job`'s document in the journal, "" when it is not recorded.
std::string journaled_document(pappl_job_t* job);

/// A held copy of `job` (which must be recorded), made from its journaled
/// document while `job` itself ends, held for the reason `why`, its resume
/// records moved to it: the copy's job id, or 0 when none could be made
/// (logged).
int hold_again(pappl_job_t* job, const char* why = "the line to the plotter was lost");

/// The framework's state file `text` without its unfinished jobs, which the
/// journal brings back; `documents` gets the document files of the jobs
/// left out.
std::string without_unfinished_jobs(const std::string& text, std::vector<std::string>& documents);

}  // namespace penspool::server
