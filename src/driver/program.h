// The program: its entry, the run of the queue it hands to driver/spool, and
// the single way out with the message and exit status of what ended the run.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/errors.h"

namespace penspool {

/// Exit statuses beyond the ones the errors carry.
constexpr int EXIT_USAGE = 1;
constexpr int EXIT_NO_COMMS = 2;
constexpr int EXIT_FILES_NOT_SENT = 3;
constexpr int EXIT_NO_PORT = 4;
constexpr int EXIT_LINE_LOST = 5;
constexpr int EXIT_PORT_IN_USE = 6;
constexpr int EXIT_NO_ANSWER = 7;
constexpr int EXIT_PLOTTER_ERROR = 14;

/// Installs the real serial kit and terminal, then runs the spooler; never
/// returns.
[[noreturn]] void run_program(int argc, char** argv);
/// The program proper over whatever kit and screen are installed: expands the
/// options, loads the messages, reads the command line and sends every
/// queued file; always ends through report_and_exit.
[[noreturn]] void run_spooler(int argc, char** argv);
/// Gives the terminal back, prints the message of `errorKind` (KIND_NONE:
/// none) and, on standard error, the `reason` a port failed for (an
/// ErrorReport's), shuts the link down and ends the process: with
/// `exitCode`, or the status the kind or an unsent file calls for. A kit
/// that did not start (KIND_NO_COMMS) has the screen cleared first.
[[noreturn]] void report_and_exit(std::int16_t exitCode, std::int16_t errorKind,
                                  std::string_view reason = {});

}  // namespace penspool
