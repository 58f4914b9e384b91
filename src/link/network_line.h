// A COM port on a serial server over TCP: raw bytes ("tcp://HOST:PORT") or
// telnet with the RFC 2217 COM-PORT option ("rfc2217://HOST:PORT"), which
// also carries the line settings and the modem lines. It moves bytes and asks
// for settings; pacing, XON/XOFF and the receive queue stay with the kit.
//
// Its parts on libgensio: network_line_pump_posix.cpp (opening, reads,
// writes and waits), network_line_rfc2217_posix.cpp (the COM-PORT requests)
// and network_line_close_posix.cpp (the drain at close). Each line is a
// record of its own (NetworkLine), with gensio's os funcs of its own, which
// every operation takes first.
#pragma once

#include <cstdint>
#include <string_view>

#include "link/line_timing.h"
#include "support/fixed_text.h"

namespace penspool {

/// Bytes of a host name or address (a DNS name has at most 253).
constexpr std::size_t HOST_AREA = 256;
/// Bytes of a reason text, which holds an address.
constexpr std::size_t NETWORK_REASON_AREA = HOST_AREA + 96;
/// Received bytes the line holds until they are read.
constexpr std::size_t NETWORK_RECEIVE_BYTES = 4096;

enum class NetworkProtocol : std::uint8_t { RFC2217, TCP };

/// Where a network line goes.
struct NetworkAddress {
    NetworkProtocol protocol = NetworkProtocol::TCP;
    FixedText<HOST_AREA> host;  ///< a name or an address, an IPv6 one without brackets
    bool ipv6 = false;          ///< the host was an IPv6 address in brackets
    std::uint16_t port = 0;
};

/// A device name read as a network address: `ok`, or the reason it is not.
struct NetworkAddressParse {
    bool ok = false;
    NetworkAddress address;
    FixedText<NETWORK_REASON_AREA> reason;
};

/// True when `device` has the form "NAME://...", well formed or not: it
/// names a network line, not a device file.
bool is_network_device(std::string_view device);
/// Reads "rfc2217://HOST:PORT" or "tcp://HOST:PORT" (the protocol in any
/// case; HOST a name, an IPv4 address or an IPv6 address in brackets; PORT
/// 1-65535): ok with the address, or not ok with the reason.
NetworkAddressParse parse_network_address(std::string_view device);
/// "HOST:PORT", with brackets around an IPv6 address.
FixedText<HOST_AREA + 8> network_address_text(const NetworkAddress& address);

enum class NetworkOpenResult : std::int16_t {
    OPENED,
    REFUSED,       ///< nothing listens on that port
    UNKNOWN_HOST,  ///< the name does not resolve
    UNREACHABLE,   ///< no route to the host, or it did not answer the connection
    NO_ANSWER,     ///< the connection was not complete by the deadline
    FAILED,        ///< anything else, or a line is open already
};

/// What opening gave: the result, and for an opened line whether the server
/// took RFC 2217; the reason names the address.
struct NetworkOpen {
    NetworkOpenResult result = NetworkOpenResult::FAILED;
    bool serialControl = false;
    FixedText<NETWORK_REASON_AREA> reason;
};

/// One network line: a connection to one serial server, with what gensio
/// keeps for it. Each port of the kit that reaches a server has its own.
namespace gensio_line {
struct Line;
}
using NetworkLine = gensio_line::Line;
/// A new line, closed; null when there is no memory for it.
NetworkLine* make_network_line();
/// Frees a line that is closed.
void free_network_line(NetworkLine* line);

/// Connects to `address`, waiting until `until` at most: OPENED, or why not.
NetworkOpen network_open(NetworkLine& line, const NetworkAddress& address, Nanos until);
/// True while a line is open, whether its server has gone or not.
bool network_line_open(NetworkLine& line);
/// On a raw line, waits a little (a few of the connection's round trips,
/// from 50 ms to 1 s after it was made) for the server's first bytes: true
/// when they are telnet negotiation, which a telnet server opens with and a
/// raw port never sends. The bytes stay to be read, and may have been read
/// already. False on an RFC 2217 line.
bool network_opens_with_telnet(NetworkLine& line);

/// Asks the server for `settings` and waits until `until` for its answers:
/// true when it confirmed every value as asked; false on a line without
/// serial control, when it set another value or did not answer in time.
bool network_set_line(NetworkLine& line, const LineSettings& settings, Nanos until);
/// Asks the server to raise or lower DTR, without waiting for its answer:
/// false on a line without serial control.
bool network_set_dtr(NetworkLine& line, bool raised);
/// Asks the server to raise or lower RTS, without waiting: false on a line
/// without serial control.
bool network_set_rts(NetworkLine& line, bool raised);

/// The input lines as the server last reported them.
struct NetworkModemLines {
    bool known = false;  ///< the server has reported them (a raw line never does)
    bool cts = false;
    bool dsr = false;
    bool cd = false;
};

/// The modem lines of the server's port as last reported.
NetworkModemLines network_modem_lines(NetworkLine& line);

/// Hands the first of `n` bytes to the line without waiting: how many it
/// took (0 when it has no room now), or -1 when the server has gone.
std::int32_t network_write(NetworkLine& line, const std::uint8_t* bytes, std::int32_t n);
/// Moves up to `room` received bytes into `into` without waiting: how many,
/// 0 when none are there, or -1 when none are left and the server has gone.
std::int32_t network_read(NetworkLine& line, std::uint8_t* into, std::int32_t room);

/// The line's socket, for a close from a signal handler; -1 without a line
/// or when it is not known.
int network_socket(NetworkLine& line);

/// Bytes the line's socket holds that the server has not yet acknowledged
/// (what gensio itself still holds is not counted), or -1 without a line.
std::int32_t network_unacknowledged(NetworkLine& line);
/// Bytes the line's socket holds that it has not yet sent to the server (the
/// server's window is full), or -1 without a line.
std::int32_t network_unsent(NetworkLine& line);

/// Descriptors of the caller's that one wait can watch beside the line.
constexpr std::size_t NETWORK_WAIT_OTHERS = 2;

/// What a wait ends on, beside the server going, a signal and its deadline.
struct NetworkWaitFor {
    bool input = true;  ///< received bytes waiting
    bool room = false;  ///< the line can take more
    int otherFd = -1;   ///< a descriptor to watch for reading, -1 none
    int secondFd = -1;  ///< another one, -1 none
    /// The descriptors outlive the line: they stay in gensio's selector
    /// after the wait, until the line closes or a wait asks for others,
    /// which spares registering them for every wait.
    bool keepWatching = false;
};

/// Which conditions held when a wait ended; none at its deadline.
struct NetworkWake {
    bool input = false;        ///< received bytes are waiting (asked for with `input`)
    bool room = false;         ///< the line can take more (asked for with `room`)
    bool other = false;        ///< `otherFd` is readable
    bool second = false;       ///< `secondFd` is readable
    bool gone = false;         ///< the server has gone
    bool interrupted = false;  ///< a signal ended the wait
};

/// Blocks until one of the conditions of `what` holds, the server has gone,
/// a signal comes or `until` passes.
NetworkWake network_wait(NetworkLine& line, const NetworkWaitFor& what, Nanos until);

/// Lets what the line still holds reach the server until `until`, then
/// closes it: true when the server acknowledged all of it; false when the
/// connection was reset to drop the rest, or the server had gone. True when
/// no line is open.
bool network_close(NetworkLine& line, Nanos until);

}  // namespace penspool
