#include "server/job_resume.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <utility>
#include <vector>

#include "driver/resume_run.h"
#include "resume/resume_record.h"
#include "resume/resume_store.h"
#include "resume/resume_tracker.h"
#include "transmit/send_session.h"

namespace penspool::server {
namespace {

constexpr const char* RECORD_SUFFIX = ".resume";
// A record larger than this is no record of ours.
constexpr std::uintmax_t LARGEST_RECORD = 64 * 1024;

// Set before the system runs. The rest is shared by the job threads and the
// web page's requests; whoever holds `lock` calls no framework function.
std::string recordsDirectory;
std::mutex lock;
std::map<std::string, Continuation> continuations;                // by document
std::map<std::pair<std::string, int>, ResumeFrom> continueAsked;  // by printer name, job id

std::pair<std::string, int> key_of(pappl_job_t* job) {
    const char* printer = papplPrinterGetName(papplJobGetPrinter(job));
    return {printer != nullptr ? printer : "", papplJobGetID(job)};
}

struct FoundRecord {
    std::string file;
    ResumeRecord record;
};

// The records of `document` in the directory, whatever their device.
std::vector<FoundRecord> records_of(const std::string& document) {
    std::vector<FoundRecord> found;
    const std::string path = record_path_of(document);
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(recordsDirectory, error)) {
        const std::string name = entry.path().filename().string();
        if (!name.ends_with(RECORD_SUFFIX) || !entry.is_regular_file(error) ||
            entry.file_size(error) > LARGEST_RECORD)
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        ResumeRecord record;
        if (parse_resume_record(text.str(), record) && record.path == path)
            found.push_back({entry.path().string(), std::move(record)});
    }
    return found;
}

void forget_continuation(const std::string& document) {
    std::lock_guard<std::mutex> guard(lock);
    continuations.erase(document);
}

std::uint64_t inode_of(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? static_cast<std::uint64_t>(info.st_ino) : 0;
}

const char* change_named(PlotFileChange change) {
    switch (change) {
        case PlotFileChange::UNREADABLE:
            return "its document cannot be read";
        case PlotFileChange::OTHER_FILE:
            return "another file is at its document's place";
        case PlotFileChange::SIZE:
        case PlotFileChange::TIME:
        case PlotFileChange::CONTENTS:
            return "its document changed";
        default:
            return "";
    }
}

// The record of `resume`'s document and device, where it can be gone on
// from; "" or why not.
std::string usable_record(const JobResume& resume, ResumeRecord& record) {
    const std::string path = record_path_of(resume.document);
    if (read_resume_record(recordsDirectory, resume.device, path, inode_of(resume.document),
                           record) != RecordLookup::FOUND)
        return "there is no record of where it stopped on this plotter";
    if (PlotFileChange change = plot_file_change(record); change != PlotFileChange::NONE)
        return change_named(change);
    if (!record.hpgl)
        return "it is not HP-GL";
    return "";
}

}  // namespace

void set_job_resume_directory(const std::string& directory) {
    recordsDirectory = directory;
}

Continuation continuation_of(const std::string& document) {
    {
        std::lock_guard<std::mutex> guard(lock);
        if (auto known = continuations.find(document); known != continuations.end())
            return known->second;
    }
    Continuation continuation;
    for (const FoundRecord& found : records_of(document)) {
        if (!found.record.hpgl || plot_file_change(found.record) != PlotFileChange::NONE)
            continue;
        continuation.possible = true;
        continuation.choice = continuation.choice || found.record.drawnTo < found.record.sentTo;
    }
    std::lock_guard<std::mutex> guard(lock);
    continuations[document] = continuation;
    return continuation;
}

void move_job_records(const std::string& document, const std::string& moved) {
    for (FoundRecord& found : records_of(document)) {
        found.record.path = record_path_of(moved);
        std::string why;
        if (write_resume_record(recordsDirectory, found.record, why))
            unlink(found.file.c_str());
    }
    forget_continuation(document);
    forget_continuation(moved);
}

void remove_job_records(const std::string& document) {
    for (const FoundRecord& found : records_of(document)) unlink(found.file.c_str());
    forget_continuation(document);
}

void ask_to_continue(pappl_job_t* job, ResumeFrom from) {
    auto key = key_of(job);
    std::lock_guard<std::mutex> guard(lock);
    continueAsked[key] = from;
}

bool take_continue_request(pappl_job_t* job, ResumeFrom& from) {
    auto key = key_of(job);
    std::lock_guard<std::mutex> guard(lock);
    auto asked = continueAsked.find(key);
    if (asked == continueAsked.end())
        return false;
    from = asked->second;
    continueAsked.erase(asked);
    return true;
}

bool prepare_job_resume(JobResume& resume, SendSession& session, std::string& why) {
    if (resume.document.empty()) {
        why = resume.continuing ? "the job has no document in the journal" : "";
        return !resume.continuing;
    }
    resume.firstCopy = 1;
    if (resume.continuing) {
        ResumeRecord record;
        why = usable_record(resume, record);
        if (why.empty() && !go_on_from_record(session, record, resume.from))
            why = "its document cannot be read up to where it stopped";
        if (!why.empty())
            return false;
        resume.firstCopy = std::min(std::max(record.copy, 1), resume.copies);
    } else {
        remove_job_records(resume.document);
    }
    forget_continuation(resume.document);
    start_file_record_at(session,
                         {record_path_of(resume.document), resume.device, recordsDirectory});
    return true;
}

int copies_left(const JobResume& resume) {
    return resume.copies - resume.firstCopy + 1;
}

int job_copy_begins(const JobResume& resume, SendSession& session, int copy) {
    if (copy > 1) {
        session.resume.leadIn.clear();
        session.resume.firstByte = 0;
        session.resume.note.clear();
    }
    session.resume.copy = resume.firstCopy + copy - 1;
    return session.resume.copy;
}

void finish_job_resume(const JobResume& resume, SendSession& session, const JobEnding& ending,
                       bool canceled) {
    if (resume.document.empty() || ending.setUp.kind != KIND_NONE) {
        session.resume.tracker = ResumeTracker();
        return;
    }
    if (canceled) {
        end_resume_tracking(session.resume.tracker);
        return;
    }
    finish_file_record(session, ending.result);
}

}  // namespace penspool::server
