// A pseudo-terminal pair for the tests and benchmarks that play a plotter
// behind a serial server: the server opens the slave by its name, raw from
// the start so that nothing the plotter sends early is translated, and the
// test plays the plotter on the master, which never blocks.
#pragma once

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <string>

namespace penspool {

struct PtyPair {
    int master = -1;
    int slave = -1;
    std::string device;  ///< the slave's name
};

/// Opens a pair; master is -1 when none could be had.
inline PtyPair open_pty_pair() {
    PtyPair pty;
    char name[256] = {};
    if (openpty(&pty.master, &pty.slave, name, nullptr, nullptr) != 0)
        return PtyPair{};
    termios raw{};
    tcgetattr(pty.slave, &raw);
    cfmakeraw(&raw);
    tcsetattr(pty.slave, TCSANOW, &raw);
    fcntl(pty.master, F_SETFL, fcntl(pty.master, F_GETFL) | O_NONBLOCK);
    pty.device = name;
    return pty;
}

inline void close_pty_pair(PtyPair& pty) {
    if (pty.master >= 0)
        close(pty.master);
    if (pty.slave >= 0)
        close(pty.slave);
    pty = PtyPair{};
}

}  // namespace penspool
