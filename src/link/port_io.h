// Port I/O: how the kit reaches one kind of port. The kit itself
// (line_kit.cpp) keeps everything a port shares: the line's timing and the
// window of bytes in flight, the receive queue with XON/XOFF, the modem-line
// rules, the keys, and the bounds of every wait. A port I/O only opens and
// closes the port, moves bytes without waiting, reads and drives the modem
// lines, sets the line, and blocks in one wait until the port, a key or the
// deadline ends it. A tty device is one kind of port (tty_port_posix.cpp),
// a serial server over TCP another (network_port_posix.cpp); the device's
// name chooses which port I/O the kit uses.
#pragma once

#include <cstdint>

#include "link/kit_keys.h"
#include "link/line_timing.h"
#include "link/serial_kit.h"
#include "support/fixed_text.h"

namespace penspool {

/// Modem-line bits as a port I/O reads and drives them.
constexpr unsigned LINE_CTS = 1u << 0;
constexpr unsigned LINE_DSR = 1u << 1;
constexpr unsigned LINE_CD = 1u << 2;
constexpr unsigned LINE_DTR = 1u << 3;
constexpr unsigned LINE_RTS = 1u << 4;

/// What reading the modem lines gave.
struct ModemReading {
    bool gone = false;   ///< the port is gone for good
    bool known = false;  ///< the port reported its lines (else it has none to report)
    unsigned lines = 0;  ///< LINE_* bits, when known
};

/// What a port wait can wait for: received bytes to read, room to write.
constexpr unsigned PORT_INPUT = 1u << 0;
constexpr unsigned PORT_ROOM = 1u << 1;

/// What ended a port wait.
struct PortWake {
    bool port = false;        ///< the port had one of the events, or hung up
    bool portHungUp = false;  ///< the port hung up or failed: read it to see whether it is gone
    KeyWake keys;
};

/// A reason for the user why a port is not there, which names the device.
using PortProblem = FixedText<KIT_PROBLEM_AREA>;

/// What opening a port gave.
enum class PortOpening : std::uint8_t {
    OPENED,
    FAILED,  ///< it cannot be opened
    IN_USE,  ///< another program holds it: nothing was sent
};

/// The operations of one kind of port, each on the state of one port of
/// that kind (`port`), which `create` makes and `destroy` frees. A kit holds
/// one port at a time; every kit has its own.
struct PortIo {
    /// A port's state, closed: null when no more ports of this kind can be had.
    void* (*create)();
    /// Frees a port's state; the port is closed and let go of by then.
    void (*destroy)(void* port);
    /// 1 when `device` is no port of this kind that could be opened, 0 when it
    /// is; `problem` may say why not. The port may stay reserved for the
    /// next `open` of the same device until `forget`.
    std::int16_t (*absent)(void* port, const char* device, PortProblem& problem);
    /// Takes `device` for this program alone and opens it raw, DTR and RTS
    /// both raised or both lowered, and gives the settings it runs with:
    /// OPENED, or FAILED or IN_USE with `problem` saying why (for IN_USE,
    /// by whom where that is known).
    PortOpening (*open)(void* port, const char* device, bool raiseOutputs, LineSettings& current,
                        PortProblem& problem);
    /// Lets go of a port that `absent` reserved and `open` did not take.
    void (*forget)(void* port);
    /// Runs the line with `settings`: false when the port did not take them
    /// or cannot carry the plot as it is (`problem` may say why).
    bool (*set_line)(void* port, const LineSettings& settings, PortProblem& problem);
    /// Raises or lowers the outputs among `lines` (LINE_DTR, LINE_RTS).
    void (*set_outputs)(void* port, unsigned lines, bool raised);
    /// The modem lines as the port reports them now.
    ModemReading (*modem_lines)(void* port);
    /// Hands over the first of `n` bytes without waiting: how many it took,
    /// 0 when the port has no room now, -1 when the port is gone.
    int (*write)(void* port, const std::uint8_t* bytes, int n);
    /// Takes up to `room` received bytes without waiting: how many, 0 when
    /// none are there, -1 when the port is gone.
    int (*read)(void* port, std::uint8_t* into, int room);
    /// Bytes handed over that the port itself says have not left yet (a
    /// driver's queue, a socket's unacknowledged bytes); 0 when it cannot say.
    int (*queued)(void* port);
    /// True while the last byte is still being shifted out; false when the
    /// port cannot say.
    bool (*transmitter_busy)(void* port);
    /// Blocks until the port has one of `events` (PORT_* bits; none: the
    /// port is not watched), a watched key descriptor is readable, a signal
    /// comes, or `until`.
    PortWake (*wait)(void* port, unsigned events, const KeyWatch& watch, Nanos until);
    /// Takes the port back from the emergency close (emergency_ports.h):
    /// true when the port is still open, false when an emergency close came
    /// first (then nothing of the port may be touched any more).
    bool (*disarm_emergency)(void* port);
    /// Closes the port and lets go of it; with `drained` false, what has not
    /// left is dropped.
    void (*close)(void* port, bool drained);
};

/// Ports on tty devices: serial ports, USB adapters, pseudo-terminals.
const PortIo& tty_port_io();
/// Ports on a serial server over TCP: rfc2217://HOST:PORT, tcp://HOST:PORT.
const PortIo& network_port_io();
/// The port I/O that reaches `device`: a network port for a name of the
/// form "NAME://...", a tty device for any other.
const PortIo& port_io_for(const char* device);

}  // namespace penspool
