// The lock file, the lock table and the processes, as the system keeps them;
// see tty_claim.h.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "link/port_list.h"
#include "link/tty_claim.h"

namespace penspool {

namespace {

constexpr const char* LOCK_DIRECTORIES[] = {"run/lock", "var/lock"};
/// A lock file is far shorter; more is read only to tell garbage.
constexpr std::size_t LOCK_READ_LIMIT = 64;
/// Stale locks taken over before giving up on the lock file: another
/// program may be taking the same one over at the same time.
constexpr int TAKE_OVER_ATTEMPTS = 3;

using LockPath = FixedText<LOCK_PATH_AREA>;

/// The lock directory under the system root, "" when there is none.
LockPath lock_directory() {
    std::string root = port_scan_root();
    if (root.ends_with('/'))
        root.pop_back();
    for (const char* directory : LOCK_DIRECTORIES) {
        std::string path = root + "/" + directory;
        struct stat info {};
        if (stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
            return LockPath(path);
    }
    return LockPath();
}

/// A holder of `pid` with its command's name, control characters shown
/// as "?".
DeviceHolder holder_of(int pid, std::string_view command) {
    DeviceHolder holder;
    holder.pid = pid;
    holder.command = command;
    for (char* c = holder.command.data(); *c != '\0'; ++c) {
        if (static_cast<unsigned char>(*c) < 0x20 || *c == 0x7F)
            *c = '?';
    }
    return holder;
}

DeviceHolder process_holder(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
    std::string command;
    std::getline(in, command);
    return holder_of(pid, command);
}

bool process_runs(int pid) {
    return kill(pid, 0) == 0 || errno == EPERM;
}

/// Who holds the lock file at `path`: none when it is stale (its process
/// has ended, or it names none) or gone; an unknown holder when it cannot
/// be read, which counts as held.
std::optional<DeviceHolder> lock_holder(const char* path) {
    // Anyone may write to the lock directory: a fifo there must not hold
    // the open up, and is no lock.
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? std::nullopt : std::optional(DeviceHolder{});
    struct stat info {};
    char text[LOCK_READ_LIMIT] = {};
    ssize_t n = 0;
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode))
        n = read(fd, text, sizeof text);
    close(fd);
    int pid = lock_file_pid(std::string_view(text, n > 0 ? static_cast<std::size_t>(n) : 0));
    // A lock of this process's id was left by an earlier process that had it.
    if (pid <= 0 || pid == getpid() || !process_runs(pid))
        return std::nullopt;
    return process_holder(pid);
}

/// Writes `text` to a new file at `path`: false when it cannot.
bool write_new_file(const char* path, const FixedText<LOCK_TEXT_AREA>& text) {
    unlink(path);
    int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    bool written = write(fd, text.c_str(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    if (!written)
        unlink(path);
    return written;
}

}  // namespace

LockClaim take_lock_file(const char* device, LockFile& lock) {
    lock = LockFile{};
    const LockPath directory = lock_directory();
    if (directory.empty())
        return {};
    LockPath path = directory;
    path.append("/");
    path.append(lock_file_name(device).view());
    LockPath temporary = directory;
    temporary.append("/LTMP.");
    temporary.append(std::to_string(getpid()));
    // A lock that another program holds counts even where this user could
    // not write one.
    if (std::optional<DeviceHolder> holder = lock_holder(path.c_str()))
        return LockClaim{.inUse = true, .holder = *holder};
    const FixedText<LOCK_TEXT_AREA> text = lock_file_text(getpid());
    if (!write_new_file(temporary.c_str(), text))
        return {};  // a directory this user cannot write
    LockClaim claim;
    for (int attempt = 0; attempt < TAKE_OVER_ATTEMPTS; ++attempt) {
        if (link(temporary.c_str(), path.c_str()) == 0) {
            lock.path = path;
            lock.text = text;
            break;
        }
        if (errno != EEXIST)
            break;
        if (std::optional<DeviceHolder> holder = lock_holder(path.c_str())) {
            claim = LockClaim{.inUse = true, .holder = *holder};
            break;
        }
        unlink(path.c_str());
    }
    unlink(temporary.c_str());
    return claim;
}

void release_lock_file(const LockFile& lock) {
    // Only async-signal-safe calls: the emergency close comes here too.
    if (lock.path.empty())
        return;
    int fd = open(lock.path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return;
    char held[LOCK_TEXT_AREA] = {};
    ssize_t n = read(fd, held, sizeof held);
    close(fd);
    std::size_t size = std::strlen(lock.text.c_str());
    if (n == static_cast<ssize_t>(size) && std::memcmp(held, lock.text.c_str(), size) == 0)
        unlink(lock.path.c_str());
}

DeviceHolder advisory_lock_holder(int fd) {
    struct stat info {};
    if (fstat(fd, &info) != 0)
        return {};
    char node[64] = {};
    std::snprintf(node, sizeof node, "%02x:%02x:%llu", major(info.st_dev), minor(info.st_dev),
                  static_cast<unsigned long long>(info.st_ino));
    // "1: FLOCK  ADVISORY  WRITE 4242 00:1e:3 0 EOF"; a waiter's line has
    // "->" after the number.
    std::ifstream locks("/proc/locks");
    for (std::string line; std::getline(locks, line);) {
        std::istringstream words(line);
        std::string number, kind, mode, access, where;
        int pid = 0;
        if (words >> number >> kind >> mode >> access >> pid >> where && kind == "FLOCK" &&
            where == node && pid > 0)
            return process_holder(pid);
    }
    return {};
}

DeviceHolder open_device_holder(const char* device) {
    for (const PortHolder& holder : processes_with_open("/", device)) {
        if (holder.pid != getpid())
            return holder_of(holder.pid, holder.command);
    }
    return {};
}

}  // namespace penspool
