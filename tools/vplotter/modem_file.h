// The plotter's side of the modem-line state file that the preload library
// of the tests reads (format in modem_state.h): it creates the file and keeps
// the CTS, DSR and CD digits current, leaving DTR and RTS to the program.
#pragma once

#include <string>

#include "options.h"

namespace penspool::vplotter {

/// Creates (or replaces) the file with CTS, DSR and CD as `lineOn` gives and
/// DTR and RTS off; false when it cannot be written.
bool create_modem_file(const std::string& path, const bool lineOn[LINE_COUNT]);

/// Writes the CTS, DSR and CD digits in place; false when the file cannot be
/// read or written.
bool store_plotter_lines(const std::string& path, const bool lineOn[LINE_COUNT]);

/// The TIOCM_* bits of the lines the file shows on, or -1 when unreadable.
int read_modem_bits(const std::string& path);

}  // namespace penspool::vplotter
