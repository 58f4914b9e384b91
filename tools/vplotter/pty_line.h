// The plotter's end of the line: the master side of a pseudo-terminal. The
// plotter keeps a descriptor of its own open on the slave until a sender's
// first byte arrives, so that a sender may open and close the line (to set
// it up, say) before it sends, without the line hanging up or losing its
// settings; after that, the master reports a hang-up once the sender closes.
#pragma once

#include <string>

namespace penspool::vplotter {

/// One pty pair; descriptors are -1 when closed.
struct PtyLine {
    int master = -1;  ///< non-blocking
    int hold = -1;    ///< the plotter's own descriptor on the slave
    std::string slavePath;
    std::string link;  ///< the symbolic link made to the slave, if any
};

/// Opens a pty pair with the line raw and held; an error text on failure.
std::string open_pty_line(PtyLine& line);

/// Makes `path` a symbolic link to the slave, replacing an older link there
/// (but no other kind of file); an error text on failure.
std::string link_pty_line(PtyLine& line, const std::string& path);

/// Opens the plotter's own descriptor on the slave unless it is open; false
/// when the slave cannot be opened.
bool hold_slave(PtyLine& line);

/// Closes the plotter's own descriptor on the slave.
void release_slave(PtyLine& line);

/// Throws away what the plotter sent that no sender read.
void discard_slave_input(PtyLine& line);

/// Closes the master: the sender sees the line hang up.
void hang_up(PtyLine& line);

/// Closes everything and removes the link if it still points to the slave.
void close_pty_line(PtyLine& line);

}  // namespace penspool::vplotter
