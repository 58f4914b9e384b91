// A real ser2net for the tests, bridging a free port of the loopback address
// to a device the test holds (a pty, or the virtual plotter's).
//
// It runs Debian's /usr/sbin/ser2net in the foreground with a configuration
// file it writes into a temporary directory of its own:
//
//     connection: &line
//         accepter: telnet(rfc2217),tcp(tcpd=off),127.0.0.1,0
//         connector: serialdev(nouucplock=true,char_drain_wait=1000),/dev/pts/N,9600n81,local
//
// "tcp(...)" alone for a raw accepter. Port 0 lets the system choose a free
// port, which is then read back from /proc (the listening socket whose inode
// ser2net holds), so no other program can take the port in between; the
// address makes it listen on loopback only; tcpd=off keeps the machine's
// hosts.allow out of the tests; nouucplock because a pty needs no lock file
// (and its name, pts/N, is not one a lock file can carry); local so that the
// port is used whatever the modem lines say. When a client goes, ser2net
// lets the port send what it still holds, and by default drops the rest once
// no byte has left for half a second: char_drain_wait (in hundredths of a
// second) gives a test's plotter on a busy machine 10 s instead.
//
// A pty has no modem lines: ser2net then reports CTS, DSR and CD off and never
// answers a request to set DTR or RTS. With `modemLines`, ser2net runs with
// the tests' modem-line stand-in preloaded, and sees and drives the lines of
// that state file instead.
//
// ser2net is ended when the Ser2netServer goes (SIGTERM, then SIGKILL), and
// it is started with SIGKILL as its parent-death signal, so not even a test
// binary that crashes leaves it running.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

#include "testing/scoped_temp_dir.h"

namespace penspool {

enum class Ser2netAccepter { RFC2217, TCP };

struct Ser2netOptions {
    Ser2netAccepter accepter = Ser2netAccepter::RFC2217;
    std::string device;                       ///< what ser2net bridges to
    std::string listenAddress = "127.0.0.1";  ///< or "::1"
    std::uint16_t port = 0;                   ///< where it listens; 0 for a free port
    std::string modemLines;                   ///< a modem-line state file, or empty for none
    std::string preloadLibrary;               ///< the stand-in that serves `modemLines`
    std::string connectionOptions;            ///< extra "name: value" lines for the connection
};

/// One running ser2net; ended when the object goes.
struct Ser2netServer {
    pid_t pid = -1;
    std::uint16_t port = 0;
    std::optional<ScopedTempDir> directory;  ///< the configuration and ser2net's log
    std::string failure;                     ///< why it is not running; empty while it is

    Ser2netServer() = default;
    Ser2netServer(const Ser2netServer&) = delete;
    Ser2netServer& operator=(const Ser2netServer&) = delete;
    ~Ser2netServer();
};

/// Starts ser2net and waits until it listens: `port` is set, or `failure`
/// says why not (with ser2net's log).
void start_ser2net(Ser2netServer& server, const Ser2netOptions& options);
/// Ends ser2net (SIGTERM, SIGKILL after a deadline), waits for it and
/// removes its directory; does nothing when it is not running.
void stop_ser2net(Ser2netServer& server);
/// Kills ser2net at once, as a server that dies; waits for it.
void kill_ser2net(Ser2netServer& server);
/// True once ser2net holds `device` open, waiting at most `seconds`.
bool ser2net_holds(const Ser2netServer& server, const std::string& device, int seconds);
/// What ser2net has written to its log.
std::string ser2net_log(const Ser2netServer& server);
/// A port of 127.0.0.1 on which nothing listens (it was free a moment ago).
std::uint16_t closed_loopback_port();

/// A server on a free port of 127.0.0.1 that takes connections and never
/// reads or says anything; it closes when it goes.
struct SilentServer {
    int fd = -1;
    std::uint16_t port = 0;  ///< 0 when it could not listen

    SilentServer();
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;
    ~SilentServer();
};

}  // namespace penspool
