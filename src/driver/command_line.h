// The command line: switches fill the defaults record, other words are queued
// as plot files (plot_queue.h), and the user is asked for one when none was
// named.
#pragma once

#include <cstdint>

namespace penspool {

/// Fills the defaults record and the queue from the expanded arguments.
/// A switch that names no keyword and carries no number ends the program
/// with a usage message (status 1); -h, --help and /? print the usage,
/// --version the version and --list-ports (--json) the serial ports, all
/// with status 0. With --check-config, once every switch is applied, the
/// configuration check is printed and ends the program with its status;
/// with --describe [--json], the account of each named plot file (status 0,
/// or 3 when one cannot be opened).
void parse_command_line(std::int16_t argc, char** argv);

}  // namespace penspool
