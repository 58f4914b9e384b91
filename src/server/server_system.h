// The printer application's system: where it keeps its state, where it
// listens, and the drivers, made from the options of `penspool-server
// server -o NAME=VALUE`.
//
//   listen-hostname   where it listens: "localhost" (the default), a host
//                     name or address, or "*" for every network
//   server-port       its TCP port (the framework's choice when none)
//   state-directory   where the printers and the spool are kept; by default
//                     /var/lib/penspool-server as root, else
//                     $XDG_STATE_HOME/penspool-server (~/.local/state/...)
//   log-file, log-level, auth-service, admin-group, server-hostname
//                     as the framework's own server has them
#pragma once

#include <pappl/pappl.h>

#include <string>

namespace penspool::server {

/// The state directory when none is given: `root` (running as root), or
/// `xdgStateHome` (else `home`/.local/state) followed by /penspool-server.
std::string default_state_directory(bool root, const char* xdgStateHome, const char* home);

/// The framework's system callback: creates the system, loads the saved
/// printers and keeps them saved; nullptr on failure (with the reason on
/// standard error).
pappl_system_t* create_server_system(int numOptions, cups_option_t* options, void* data);

}  // namespace penspool::server
