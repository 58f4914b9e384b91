#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "support/files.h"

namespace penspool {

namespace {

std::string with_slashes(const char* path) {
    std::string p(path);
    for (char& c : p) {
        if (c == '\\')
            c = '/';
    }
    return p;
}

bool exists_exactly(const std::string& path) {
    struct stat st;
    return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

bool is_directory(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

FileIdentity identity_of(const struct stat& st) {
    FileIdentity identity;
    identity.known = true;
    identity.device = st.st_dev;
    identity.inode = st.st_ino;
    identity.size = st.st_size;
    identity.modifiedSeconds = st.st_mtim.tv_sec;
    identity.modifiedNanoseconds = st.st_mtim.tv_nsec;
    return identity;
}

bool same_file(const FileIdentity& a, const FileIdentity& b) {
    return a.device == b.device && a.inode == b.inode;
}

bool same_modification(const FileIdentity& a, const FileIdentity& b) {
    return a.modifiedSeconds == b.modifiedSeconds && a.modifiedNanoseconds == b.modifiedNanoseconds;
}

// Only a regular file opens. A FIFO would block the open until a writer
// came, and a device could do anything on open, so neither is opened at
// all; the descriptor is checked again in case the name changed meanwhile.
int open_regular_file(const std::string& path) {
    struct stat st;
    if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return -1;
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return -1;
    int flags = ::fcntl(fd, F_GETFL);
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || flags < 0 ||
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

std::string existing_path(const char* path) {
    std::string p = with_slashes(path);
    if (exists_exactly(p))
        return p;
    std::size_t slash = p.find_last_of('/');
    std::string dir = slash == std::string::npos ? std::string(".") : p.substr(0, slash + 1);
    std::string leaf = slash == std::string::npos ? p : p.substr(slash + 1);
    if (leaf.empty())
        return {};
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr)
        return {};
    std::string found;
    while (dirent* e = ::readdir(d)) {
        if (::strcasecmp(e->d_name, leaf.c_str()) == 0) {
            found = (slash == std::string::npos ? std::string() : dir) + e->d_name;
            break;
        }
    }
    ::closedir(d);
    return found;
}

bool path_exists(const char* path) {
    return !existing_path(path).empty();
}

bool directory_exists(const char* path) {
    return is_directory(with_slashes(path));
}

int open_for_reading(const char* path) {
    return open_regular_file(existing_path(path));
}

int open_for_reading(const char* path, std::string* openedPath, FileIdentity* identity) {
    std::string real = existing_path(path);
    int fd = open_regular_file(real);
    if (fd >= 0) {
        *openedPath = real;
        *identity = open_file_identity(fd);
    }
    return fd;
}

FileIdentity open_file_identity(int fd) {
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return {};
    return identity_of(st);
}

FileChange change_since_open(const FileIdentity& opened, const FileIdentity& now,
                             std::int64_t bytesRead, bool readToEnd) {
    if (!opened.known || !now.known)
        return {};
    if (now.size != opened.size) {
        return {now.size < opened.size ? FileChange::SHORTENED : FileChange::GROWN, opened.size,
                now.size};
    }
    // Cut short and filled again before the end check.
    if (readToEnd && bytesRead != opened.size) {
        return {bytesRead < opened.size ? FileChange::SHORTENED : FileChange::GROWN, opened.size,
                bytesRead};
    }
    if (!same_modification(opened, now))
        return {FileChange::REWRITTEN, 0, 0};
    return {};
}

std::int64_t open_file_size(int fd) {
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return -1;
    return st.st_size;
}

int read_bytes(int fd, unsigned char* buffer, int count) {
    if (count <= 0)
        return 0;
    ssize_t n;
    do {
        n = ::read(fd, buffer, static_cast<std::size_t>(count));
    } while (n < 0 && errno == EINTR);
    return n < 0 ? -1 : static_cast<int>(n);
}

int read_bytes_at(int fd, std::int64_t offset, unsigned char* buffer, int count) {
    if (count <= 0 || offset < 0)
        return 0;
    ssize_t n;
    do {
        n = ::pread(fd, buffer, static_cast<std::size_t>(count), static_cast<off_t>(offset));
    } while (n < 0 && errno == EINTR);
    return n < 0 ? -1 : static_cast<int>(n);
}

bool rewind_file(int fd) {
    return ::lseek(fd, 0, SEEK_SET) == 0;
}

bool seek_file(int fd, std::int64_t offset) {
    return ::lseek(fd, static_cast<off_t>(offset), SEEK_SET) == offset;
}

bool is_terminal(std::FILE* stream) {
    return ::isatty(::fileno(stream)) != 0;
}

void close_file(int fd) {
    if (fd >= 0)
        ::close(fd);
}

// The name is taken exactly as it was opened: a case-insensitive match now
// could be another file that came under a name of another case. Between the
// stat and the unlink the name could still change hands; nothing narrower
// than that is to be had from the system.
DeleteResult delete_opened_file(const char* path, int fd, const FileIdentity& opened) {
    FileIdentity held = open_file_identity(fd);
    if (!opened.known || !held.known)
        return DeleteResult::FAILED;
    if (held.size != opened.size || !same_modification(held, opened))
        return DeleteResult::CHANGED;
    struct stat st;
    if (::stat(path, &st) != 0)
        return errno == ENOENT || errno == ENOTDIR ? DeleteResult::GONE : DeleteResult::FAILED;
    if (!same_file(identity_of(st), opened))
        return DeleteResult::REPLACED;
    return ::unlink(path) == 0 ? DeleteResult::DELETED : DeleteResult::FAILED;
}

std::string current_directory() {
    char buffer[PATH_MAX];
    if (::getcwd(buffer, sizeof buffer) == nullptr)
        return {};
    std::string dir(buffer);
    if (dir.empty() || dir.back() != '/')
        dir += '/';
    return dir;
}

namespace {

// Editors on other systems start a UTF-8 text with a byte-order mark; it is
// no part of the first line. A file without one is read from its start.
void skip_byte_order_mark(std::FILE* file) {
    unsigned char start[3] = {};
    if (std::fread(start, 1, sizeof start, file) != sizeof start || start[0] != 0xEF ||
        start[1] != 0xBB || start[2] != 0xBF) {
        std::rewind(file);
    }
}

}  // namespace

std::FILE* open_text_file(const char* path) {
    int fd = open_for_reading(path);
    if (fd < 0)
        return nullptr;
    std::FILE* file = ::fdopen(fd, "rb");
    if (file == nullptr)
        ::close(fd);
    else
        skip_byte_order_mark(file);
    return file;
}

bool read_text_line(std::FILE* file, char* buffer, int size) {
    if (size <= 0)
        return false;
    int used = 0;
    while (used < size - 1) {
        int c = std::fgetc(file);
        if (c == EOF)
            break;
        if (c == '\r') {
            int next = std::fgetc(file);
            if (next == '\n') {
                c = '\n';
            } else if (next != EOF) {
                std::ungetc(next, file);
            }
        }
        buffer[used++] = static_cast<char>(c);
        if (c == '\n')
            break;
    }
    buffer[used] = '\0';
    return used > 0;
}

}  // namespace penspool
