/*
 * Sets up and tears down the pseudo-terminal that stands in for the plotter's serial line.
 * open_pty_line must come first, as it fills in the slave path that the link and the hold rely on.
 * The hold can then be released and taken again until close_pty_line ends the line.
 */
#include "pty_line.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace penspool::vplotter {
namespace {

std::string failure(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

// Setting the descriptor to -1 makes a second close harmless, so hang_up may be followed by
// close_pty_line.
void close_fd(int& fd) {
    if (fd >= 0)
        close(fd);
    fd = -1;
}

}  // namespace

std::string open_pty_line(PtyLine& line) {
    line.master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (line.master < 0)
        return failure("cannot open a pseudo-terminal");
    char name[PATH_MAX];
    // The slave cannot be opened before the master is unlocked, so this precedes hold_slave.
    if (grantpt(line.master) != 0 || unlockpt(line.master) != 0 ||
        ptsname_r(line.master, name, sizeof name) != 0) {
        // The text is built before the close, which may change errno.
        std::string error = failure("cannot set up the pseudo-terminal");
        close_fd(line.master);
        return error;
    }
    line.slavePath = name;
    // Settings made through the master are the slave's: raw, so nothing the
    // plotter answers is echoed back or translated before a sender sets the
    // line up itself.
    termios raw{};
    // If the settings cannot be read, the line is still opened, with the modes it has.
    if (tcgetattr(line.master, &raw) == 0) {
        cfmakeraw(&raw);
        tcsetattr(line.master, TCSANOW, &raw);
    }
    if (!hold_slave(line)) {
        std::string error = failure("cannot open the pseudo-terminal's slave");
        close_fd(line.master);
        return error;
    }
    return {};
}

std::string link_pty_line(PtyLine& line, const std::string& path) {
    struct stat existing {};
    // lstat looks at the link itself, so a dangling link from an earlier run is found and replaced
    // too.
    if (lstat(path.c_str(), &existing) == 0) {
        if (!S_ISLNK(existing.st_mode))
            return path + " exists and is not a symbolic link";
        if (unlink(path.c_str()) != 0)
            return failure(("cannot replace " + path).c_str());
    }
    if (symlink(line.slavePath.c_str(), path.c_str()) != 0)
        return failure(("cannot make the link " + path).c_str());
    line.link = path;
    return {};
}

bool hold_slave(PtyLine& line) {
    if (line.hold >= 0)
        return true;
    line.hold = open(line.slavePath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    return line.hold >= 0;
}

void release_slave(PtyLine& line) {
    close_fd(line.hold);
}

void discard_slave_input(PtyLine& line) {
    // Bytes written to the master wait as input on the slave, so the flush needs the held
    // descriptor; without one nothing is discarded.
    if (line.hold >= 0)
        tcflush(line.hold, TCIFLUSH);
}

void hang_up(PtyLine& line) {
    close_fd(line.hold);
    close_fd(line.master);
}

void close_pty_line(PtyLine& line) {
    hang_up(line);
    if (line.link.empty())
        return;
    char target[PATH_MAX];
    // readlink adds no terminator, hence the byte kept free for it.
    ssize_t n = readlink(line.link.c_str(), target, sizeof target - 1);
    if (n >= 0) {
        target[n] = '\0';
        // Another run may have pointed the link at its own slave; then it is left alone.
        if (line.slavePath == target)
            unlink(line.link.c_str());
    }
    line.link.clear();
}

}  // namespace penspool::vplotter
