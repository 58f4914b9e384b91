#include "server/job_keeper.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <mutex>
#include <set>
#include <utility>

#include "server/job_journal.h"
#include "server/job_resume.h"
#include "server/system_jobs.h"

namespace penspool::server {
namespace {

// A record larger than this is no record of ours.
constexpr off_t LARGEST_RECORD = 64 * 1024;

struct Entry {
    JournalRecord record;
    std::string file;  ///< the record's file name
};

using JobKey = std::pair<std::string, int>;  // printer name, job id

// The journal's directory is set before the system runs; the entries are
// shared by the timer and the job threads. entriesLock is taken last: the
// timer runs under the system's read lock and walks the jobs under their
// printer's, and takes entriesLock there, so whoever holds entriesLock asks
// the framework nothing (it would take the framework's locks the other way
// round) and logs nothing.
std::string journalDirectory;
std::mutex entriesLock;
std::map<JobKey, Entry> entries;
// Ended jobs whose records stay for the next start.
std::set<JobKey> keptForNextStart;

std::string in_journal(const std::string& name) {
    return journalDirectory + "/" + name;
}

std::string text(const char* value) {
    return value != nullptr ? value : "";
}

JobKey key_of(pappl_job_t* job) {
    return {text(papplPrinterGetName(papplJobGetPrinter(job))), papplJobGetID(job)};
}

int copies_of(pappl_job_t* job) {
    ipp_attribute_t* copies = papplJobGetAttribute(job, "copies");
    int count = copies != nullptr ? ippGetInteger(copies, 0) : 1;
    return count >= 1 && count <= MAX_JOURNAL_COPIES ? count : 1;
}

// The framework keeps the name and format a job is made with as they are
// given, for the job's life; these last as long as the process.
const char* lasting(const std::string& value) {
    static std::mutex keptLock;
    static std::set<std::string> kept;
    std::lock_guard<std::mutex> guard(keptLock);
    return kept.insert(value).first->c_str();
}

bool unfinished(pappl_job_t* job) {
    return papplJobGetState(job) < IPP_JSTATE_STOPPED;
}

// Writes `record` as `file` and keeps it; false with the reason in `why`
// when it cannot be written. The caller holds entriesLock.
bool add_entry_locked(const std::string& file, const JournalRecord& record, std::string& why) {
    if (!write_record(journalDirectory, file, record, why))
        return false;
    entries[{record.printer, record.job}] = Entry{record, file};
    return true;
}

// A new job of `printer` for `record`'s document, held before it can
// start; nullptr when the framework made none. The framework starts a new
// job at once on an idle printer, so an idle printer is stopped meanwhile;
// one that prints a job (`printing`) starts no other.
pappl_job_t* create_held_job(pappl_printer_t* printer, const JournalRecord& record, bool printing) {
    bool stopFirst = !printing && papplPrinterGetState(printer) != IPP_PSTATE_STOPPED;
    if (stopFirst)
        papplPrinterPause(printer);
    pappl_job_t* job = papplJobCreateWithFile(printer, record.user.c_str(), lasting(record.format),
                                              lasting(record.name), 0, nullptr,
                                              in_journal(record.document).c_str());
    if (job != nullptr)
        papplJobHold(job, nullptr, "indefinite", 0);
    if (stopFirst)
        papplPrinterResume(printer);
    return job;
}

// Brings back `record`'s job as a new held job under a record of its own;
// the new job, or nullptr (logged). The caller does not hold entriesLock.
pappl_job_t* bring_back(pappl_printer_t* printer, JournalRecord record, const char* why,
                        bool printing) {
    pappl_job_t* job = create_held_job(printer, record, printing);
    if (job == nullptr) {
        papplLogPrinter(printer, PAPPL_LOGLEVEL_ERROR,
                        "The job journal: job %d could not be made again.", record.job);
        return nullptr;
    }
    if (continuation_of(in_journal(record.document)).possible)
        papplJobSetMessage(job,
                           "Held: %s (job %d); release it (Restart) to print it from its start, "
                           "or Continue job on the plotter's page to go on where it stopped.",
                           why, record.job);
    else
        papplJobSetMessage(job, "Held: %s (job %d); release it to print it from its start.", why,
                           record.job);
    papplLogJob(job, PAPPL_LOGLEVEL_INFO, "Held again from job %d: %s.", record.job, why);
    record.job = papplJobGetID(job);
    const std::string file = record_name(papplPrinterGetID(printer), record.job);
    std::string failure;
    bool added = false;
    {
        std::lock_guard<std::mutex> guard(entriesLock);
        added = add_entry_locked(file, record, failure);
    }
    if (!added)
        papplLogPrinter(printer, PAPPL_LOGLEVEL_ERROR, "The job journal: %s", failure.c_str());
    return job;
}

bool recorded(const JobKey& key) {
    std::lock_guard<std::mutex> guard(entriesLock);
    return entries.count(key) != 0;
}

void forget(const Entry& entry) {
    unlink(in_journal(entry.file).c_str());
    remove_job_records(in_journal(entry.record.document));
    unlink(in_journal(entry.record.document).c_str());
}

pappl_printer_t* printer_named(pappl_system_t* system, const std::string& name) {
    struct Search {
        const std::string& name;
        pappl_printer_t* found = nullptr;
    } search{name};
    papplSystemIteratePrinters(
        system,
        [](pappl_printer_t* printer, void* data) {
            auto* wanted = static_cast<Search*>(data);
            if (wanted->found == nullptr && text(papplPrinterGetName(printer)) == wanted->name)
                wanted->found = printer;
        },
        &search);
    return search.found;
}

bool read_record_file(const std::string& path, std::string& content) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info {};
    bool fits = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size <= LARGEST_RECORD;
    content.clear();
    char buffer[4096];
    ssize_t got = 0;
    while (fits && (got = read(fd, buffer, sizeof buffer)) > 0)
        content.append(buffer, static_cast<std::size_t>(got));
    close(fd);
    return fits && got == 0;
}

void restore_record(pappl_system_t* system, const std::string& file) {
    std::string content;
    JournalRecord record;
    std::string why = "it cannot be read";
    if (!read_record_file(in_journal(file), content) || !parse_record(content, record, why)) {
        papplLog(system, PAPPL_LOGLEVEL_ERROR, "The job journal's record %s is left as it is: %s.",
                 file.c_str(), why.c_str());
        return;
    }
    pappl_printer_t* printer = printer_named(system, record.printer);
    if (printer == nullptr) {
        papplLog(system, PAPPL_LOGLEVEL_ERROR,
                 "The job journal's record %s is left as it is: there is no printer \"%s\".",
                 file.c_str(), record.printer.c_str());
        return;
    }
    if (access(in_journal(record.document).c_str(), R_OK) != 0) {
        papplLogPrinter(printer, PAPPL_LOGLEVEL_ERROR,
                        "The job journal: the document of job %d is gone; the job is dropped.",
                        record.job);
        unlink(in_journal(file).c_str());
        return;
    }
    pappl_job_t* job =
        bring_back(printer, record, "the server stopped before the job ended", false);
    if (job != nullptr && record_name(papplPrinterGetID(printer), papplJobGetID(job)) != file)
        unlink(in_journal(file).c_str());
}

}  // namespace

void set_journal_directory(const std::string& directory) {
    journalDirectory = directory;
}

bool journal_job(pappl_job_t* job) {
    const JobKey key = key_of(job);
    if (recorded(key))
        return true;
    const char* document = papplJobGetFilename(job);
    if (document == nullptr)
        return false;
    // A job made from the journal's own document is recorded by its maker.
    if (std::string(document).rfind(journalDirectory + "/", 0) == 0)
        return true;
    pappl_printer_t* printer = papplJobGetPrinter(job);
    std::string why;
    JournalRecord record;
    record.document = keep_document(journalDirectory, document, why);
    if (record.document.empty()) {
        papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "The job journal: %s", why.c_str());
        return false;
    }
    record.printer = key.first;
    record.job = key.second;
    record.name = text(papplJobGetName(job));
    record.user = text(papplJobGetUsername(job));
    record.format = text(papplJobGetFormat(job));
    record.copies = copies_of(job);
    const std::string file = record_name(papplPrinterGetID(printer), record.job);
    bool added = false;
    bool already = false;
    {
        // The timer and the job's thread may both have got this far.
        std::lock_guard<std::mutex> guard(entriesLock);
        already = entries.count(key) != 0;
        added = !already && add_entry_locked(file, record, why);
    }
    if (added)
        return true;
    unlink(in_journal(record.document).c_str());
    if (!already)
        papplLogPrinter(printer, PAPPL_LOGLEVEL_ERROR, "The job journal: %s", why.c_str());
    return already;
}

bool is_journaled(pappl_job_t* job) {
    return recorded(key_of(job));
}

void keep_for_next_start(pappl_job_t* job) {
    const JobKey key = key_of(job);
    std::lock_guard<std::mutex> guard(entriesLock);
    keptForNextStart.insert(key);
}

int journaled_copies(pappl_job_t* job, int fallback) {
    const JobKey key = key_of(job);
    std::lock_guard<std::mutex> guard(entriesLock);
    auto found = entries.find(key);
    return found != entries.end() ? found->second.record.copies : fallback;
}

void sync_journal(pappl_system_t* system) {
    for_each_job(system, Jobs::ACTIVE, [](pappl_job_t* job) {
        if (unfinished(job))
            journal_job(job);
    });
    std::vector<JobKey> keys;
    {
        std::lock_guard<std::mutex> guard(entriesLock);
        for (const auto& entry : entries) keys.push_back(entry.first);
    }
    for (const JobKey& key : keys) {
        pappl_printer_t* printer = printer_named(system, key.first);
        pappl_job_t* job = printer != nullptr ? papplPrinterFindJob(printer, key.second) : nullptr;
        if (job != nullptr && unfinished(job))
            continue;
        std::lock_guard<std::mutex> guard(entriesLock);
        if (auto ended = entries.find(key);
            ended != entries.end() && keptForNextStart.count(key) == 0) {
            forget(ended->second);
            entries.erase(ended);
        }
    }
}

void restore_journal(pappl_system_t* system) {
    for (const std::string& file : record_names(journalDirectory)) restore_record(system, file);
}

std::string journaled_document(pappl_job_t* job) {
    std::lock_guard<std::mutex> guard(entriesLock);
    auto found = entries.find(key_of(job));
    return found != entries.end() ? in_journal(found->second.record.document) : "";
}

int hold_again(pappl_job_t* job, const char* why) {
    pappl_printer_t* printer = papplJobGetPrinter(job);
    const JobKey key = key_of(job);
    JournalRecord record;
    {
        std::lock_guard<std::mutex> guard(entriesLock);
        auto found = entries.find(key);
        if (found == entries.end())
            return 0;
        record = found->second.record;
    }
    std::string failure;
    const std::string document = in_journal(record.document);
    record.document = keep_document(journalDirectory, document, failure);
    if (record.document.empty()) {
        papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "The job journal: %s", failure.c_str());
        return 0;
    }
    move_job_records(document, in_journal(record.document));
    pappl_job_t* again = bring_back(printer, record, why, true);
    if (again == nullptr) {
        remove_job_records(in_journal(record.document));
        unlink(in_journal(record.document).c_str());
        return 0;
    }
    return papplJobGetID(again);
}

std::string without_unfinished_jobs(const std::string& text, std::vector<std::string>& documents) {
    std::string kept;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        std::size_t next = end == std::string::npos ? text.size() : end + 1;
        std::string line = text.substr(at, next - at);
        at = next;
        if (line.compare(0, 4, "Job ") == 0) {
            cups_option_t* options = nullptr;
            int count = cupsParseOptions(line.c_str() + 4, 0, &options);
            const char* state = cupsGetOption("state", count, options);
            bool ended = state != nullptr && std::atoi(state) >= IPP_JSTATE_STOPPED;
            if (const char* document = cupsGetOption("filename", count, options);
                !ended && document != nullptr)
                documents.emplace_back(document);
            cupsFreeOptions(count, options);
            if (!ended)
                continue;
        }
        kept += line;
    }
    return kept;
}

}  // namespace penspool::server
