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

// Only a regular file opens. A FIFO would block the open until a writer
// came, and a device could do anything on open, so neither is opened at
// all; the descriptor is checked again in case the name changed meanwhile.
int open_for_reading(const char* path) {
    std::string p = existing_path(path);
    struct stat st;
    if (p.empty() || ::stat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return -1;
    int fd;
    do {
        fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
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

bool rewind_file(int fd) {
    return ::lseek(fd, 0, SEEK_SET) == 0;
}

bool is_terminal(std::FILE* stream) {
    return ::isatty(::fileno(stream)) != 0;
}

void close_file(int fd) {
    if (fd >= 0)
        ::close(fd);
}

bool delete_file(const char* path) {
    std::string p = existing_path(path);
    return !p.empty() && ::unlink(p.c_str()) == 0;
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

std::FILE* open_text_file(const char* path) {
    int fd = open_for_reading(path);
    if (fd < 0)
        return nullptr;
    std::FILE* file = ::fdopen(fd, "rb");
    if (file == nullptr)
        ::close(fd);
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
