// Ports on a serial server over TCP (rfc2217://HOST:PORT, tcp://HOST:PORT),
// through the network line.
//
// Looking for the port connects to it, and the connection is kept for the
// open that follows, so that a server that takes one client at a time is not
// asked twice. The line settings go to the server over RFC 2217 and are
// waited for; DTR and RTS are asked for without waiting. A raw line carries
// neither: its settings are the server's. The server's modem lines, where it
// reports them, are the lamps' and the hardware handshake's; a server that
// does not (a raw line never does) reads as a port without modem lines, with
// every input on and DTR as it was asked. What the socket has not yet sent
// counts as bytes in flight.
//
// ser2net answers a client that comes while another has its port with a
// line of text ("Port already in use") and closes: that is a port in use,
// not a lost line. The line comes at once, so after connecting the port
// waits for it a round trip more (as long again as the connection took,
// within a bound); what the server sends that is not that line is kept for
// the kit. Over telnet the close can come before the line is open: a server
// that ends an RFC 2217 connection as it is made is asked once more over
// raw TCP, where the line comes after the telnet options as they are.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <new>
#include <string_view>

#include "link/emergency_ports.h"
#include "link/network_line.h"
#include "link/port_io.h"

namespace penspool {

namespace {

/// Longest a connection may take: gensio waits up to 4 s for a telnet
/// server to take RFC 2217.
constexpr Nanos OPEN_WAIT = 10 * SECOND;
/// Longest the server may take to confirm the line settings.
constexpr Nanos SET_LINE_WAIT = 2 * SECOND;
/// Longest closing waits for the server to take what it was sent; a close
/// ends as soon as the server has answered that it has.
constexpr Nanos CLOSE_WAIT = 7 * SECOND;
/// Longest closing a line that was never used may take.
constexpr Nanos FORGET_WAIT = SECOND;
/// What ser2net sends, before it closes, to a client that comes while
/// another has the port.
constexpr std::string_view IN_USE_BANNER = "Port already in use\r\n";
/// The longest round trip the wait for that line allows for, and the margin
/// beyond it for a busy server.
constexpr Nanos IN_USE_ROUND_TRIP = 200 * MILLISECOND;
constexpr Nanos IN_USE_MARGIN = 20 * MILLISECOND;
/// Longest the connection that asks once more over raw TCP may take.
constexpr Nanos ASK_AGAIN_WAIT = SECOND;
/// A telnet option command on a raw line: IAC, the verb, the option.
constexpr std::uint8_t TELNET_IAC = 0xFF;
constexpr int TELNET_COMMAND_BYTES = 3;
/// The server's first bytes that are looked at: ser2net's telnet options
/// and the line.
constexpr int EARLY_BYTES = 64;

struct NetworkPort {
    NetworkLine* line = nullptr;  ///< the port's own network line
    int slot = -1;                ///< the emergency close's slot (emergency_ports.h) while open
    FixedText<PATH_AREA> device;  ///< what the open line reaches
    NetworkProtocol protocol = NetworkProtocol::TCP;
    bool serialControl = false;  ///< the server took RFC 2217
    bool held = false;           ///< a line is open for `device`, or it was refused as in use
    bool opened = false;         ///< the kit opened the port on it
    bool dtr = false;            ///< DTR as it was last asked for
    bool inUse = false;          ///< the server said that another client has the port
    /// What the server sent while its first words were looked at, for the
    /// kit's first reads.
    std::uint8_t early[EARLY_BYTES] = {};
    int earlyCount = 0;
    int earlyTaken = 0;
};
NetworkPort& port_of(void* self) {
    return *static_cast<NetworkPort*>(self);
}

Nanos from_now(Nanos span) {
    return monotonic_now() + span;
}

void let_go(NetworkPort& port, Nanos wait) {
    network_close(*port.line, from_now(wait));
    NetworkLine* line = port.line;
    port = NetworkPort{};
    port.line = line;
}

enum class FirstWords { REFUSAL, MAYBE_REFUSAL, OTHER };

/// How the server's first bytes stand to its refusal; on a raw line telnet
/// option commands are left out.
FirstWords first_words(const std::uint8_t* bytes, int n, bool raw) {
    char text[EARLY_BYTES] = {};
    std::size_t size = 0;
    for (int i = 0; i < n;) {
        if (raw && bytes[i] == TELNET_IAC) {
            i += TELNET_COMMAND_BYTES;
        } else {
            text[size++] = static_cast<char>(bytes[i++]);
        }
    }
    std::string_view seen(text, size);
    if (seen == IN_USE_BANNER)
        return FirstWords::REFUSAL;
    return IN_USE_BANNER.starts_with(seen) ? FirstWords::MAYBE_REFUSAL : FirstWords::OTHER;
}

/// When to stop waiting for the refusal of a connection begun at `started`
/// and made now.
Nanos refusal_deadline(Nanos started) {
    Nanos took = monotonic_now() - started;
    return monotonic_now() + (took < IN_USE_ROUND_TRIP ? took : IN_USE_ROUND_TRIP) + IN_USE_MARGIN;
}

/// Whether the server's first words, waited for until `until`, refuse the
/// line because another client has the port.
bool server_refuses(NetworkPort& port, bool raw, Nanos until) {
    port.earlyCount = port.earlyTaken = 0;
    for (;;) {
        int room = EARLY_BYTES - port.earlyCount;
        int n = network_read(*port.line, port.early + port.earlyCount, room);
        port.earlyCount += n > 0 ? n : 0;
        FirstWords seen = first_words(port.early, port.earlyCount, raw);
        if (seen == FirstWords::REFUSAL)
            return true;
        if (n < 0 || seen == FirstWords::OTHER || port.earlyCount == EARLY_BYTES ||
            monotonic_now() >= until)
            return false;
        network_wait(*port.line, NetworkWaitFor{.input = true}, until);
    }
}

/// Whether a server that ended an RFC 2217 connection as it was made
/// refuses it because another client has the port: asked once more over
/// raw TCP.
bool refuses_over_raw_tcp(NetworkPort& port, NetworkAddress address) {
    address.protocol = NetworkProtocol::TCP;
    Nanos started = monotonic_now();
    if (network_open(*port.line, address, from_now(ASK_AGAIN_WAIT)).result !=
        NetworkOpenResult::OPENED)
        return false;
    bool refused = server_refuses(port, true, refusal_deadline(started));
    network_close(*port.line, from_now(0));
    port.earlyCount = port.earlyTaken = 0;
    return refused;
}

/// Connects to `device` unless the line is open for it already: false, with
/// the reason, when it cannot.
bool connect(NetworkPort& port, const char* device, PortProblem& problem) {
    if (port.held && port.device.view() == device)
        return true;
    if (port.held)
        let_go(port, FORGET_WAIT);
    NetworkAddressParse parsed = parse_network_address(device);
    if (!parsed.ok) {
        problem = device;
        problem.append(": ");
        problem.append(parsed.reason.view());
        return false;
    }
    Nanos started = monotonic_now();
    NetworkOpen open = network_open(*port.line, parsed.address, from_now(OPEN_WAIT));
    bool raw = parsed.address.protocol == NetworkProtocol::TCP;
    if (open.result == NetworkOpenResult::OPENED) {
        port.inUse = server_refuses(port, raw, refusal_deadline(started));
    } else if (open.result == NetworkOpenResult::FAILED && !raw &&
               refuses_over_raw_tcp(port, parsed.address)) {
        port.inUse = true;
    } else {
        problem = open.reason.view();
        return false;
    }
    port.device = device;
    port.protocol = parsed.address.protocol;
    port.serialControl = open.serialControl;
    port.held = true;
    return true;
}

std::int16_t absent(void* self, const char* device, PortProblem& problem) {
    NetworkPort& port = port_of(self);
    return connect(port, device, problem) ? 0 : 1;
}

void set_outputs(void* self, unsigned lines, bool raised) {
    NetworkPort& port = port_of(self);
    if ((lines & LINE_DTR) != 0) {
        network_set_dtr(*port.line, raised);
        port.dtr = raised;
    }
    if ((lines & LINE_RTS) != 0)
        network_set_rts(*port.line, raised);
}

PortOpening open_line(void* self, const char* device, bool raiseOutputs, LineSettings& current,
                      PortProblem& problem) {
    NetworkPort& port = port_of(self);
    if (!connect(port, device, problem))
        return PortOpening::FAILED;
    if (port.inUse) {
        problem = device;
        problem.append(" is in use (the server answered \"Port already in use\")");
        let_go(port, 0);
        return PortOpening::IN_USE;
    }
    port.opened = true;
    set_outputs(&port, LINE_DTR | LINE_RTS, raiseOutputs);
    // The server's settings are not known until they are set.
    current = LineSettings{};
    port.slot = take_emergency_slot();
    arm_emergency_socket(port.slot, network_socket(*port.line));
    return PortOpening::OPENED;
}

void forget(void* self) {
    NetworkPort& port = port_of(self);
    if (port.held && !port.opened)
        let_go(port, FORGET_WAIT);
}

/// `problem` as "DEVICE: WHAT", and with `hint` the device as the other
/// protocol names it after that.
void explain(NetworkPort& port, PortProblem& problem, std::string_view what, bool hint) {
    std::string_view device = port.device.view();
    problem = device;
    problem.append(": ");
    problem.append(what);
    if (hint) {
        problem.append(port.protocol == NetworkProtocol::RFC2217 ? "tcp" : "rfc2217");
        problem.append(device.substr(device.find("://")));
    }
}

// A line that cannot run as asked would alter the plot: a telnet server on a
// raw line takes IAC bytes as commands, and a raw port behind rfc2217://
// passes the telnet negotiation and every doubled IAC on to the plotter.
bool set_line(void* self, const LineSettings& settings, PortProblem& problem) {
    NetworkPort& port = port_of(self);
    if (port.protocol == NetworkProtocol::TCP) {
        if (!network_opens_with_telnet(*port.line))
            return true;
        explain(port, problem, "the server speaks telnet, which would alter the plot; use ", true);
        return false;
    }
    if (!port.serialControl) {
        explain(port, problem,
                "the server did not take RFC 2217 (telnet's COM-PORT option), so the line "
                "cannot be set up; a raw TCP port is ",
                true);
        return false;
    }
    if (network_set_line(*port.line, settings, from_now(SET_LINE_WAIT)))
        return true;
    explain(port, problem, "the server did not confirm the line settings", false);
    return false;
}

ModemReading modem_lines(void* self) {
    NetworkPort& port = port_of(self);
    NetworkModemLines lines = network_modem_lines(*port.line);
    if (!lines.known)
        return ModemReading{};
    return ModemReading{.gone = false,
                        .known = true,
                        .lines = (lines.cts ? LINE_CTS : 0) | (lines.dsr ? LINE_DSR : 0) |
                                 (lines.cd ? LINE_CD : 0) | (port.dtr ? LINE_DTR : 0)};
}

int write_line(void* self, const std::uint8_t* bytes, int n) {
    NetworkPort& port = port_of(self);
    return network_write(*port.line, bytes, n);
}

int read_line(void* self, std::uint8_t* into, int room) {
    NetworkPort& port = port_of(self);
    int early = port.earlyCount - port.earlyTaken;
    if (early <= 0)
        return network_read(*port.line, into, room);
    int n = early < room ? early : room;
    std::memcpy(into, port.early + port.earlyTaken, static_cast<std::size_t>(n));
    port.earlyTaken += n;
    return n;
}

// What the socket has not sent counts as in flight, not what the server's
// host has not acknowledged: a host holds its acknowledgement back for some
// 40 ms after it has sent something itself (a plotter's answer, an XOFF),
// and the line would stand idle meanwhile.
int queued(void* self) {
    NetworkPort& port = port_of(self);
    std::int32_t unsent = network_unsent(*port.line);
    return unsent > 0 ? unsent : 0;
}

bool transmitter_busy(void*) {
    return false;
}

bool hung_up(int fd) {
    pollfd pfd{.fd = fd, .events = POLLIN, .revents = 0};
    return poll(&pfd, 1, 0) == 1 && (pfd.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

PortWake wait(void* self, unsigned events, const KeyWatch& watch, Nanos until) {
    NetworkPort& port = port_of(self);
    NetworkWaitFor what{.input = (events & PORT_INPUT) != 0,
                        .room = (events & PORT_ROOM) != 0,
                        .otherFd = watch.terminal,
                        .secondFd = watch.breakWake,
                        // The terminal's and the break's descriptors stay
                        // open until the kit stops, after the port closed.
                        .keepWatching = true};
    NetworkWake woken = network_wait(*port.line, what, until);
    PortWake wake;
    wake.port = woken.input || woken.room || woken.gone;
    wake.portHungUp = woken.gone;
    wake.keys.interrupted = woken.interrupted;
    wake.keys.terminal = woken.other;
    wake.keys.terminalHungUp = woken.other && hung_up(watch.terminal);
    wake.keys.breakWake = woken.second;
    return wake;
}

bool disarm_emergency(void* self) {
    NetworkPort& port = port_of(self);
    return disarm_emergency_slot(port.slot);
}

void give_back_slot(NetworkPort& port) {
    give_back_emergency_slot(port.slot);
    port.slot = -1;
}

void close_line(void* self, bool drained) {
    NetworkPort& port = port_of(self);
    let_go(port, drained ? CLOSE_WAIT : 0);
    give_back_slot(port);
}

const PortIo NETWORK_PORT = {
    .create = []() -> void* {
        auto* port = new (std::nothrow) NetworkPort;
        if (port != nullptr)
            port->line = make_network_line();
        if (port != nullptr && port->line == nullptr) {
            delete port;
            port = nullptr;
        }
        return port;
    },
    .destroy =
        [](void* self) {
            NetworkPort& port = port_of(self);
            give_back_slot(port);
            free_network_line(port.line);
            delete &port;
        },
    .absent = absent,
    .open = open_line,
    .forget = forget,
    .set_line = set_line,
    .set_outputs = set_outputs,
    .modem_lines = modem_lines,
    .write = write_line,
    .read = read_line,
    .queued = queued,
    .transmitter_busy = transmitter_busy,
    .wait = wait,
    .disarm_emergency = disarm_emergency,
    .close = close_line,
};

}  // namespace

const PortIo& network_port_io() {
    return NETWORK_PORT;
}

}  // namespace penspool
