// The program entry, the per-file loop and the single way out.
#pragma once

#include <cstdint>

namespace penspool {

/// Error kinds of report_and_exit.
constexpr std::int16_t KIND_NONE = 0;
constexpr std::int16_t KIND_PORT_ABSENT = 4;
constexpr std::int16_t KIND_PLOT_ORIGIN = -1;
constexpr std::int16_t KIND_LINE_LOST = -2;  ///< the line to the plotter is gone

/// Exit statuses beyond the ones the errors carry.
constexpr int EXIT_USAGE = 1;
constexpr int EXIT_NO_COMMS = 2;
constexpr int EXIT_FILES_NOT_SENT = 3;
constexpr int EXIT_NO_PORT = 4;
constexpr int EXIT_LINE_LOST = 5;

/// Installs the real serial kit and terminal, then runs the spooler; never
/// returns.
[[noreturn]] void run_program(int argc, char** argv);
/// The program proper over whatever kit and screen are installed: expands the
/// options, loads the messages, reads the command line and sends every
/// queued file; always ends through report_and_exit.
[[noreturn]] void run_spooler(int argc, char** argv);
/// Prints the error's message, shuts the link down, ends with `exitCode`.
[[noreturn]] void report_and_exit(std::int16_t exitCode, std::int16_t errorKind);
/// Notes that a named plot file was not opened or not sent whole, so the run
/// ends with EXIT_FILES_NOT_SENT.
void note_file_not_sent();
/// Back to the program-start state (tests).
void reset_program();

}  // namespace penspool
