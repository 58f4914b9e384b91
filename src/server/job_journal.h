// The job journal of the printer application: one record for each job that
// has not finished, in a directory beside the spool, with its own link to
// the job's document, so that a job outlives a restart or a crash of the
// server (the framework keeps its jobs only across a clean shutdown).
//
// A record is a small text file, one KEY=VALUE a line:
//
//   printer=plotter1
//   job=12
//   name=drawing.plt
//   user=alice
//   format=application/vnd.hp-HPGL
//   copies=2
//   document=doc-4711-1767380000-3
//
// Records are written whole or not at all (a temporary file renamed over
// the record). The document is named relative to the journal's directory
// only, so a record that was tampered with cannot name any other file.
#pragma once

#include <string>
#include <vector>

namespace penspool::server {

/// One unfinished job.
struct JournalRecord {
    std::string printer;   ///< the printer's name
    int job = 0;           ///< the job's id on that printer
    std::string name;      ///< the job's name
    std::string user;      ///< who sent it
    std::string format;    ///< its document format
    int copies = 1;        ///< 1 to MAX_JOURNAL_COPIES
    std::string document;  ///< the document's file name in the journal's directory
};

/// The most copies a record may ask for, as IPP's copies attribute allows.
constexpr int MAX_JOURNAL_COPIES = 999;

/// The record as its file holds it; control characters in texts become "?".
std::string format_record(const JournalRecord& record);
/// Reads `text` into `record`; false with the reason in `why` when a key is
/// missing or repeated, a line is not KEY=VALUE, a number is out of range, or
/// the document is not a plain file name.
bool parse_record(const std::string& text, JournalRecord& record, std::string& why);

/// The file name of the record of job `job` of printer number `printerId`.
std::string record_name(int printerId, int job);

/// Writes `record` as `directory`/`name` through a temporary file renamed
/// over it; false with the reason in `why`.
bool write_record(const std::string& directory, const std::string& name,
                  const JournalRecord& record, std::string& why);
/// The names of the record files in `directory` (those ending in ".job"),
/// sorted; none when it cannot be read.
std::vector<std::string> record_names(const std::string& directory);

/// Keeps `source` as a new document of the journal in `directory` (a hard
/// link where the file system allows it, else a copy); its name, or "" with
/// the reason in `why`.
std::string keep_document(const std::string& directory, const std::string& source,
                          std::string& why);

}  // namespace penspool::server
