#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "resume/resume_store.h"
#include "resume/sha256.h"
#include "support/files.h"

namespace penspool {

namespace {

constexpr std::size_t NAME_DIGITS = 32;
// Larger than any record, so a longer file is known not to be one.
constexpr std::size_t MOST_READ = 64 * 1024 + 1;

std::string system_reason(const char* what, const std::string& path) {
    return std::string(what) + " " + path + ": " + std::strerror(errno);
}

// mkdir -p, each new directory private to the user.
bool make_directories(const std::string& directory, std::string& reason) {
    for (std::size_t slash = 1; slash <= directory.size(); ++slash) {
        if (slash != directory.size() && directory[slash] != '/')
            continue;
        std::string part = directory.substr(0, slash);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            reason = system_reason("cannot make", part);
            return false;
        }
    }
    struct stat info {};
    if (stat(directory.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        errno = ENOTDIR;
        reason = system_reason("cannot use", directory);
        return false;
    }
    return true;
}

bool write_all(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

void sync_directory(const std::string& directory) {
    int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);  // the rename itself reaches the disk; a failure loses nothing written
        close(fd);
    }
}

std::string record_path(const std::string& directory, const std::string& device,
                        const std::string& path, std::uint64_t inode) {
    return directory + "/" + resume_record_name(device, path, inode);
}

}  // namespace

std::string resume_directory() {
    const char* state = getenv("XDG_STATE_HOME");
    if (state != nullptr && state[0] == '/')
        return std::string(state) + "/penspool";
    const char* home = getenv("HOME");
    if (home != nullptr && home[0] == '/')
        return std::string(home) + "/.local/state/penspool";
    return "";
}

std::string resume_record_name(const std::string& device, const std::string& path,
                               std::uint64_t inode) {
    std::string identity = device;
    identity += '\0';
    identity += path;
    identity += '\0';
    identity += std::to_string(inode);
    Sha256 hash;
    start_sha256(hash);
    feed_sha256(hash, reinterpret_cast<const std::uint8_t*>(identity.data()), identity.size());
    return sha256_hex(finish_sha256(hash)).substr(0, NAME_DIGITS) + ".resume";
}

bool write_resume_record(const std::string& directory, const ResumeRecord& record,
                         std::string& reason) {
    if (directory.empty()) {
        reason = "no directory for resume records (neither XDG_STATE_HOME nor HOME is set)";
        return false;
    }
    if (!make_directories(directory, reason))
        return false;
    std::string final = record_path(directory, record.device, record.path, record.inode);
    std::string temporary = directory + "/.record-XXXXXX";
    int fd = mkstemp(temporary.data());
    if (fd < 0) {
        reason = system_reason("cannot write in", directory);
        return false;
    }
    bool written = write_all(fd, format_resume_record(record)) && fsync(fd) == 0;
    if (!written)
        reason = system_reason("cannot write", temporary);
    if (close(fd) != 0 && written) {
        reason = system_reason("cannot write", temporary);
        written = false;
    }
    if (written && rename(temporary.c_str(), final.c_str()) != 0) {
        reason = system_reason("cannot rename to", final);
        written = false;
    }
    if (!written) {
        unlink(temporary.c_str());
        return false;
    }
    sync_directory(directory);
    return true;
}

RecordLookup read_resume_record(const std::string& directory, const std::string& device,
                                const std::string& path, std::uint64_t inode,
                                ResumeRecord& record) {
    int fd = open(record_path(directory, device, path, inode).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? RecordLookup::NONE : RecordLookup::UNUSABLE;
    std::string text(MOST_READ, '\0');
    std::size_t got = 0;
    while (got < text.size()) {
        ssize_t n = read(fd, text.data() + got, text.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            close(fd);
            return RecordLookup::UNUSABLE;
        }
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    close(fd);
    text.resize(got);
    ResumeRecord read;
    if (!parse_resume_record(text, read) || read.device != device || read.path != path ||
        read.inode != inode)
        return RecordLookup::UNUSABLE;
    record = std::move(read);
    return RecordLookup::FOUND;
}

bool remove_resume_record(const std::string& directory, const std::string& device,
                          const std::string& path, std::uint64_t inode) {
    return unlink(record_path(directory, device, path, inode).c_str()) == 0 || errno == ENOENT;
}

bool describe_plot_file(const std::string& path, ResumeRecord& record) {
    std::string opened;
    FileIdentity identity;
    int fd = open_for_reading(path.c_str(), &opened, &identity);
    if (fd < 0)
        return false;
    std::string digest;
    bool read = identity.known && sha256_of_open_file(fd, digest);
    close_file(fd);
    if (!read)
        return false;
    record.path = opened;
    record.size = identity.size;
    record.modifiedSeconds = identity.modifiedSeconds;
    record.modifiedNanoseconds = identity.modifiedNanoseconds;
    record.inode = identity.inode;
    record.sha256 = digest;
    return true;
}

PlotFileChange plot_file_change(const ResumeRecord& record) {
    ResumeRecord now;
    if (!describe_plot_file(record.path, now))
        return PlotFileChange::UNREADABLE;
    if (now.inode != record.inode)
        return PlotFileChange::OTHER_FILE;
    if (now.size != record.size)
        return PlotFileChange::SIZE;
    if (now.modifiedSeconds != record.modifiedSeconds ||
        now.modifiedNanoseconds != record.modifiedNanoseconds)
        return PlotFileChange::TIME;
    if (now.sha256 != record.sha256)
        return PlotFileChange::CONTENTS;
    return PlotFileChange::NONE;
}

}  // namespace penspool
