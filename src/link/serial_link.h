// The serial link: starts the kit and opens and configures the COM port once
// per run, flushes it after the last file, and shuts it down on every exit.
#pragma once

#include <cstdint>

namespace penspool {

struct LinkState {
    std::int16_t linkOpen = 0;  ///< set once the kit has started; never cleared
    std::int16_t port = 0;      ///< the port index the link was set up on
};
LinkState& link_state();
/// Back to the program-start state (tests).
void reset_link();

/// Sets the link up in the first call, from the active settings; later calls
/// return at once. 0; every failure ends the program (a kit that does not
/// start with EXIT_NO_COMMS, the others through report_and_exit).
std::int16_t open_serial_link();
/// Throws away what the plotter sent and is still queued.
void flush_serial_link();
/// Closes the port and stops the kit when the link was set up.
void shutdown_serial_link();

}  // namespace penspool
