// The serial kit: the operations the program uses to drive a COM port. The
// real kit (line_kit.cpp) reaches a port through a port I/O (port_io.h)
// chosen by the port's device; tests install a scripted one. Each sender
// drives an instance of its own (KitInstance: the kit's operations over the
// state of that instance), made of the kit installed when it was made;
// callers use only the kit_* functions below, which reach an instance.
//
// Results follow the kit's convention: 0 or more is success, a negative value
// failure, and the line queries answer -1 for on and 0 for off.
//
// What every kit honours, whatever the port, the scripted one included:
// - Reception. Once a port is open, every byte the plotter sends is queued
//   in the order received, in KIT_BUFFER_KB KB; bytes that arrive while the
//   queue is full are lost. kit_flush_input empties it; opening and closing
//   start it afresh.
// - XON/XOFF. Once switched on, an XOFF from the plotter holds transmission
//   until its XON; neither character is queued, and the kit never sends
//   them itself. The marks are recorded, not acted on.
// - Modem lines. With modem control on, the sends refuse while CTS or DSR is
//   off and received bytes stay queued while DSR is off. A port without
//   modem lines reads every input line on; a port that is gone reads every
//   line off.
// - The window. A send hands over only as many bytes as the line has room
//   for, so that a pause, an abort or an XOFF stops the plotter within a few
//   characters; kit_send_bytes says how many it took, and a refused byte has
//   not been sent. kit_wait_sent answers 0 only once every byte handed over
//   has left the line.
// - Waits. No call waits without a bound: each gives up after about a tenth
//   of a second (the send and the wait refusing, the receive finding
//   nothing, the key read answering 0) so that the program keeps reading
//   the keyboard and refreshing the lamps, and a wait uses no processor
//   time. A key waiting or Ctrl-Break ends a wait at once; a key that came
//   while the kit waited makes the sends refuse until the program has read
//   a key, so nothing more goes out before the program sees it.
// - A line that is gone (the far end hung up, the device or the server went
//   away) stays gone: every send, wait and receive answers KIT_LINE_GONE at
//   once.
// - One sender. Opening takes the port for this program alone; a port that
//   another program holds is refused (KIT_PORT_IN_USE) before a byte is
//   sent. Closing, on every way out, lets go of it.
// - Closing lets the bytes still on their way reach the plotter first,
//   within a bound, and leaves DTR and RTS as they are.
// - Ctrl-Break, once trapped, sets the break flag and queues a key of code
//   0, until the kit stops.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/errors.h"
#include "support/fixed_text.h"

namespace penspool {

constexpr std::int16_t KIT_BUFFER_KB = 8;
constexpr std::int16_t FLOW_LOW_MARK = 50;
constexpr std::int16_t FLOW_HIGH_MARK = 1000;
constexpr std::uint8_t XON = 0x11;
constexpr std::uint8_t XOFF = 0x13;
/// The result of a byte operation on a line that is gone for good: the far
/// end hung up or the device went away.
constexpr std::int16_t KIT_LINE_GONE = -2;
/// kit_open_port's answer for a port that another program holds (a lock, an
/// exclusive open, a serial server that has another client).
constexpr std::int16_t KIT_PORT_IN_USE = -3;
/// Bytes of the text that says why a port is not there; it is handed up
/// whole as an ErrorReport's reason.
constexpr std::size_t KIT_PROBLEM_AREA = REASON_AREA;

/// The operations of one kit implementation, each on the state of one
/// instance of it (`kit`), which `create` makes and `destroy` frees.
struct SerialKit {
    /// A new instance whose ports reach `device` ("": each COMn's own device,
    /// com_device.h); null when there is no room for one.
    void* (*create)(const char* device);
    void (*destroy)(void* kit);
    std::int16_t (*start)(void* kit, std::int16_t bufferKb);
    std::int16_t (*stop)(void* kit);
    std::int16_t (*trap_break)(void* kit);
    std::int16_t (*break_pressed)(void* kit);
    std::int16_t (*key_waiting)(void* kit);
    std::uint16_t (*read_key)(void* kit);
    std::int16_t (*port_absent)(void* kit, std::int16_t port);
    const char* (*port_problem)(void* kit);
    std::int16_t (*open_port)(void* kit, std::int16_t port, std::uint8_t modemControl);
    std::int16_t (*close_port)(void* kit, std::int16_t port);
    std::int16_t (*set_line)(void* kit, std::int16_t port, std::int16_t rateCode,
                             std::int16_t parity, std::int16_t dataBits, std::int16_t stopBits);
    std::int16_t (*enable_xon_xoff)(void* kit, std::int16_t port, std::int16_t lowMark,
                                    std::int16_t highMark);
    std::int16_t (*dtr)(void* kit, std::int16_t port, std::int16_t mode);
    std::int16_t (*flush_input)(void* kit, std::int16_t port);
    std::int16_t (*send_byte)(void* kit, std::int16_t port, std::uint8_t byte);
    std::int16_t (*send_bytes)(void* kit, std::int16_t port, const std::uint8_t* bytes,
                               std::int16_t n);
    std::int16_t (*wait_sent)(void* kit, std::int16_t port);
    std::int16_t (*receive_byte)(void* kit, std::int16_t port);
    std::int16_t (*cts)(void* kit, std::int16_t port);
    std::int16_t (*dsr)(void* kit, std::int16_t port);
    std::int16_t (*cd)(void* kit, std::int16_t port);
};

/// The real kit: COMn is the device $PENSPOOL_COMn, else /dev/ttyS(n-1);
/// port index 0 is COM1 and every other index COM2. Until the program
/// installs it, a kit that refuses everything is in place.
const SerialKit& posix_serial_kit();
/// Makes `kit` the one that new kit instances are of; returns the previous
/// one. Instances made before keep the kit they were made of.
const SerialKit& install_serial_kit(const SerialKit& kit);

/// One instance of a kit: the operations and the state they work on, for
/// one sender. Made of the installed kit unless given a kit and a state of
/// the caller's (which it then leaves to the caller).
class KitInstance {
  public:
    /// A fresh instance of the installed kit, its ports each COMn's own device.
    KitInstance() : KitInstance("") {}
    /// A fresh instance of the installed kit whose ports reach `device` (""
    /// each COMn's own device).
    explicit KitInstance(const char* device);
    /// The kit `kit` over `state`, which the caller keeps.
    KitInstance(const SerialKit& kit, void* state);
    ~KitInstance();
    KitInstance(KitInstance&& other) noexcept;
    KitInstance& operator=(KitInstance&& other) noexcept;
    KitInstance(const KitInstance&) = delete;
    KitInstance& operator=(const KitInstance&) = delete;

    const SerialKit& kit() const { return *kit_; }
    void* state() const { return state_; }

  private:
    void release();
    const SerialKit* kit_;
    void* state_;
    bool owned_;
};

/// Starts the kit with `bufferKb` KB of receive queue: 0 ready, else failed.
inline std::int16_t kit_start(const KitInstance& kit, std::int16_t bufferKb) {
    return kit.kit().start(kit.state(), bufferKb);
}
/// Closes any open port, gives Ctrl-Break back, frees the queue: 0, or -1
/// when not started.
inline std::int16_t kit_stop(const KitInstance& kit) {
    return kit.kit().stop(kit.state());
}
/// Takes Ctrl-Break over: 1 the first time, one more on each further call.
inline std::int16_t kit_trap_break(const KitInstance& kit) {
    return kit.kit().trap_break(kit.state());
}
/// 1 when Ctrl-Break was pressed since the last call (and clears it), else 0.
inline std::int16_t kit_break_pressed(const KitInstance& kit) {
    return kit.kit().break_pressed(kit.state());
}
/// -1 when a key is waiting, 0 when not; never waits.
inline std::int16_t kit_key_waiting(const KitInstance& kit) {
    return kit.kit().key_waiting(kit.state());
}
/// The next key: scan code in the high byte, character in the low byte; 0
/// when none came within a bounded wait.
inline std::uint16_t kit_read_key(const KitInstance& kit) {
    return kit.kit().read_key(kit.state());
}
/// 1 when COM1 (0) or COM2 (1) has no port, 0 when it has, -1 for 2 and up.
inline std::int16_t kit_port_absent(const KitInstance& kit, std::int16_t port) {
    return kit.kit().port_absent(kit.state(), port);
}
/// Why the port that kit_port_absent or kit_open_port last looked for is not
/// there, did not open or is in use, in words that name its device or
/// address (and who holds it, where known); "" when the kit has nothing to
/// add to the answer.
inline const char* kit_port_problem(const KitInstance& kit) {
    return kit.kit().port_problem(kit.state());
}
/// Takes the port for this program alone and opens it; modem control
/// non-zero raises DTR and RTS, 0 lowers both. 0 opened, -1 already open,
/// no buffer space or the device did not open, KIT_PORT_IN_USE when another
/// program holds it.
inline std::int16_t kit_open_port(const KitInstance& kit, std::int16_t port,
                                  std::uint8_t modemControl) {
    return kit.kit().open_port(kit.state(), port, modemControl);
}
/// Closes the port, leaving DTR and RTS as they are: 0, or -1 when not open.
inline std::int16_t kit_close_port(const KitInstance& kit, std::int16_t port) {
    return kit.kit().close_port(kit.state(), port);
}
/// Sets rate code, parity (0-2), data bits (0 = 7, 1 = 8), stop bits (0 = 1,
/// 1 = 2): the line control value (0 or more), or -1 when the port did not
/// take the settings (kit_port_problem may say why).
inline std::int16_t kit_set_line(const KitInstance& kit, std::int16_t port, std::int16_t rateCode,
                                 std::int16_t parity, std::int16_t dataBits,
                                 std::int16_t stopBits) {
    return kit.kit().set_line(kit.state(), port, rateCode, parity, dataBits, stopBits);
}
/// Honours XON/XOFF from the plotter: 0 on, -1 port not open, -2 already on,
/// -3 high mark below low mark.
inline std::int16_t kit_enable_xon_xoff(const KitInstance& kit, std::int16_t port,
                                        std::int16_t lowMark, std::int16_t highMark) {
    return kit.kit().enable_xon_xoff(kit.state(), port, lowMark, highMark);
}
/// Mode 0 lowers DTR, 1 raises it, 2 reports it: -1 raised, 0 not.
inline std::int16_t kit_dtr(const KitInstance& kit, std::int16_t port, std::int16_t mode) {
    return kit.kit().dtr(kit.state(), port, mode);
}
/// Throws away every queued received byte: 0.
inline std::int16_t kit_flush_input(const KitInstance& kit, std::int16_t port) {
    return kit.kit().flush_input(kit.state(), port);
}
/// Sends one byte and waits until it has left: 0 or more sent, -1 refused,
/// KIT_LINE_GONE.
inline std::int16_t kit_send_byte(const KitInstance& kit, std::int16_t port, std::uint8_t byte) {
    return kit.kit().send_byte(kit.state(), port, byte);
}
/// Hands over the first bytes of a run of `n`, waiting for room as
/// kit_send_byte does: how many it took (1 to n), as many as the line has
/// room for, -1 when it took none, or KIT_LINE_GONE.
inline std::int16_t kit_send_bytes(const KitInstance& kit, std::int16_t port,
                                   const std::uint8_t* bytes, std::int16_t n) {
    return kit.kit().send_bytes(kit.state(), port, bytes, n);
}
/// Waits until every byte handed over has left the line: 0 once they have,
/// -1 when they had not within a bounded wait or a key came meanwhile, or
/// KIT_LINE_GONE.
inline std::int16_t kit_wait_sent(const KitInstance& kit, std::int16_t port) {
    return kit.kit().wait_sent(kit.state(), port);
}
/// The next received byte 0-255, -1 when none came within the wait, or
/// KIT_LINE_GONE.
inline std::int16_t kit_receive_byte(const KitInstance& kit, std::int16_t port) {
    return kit.kit().receive_byte(kit.state(), port);
}
/// -1 when CTS is on, 0 when off (every line reads off once the device is
/// gone).
inline std::int16_t kit_cts(const KitInstance& kit, std::int16_t port) {
    return kit.kit().cts(kit.state(), port);
}
/// -1 when DSR is on, 0 when off.
inline std::int16_t kit_dsr(const KitInstance& kit, std::int16_t port) {
    return kit.kit().dsr(kit.state(), port);
}
/// -1 when carrier detect is on, 0 when off.
inline std::int16_t kit_cd(const KitInstance& kit, std::int16_t port) {
    return kit.kit().cd(kit.state(), port);
}

}  // namespace penspool
