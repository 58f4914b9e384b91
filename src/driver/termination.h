// What happens when a signal ends the program: the terminal comes back as it
// was and the port is closed on every way out, a crash included.
#pragma once

namespace penspool {

/// SIGTERM, SIGHUP, SIGQUIT and SIGINT (until the serial kit takes Ctrl-Break
/// over) stop sending, close the port, restore the terminal and end with
/// status 128 + the signal. SIGSEGV, SIGBUS, SIGFPE and SIGABRT restore the
/// terminal and then end by the signal as they would have.
void install_termination_handlers();
/// For a front end that a print system runs: its cancel, SIGTERM, then stops
/// the file being sent as Ctrl-Break does once the serial kit has taken the
/// break over (until then it ends the run as SIGINT does), and a broken pipe
/// to the print system no longer ends the run (SIGPIPE is ignored). Call
/// after install_termination_handlers.
void take_cancel_as_break();

}  // namespace penspool
