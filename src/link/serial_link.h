// The serial link: starts the kit and opens and configures the COM port once
// per run, flushes it after the last file, and shuts it down on every exit.
#pragma once

#include <cstdint>

#include "core/errors.h"
#include "core/settings.h"
#include "link/serial_kit.h"

namespace penspool {

/// One sender's link: the kit instance it drives and what it was set up on.
/// A fresh link is of the installed kit, its ports each COMn's device; a
/// front end that is given the device builds it with KitInstance(device).
struct LinkState {
    KitInstance kit;            ///< the kit this link drives
    std::int16_t linkOpen = 0;  ///< set once the kit has started; never cleared
    std::int16_t port = 0;      ///< the port index the link was set up on
};

/// Sets `link` up in the first call, from `settings`; later calls return at
/// once. Kind KIND_NONE once it is up; else the step that failed:
/// KIND_NO_COMMS when the kit does not start (the link then does not count
/// as set up) or the port does not take the line settings, KIND_TRAP_BREAK,
/// KIND_PORT_ABSENT, KIND_OPEN_PORT or KIND_XON_XOFF with the kit's answer
/// as the code, KIND_PORT_IN_USE when another program holds the port
/// (shutdown_serial_link then closes what was opened). After
/// KIND_PORT_ABSENT, KIND_OPEN_PORT, KIND_PORT_IN_USE and refused line
/// settings the report's reason is what the kit said of the port.
ErrorReport open_serial_link(LinkState& link, const PlotSettings& settings);
/// Throws away what the plotter sent and is still queued.
void flush_serial_link(LinkState& link);
/// Closes the port and stops the kit when the link was set up.
void shutdown_serial_link(LinkState& link);

}  // namespace penspool
