#include "server/job_journal.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>

namespace penspool::server {
namespace {

constexpr const char* RECORD_SUFFIX = ".job";
constexpr std::size_t LONGEST_TEXT = 1024;

std::string printable(const std::string& text) {
    std::string shown = text.substr(0, LONGEST_TEXT);
    for (char& c : shown)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = '?';
    return shown;
}

bool ends_with(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// A name of the journal's own making: letters, digits, '-', '_' and '.',
// not starting with '.'.
bool plain_file_name(const std::string& name) {
    if (name.empty() || name.size() > 255 || name[0] == '.')
        return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '-' || c == '_' || c == '.';
    });
}

bool read_number(const std::string& text, int lowest, int highest, int& number) {
    if (text.empty() || text.size() > 9 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    int value = std::stoi(text);
    if (value < lowest || value > highest)
        return false;
    number = value;
    return true;
}

// Unique within this process and across restarts: the process, the time and
// a count.
std::string new_document_name() {
    static std::atomic<unsigned> count{0};
    return "doc-" + std::to_string(getpid()) + "-" + std::to_string(std::time(nullptr)) + "-" +
           std::to_string(++count);
}

}  // namespace

std::string format_record(const JournalRecord& record) {
    return "printer=" + printable(record.printer) + "\njob=" + std::to_string(record.job) +
           "\nname=" + printable(record.name) + "\nuser=" + printable(record.user) +
           "\nformat=" + printable(record.format) + "\ncopies=" + std::to_string(record.copies) +
           "\ndocument=" + printable(record.document) + "\n";
}

bool parse_record(const std::string& text, JournalRecord& record, std::string& why) {
    std::map<std::string, std::string> values;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        std::string line = text.substr(at, end == std::string::npos ? end : end - at);
        at = end == std::string::npos ? text.size() : end + 1;
        std::size_t equals = line.find('=');
        if (equals == std::string::npos || equals == 0) {
            why = "a line is not KEY=VALUE";
            return false;
        }
        std::string key = line.substr(0, equals);
        if (!values.emplace(key, line.substr(equals + 1)).second) {
            why = "the key " + printable(key) + " is given twice";
            return false;
        }
    }
    for (const char* key : {"printer", "job", "name", "user", "format", "copies", "document"})
        if (values.count(key) == 0) {
            why = std::string("it has no ") + key;
            return false;
        }
    JournalRecord read;
    read.printer = values["printer"];
    read.name = values["name"];
    read.user = values["user"];
    read.format = values["format"];
    read.document = values["document"];
    if (read.printer.empty() || read.format.empty()) {
        why = "its printer or format is empty";
        return false;
    }
    if (!read_number(values["job"], 1, 999999999, read.job)) {
        why = "its job is not a job number";
        return false;
    }
    if (!read_number(values["copies"], 1, MAX_JOURNAL_COPIES, read.copies)) {
        why = "its copies are not a number from 1 to 999";
        return false;
    }
    if (!plain_file_name(read.document) || ends_with(read.document, RECORD_SUFFIX)) {
        why = "its document is not a file of the journal";
        return false;
    }
    record = read;
    return true;
}

std::string record_name(int printerId, int job) {
    return "p" + std::to_string(printerId) + "-j" + std::to_string(job) + RECORD_SUFFIX;
}

bool write_record(const std::string& directory, const std::string& name,
                  const JournalRecord& record, std::string& why) {
    const std::string path = directory + "/" + name;
    const std::string temporary = path + ".new";
    std::FILE* file = std::fopen(temporary.c_str(), "wbe");
    if (file == nullptr) {
        why = std::string("cannot write ") + temporary + ": " + std::strerror(errno);
        return false;
    }
    const std::string text = format_record(record);
    bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size() &&
                   std::fflush(file) == 0 && fsync(fileno(file)) == 0;
    int error = errno;
    if (std::fclose(file) != 0 || !written || std::rename(temporary.c_str(), path.c_str()) != 0) {
        why = std::string("cannot write ") + path + ": " + std::strerror(written ? errno : error);
        unlink(temporary.c_str());
        return false;
    }
    return true;
}

std::vector<std::string> record_names(const std::string& directory) {
    std::vector<std::string> names;
    DIR* listing = opendir(directory.c_str());
    if (listing == nullptr)
        return names;
    while (const dirent* entry = readdir(listing)) {
        std::string name = entry->d_name;
        if (name[0] != '.' && ends_with(name, RECORD_SUFFIX))
            names.push_back(name);
    }
    closedir(listing);
    std::sort(names.begin(), names.end());
    return names;
}

std::string keep_document(const std::string& directory, const std::string& source,
                          std::string& why) {
    const std::string name = new_document_name();
    const std::string target = directory + "/" + name;
    if (link(source.c_str(), target.c_str()) == 0)
        return name;
    std::error_code error;
    if (std::filesystem::copy_file(source, target, error))
        return name;
    why = "cannot keep " + source + " in " + directory + ": " + error.message();
    return "";
}

}  // namespace penspool::server
