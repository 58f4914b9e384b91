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
//   auth-service      the PAM service that checks the passwords of web page
//                     changes and jobs from the network ("login" when the
//                     server listens off localhost and none is given)
//   log-file, log-level, admin-group, server-hostname
//                     as the framework's own server has them
//
// Off localhost every client that changes something (a job, the web page's
// forms) is asked for a password, and the framework asks for it only over
// TLS, so a password never crosses the network in the clear.
#pragma once

#include <pappl/pappl.h>

#include <string>

namespace penspool::server {

/// The PAM service that checks passwords when the server listens off
/// localhost and none is given.
constexpr const char* DEFAULT_AUTH_SERVICE = "login";

/// What the server asks of its clients.
struct Exposure {
    std::string authService;  ///< the PAM service; "" for none
    bool tlsOnly = false;     ///< the web page's links are https
};
/// The exposure of a server listening on `listen` (localhost, an address or
/// host name, "*") with the auth-service option `authService` ("" when not
/// given): on a loopback address as given, off it with a PAM service and
/// TLS.
Exposure exposure_for(const std::string& listen, const std::string& authService);

/// The state directory when none is given: `root` (running as root), or
/// `xdgStateHome` (else `home`/.local/state) followed by /penspool-server.
std::string default_state_directory(bool root, const char* xdgStateHome, const char* home);

/// The framework's system callback: creates the system, loads the saved
/// printers and keeps them saved; nullptr on failure (with the reason on
/// standard error).
pappl_system_t* create_server_system(int numOptions, cups_option_t* options, void* data);

}  // namespace penspool::server
