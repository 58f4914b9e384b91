// What happens when a signal ends the program: the terminal comes back as it
// was and the port is closed on every way out, a crash included.
#pragma once

namespace penspool {

/// SIGTERM, SIGHUP, SIGQUIT and SIGINT (until the serial kit takes Ctrl-Break
/// over) stop sending, close the port, restore the terminal and end with
/// status 128 + the signal. SIGSEGV, SIGBUS, SIGFPE and SIGABRT restore the
/// terminal and then end by the signal as they would have.
void install_termination_handlers();

}  // namespace penspool
