// The kit on a port I/O: what every kind of port shares.
//
// How it works: the kit has no interrupts, so every call that touches the
// port first drains what the line received into the receive queue, where
// XON and XOFF act; an XOFF holds transmission until the XON comes. The port
// is never given more than the window of bytes in flight (line_timing.h): a
// byte counts as gone once the line, at its rate, could have carried it, or
// later when the port's own count says so. Every wait blocks in the port
// I/O's wait, in slices, and each call waits at most CALL_WAIT before it
// gives up. Each wait also watches the keys (kit_keys.h), so a key or the
// break ends it at once and the sends refuse until the program has read it.
// The line is read only when something may have come: a wait that watched
// it and found nothing, or a read that found it empty, says for one
// character time that nothing did.
#include "link/com_device.h"
#include "link/kit_keys.h"
#include "link/line_timing.h"
#include "link/port_io.h"
#include "link/receive_queue.h"
#include "link/serial_kit.h"

namespace penspool {

namespace {

/// Longest a single kit call waits for the line before it refuses.
constexpr Nanos CALL_WAIT = 100 * MILLISECOND;
/// Longest single block, so that input (an XOFF) is seen while waiting.
constexpr Nanos WAIT_SLICE = 10 * MILLISECOND;
/// Closing gives up when the port's queue has not moved for this long.
constexpr Nanos CLOSE_STALL = SECOND;
/// How old the modem-line reading behind the lamps may be.
constexpr Nanos LAMP_REFRESH = 50 * MILLISECOND;
/// Bytes taken off the port in one read, and reads in one drain.
constexpr int DRAIN_CHUNK = 512;
constexpr int DRAIN_ROUNDS = 64;
constexpr unsigned INPUT_LINES = LINE_CTS | LINE_DSR | LINE_CD;

struct Port {
    const PortIo* io = nullptr;
    void* state = nullptr;  ///< the port I/O's state of this port
    bool modemControl = false;
    bool dtrRaised = false;
    bool rtsRaised = false;
    bool lineGone = false;    ///< hung up or the device went away: for good
    Nanos foundQuietAt = -1;  ///< when the line was last found to hold no input; -1 not since
    std::int16_t lowMark = 0;
    std::int16_t highMark = 0;
    LineModel line;
    unsigned shownLines = 0;  ///< the modem lines as last read for the lamps
    Nanos shownAt = -1;       ///< when they were read; -1 not yet
};

/// A port that kit_port_absent looked for, kept for the open that follows.
struct Reserved {
    const PortIo* io = nullptr;
    void* state = nullptr;
};

/// One instance of the kit: one sender's line.
struct KitState {
    bool started = false;
    ReceiveQueue queue;
    int openCom = 0;  ///< 1 or 2 while a port is open, else 0
    Port port;
    Reserved reserved;    ///< the port that last answered kit_port_absent
    PortProblem problem;  ///< why the last port that was looked for is not there
    KeyState keys;        ///< what this kit knows of the keys
    /// The device that every port index reaches; "" each COMn's own.
    FixedText<PATH_AREA> device;
};

KitState& kit_of(void* kit) {
    return *static_cast<KitState*>(kit);
}

/// Index 0 is COM1; every other index reaches COM2.
int com_number(std::int16_t port) {
    return port == 0 ? 1 : 2;
}

FixedText<PATH_AREA> device_path(const KitState& kit, int com) {
    return kit.device.empty() ? FixedText<PATH_AREA>(com_device_path(com)) : kit.device;
}

/// The open port that `port` reaches, or nullptr.
Port* open_port_for(KitState& kit, std::int16_t port) {
    return kit.openCom != 0 && kit.openCom == com_number(port) ? &kit.port : nullptr;
}

void set_outputs(Port& p, unsigned lines, bool on) {
    p.io->set_outputs(p.state, lines, on);
    if ((lines & LINE_DTR) != 0)
        p.dtrRaised = on;
    if ((lines & LINE_RTS) != 0)
        p.rtsRaised = on;
}

std::int16_t line_answer(bool on) {
    return on ? -1 : 0;
}

// --- reception ---------------------------------------------------------

/// Takes in what the line has received: XON/XOFF act, the rest is queued.
/// A port that says it is gone marks the line gone.
void drain_line(KitState& kit) {
    Port& p = kit.port;
    std::uint8_t buffer[DRAIN_CHUNK];
    p.foundQuietAt = -1;
    for (int round = 0; round < DRAIN_ROUNDS && !p.lineGone; ++round) {
        int n = p.io->read(p.state, buffer, DRAIN_CHUNK);
        if (n < 0)
            p.lineGone = true;
        if (n == 0)
            p.foundQuietAt = monotonic_now();
        if (n <= 0)
            return;
        take_in(kit.queue, buffer, static_cast<std::size_t>(n));
    }
}

/// Whether input may have come since the line was last found quiet. At
/// most one character can have arrived within a character time of that, and
/// a send then adds no more than the window: the bound after an XOFF holds.
bool input_may_wait(const Port& p) {
    return p.foundQuietAt < 0 || monotonic_now() - p.foundQuietAt >= p.line.charTime;
}

/// drain_line, unless the line was found quiet just now.
void take_in_line(KitState& kit) {
    Port& p = kit.port;
    if (input_may_wait(p))
        drain_line(kit);
}

// --- modem lines -------------------------------------------------------

/// The modem-line bits; a port without modem lines reads every input on,
/// a port that is gone every line off.
unsigned modem_lines(Port& p) {
    ModemReading reading = p.io->modem_lines(p.state);
    if (reading.gone)
        p.lineGone = true;
    if (p.lineGone)
        return 0;
    return reading.known ? reading.lines : INPUT_LINES;
}

bool input_on(Port& p, unsigned line) {
    return (modem_lines(p) & line) != 0;
}

/// The modem lines for the lamps, which are asked for before every byte:
/// read at most once per LAMP_REFRESH, DTR as the kit set it where the
/// port cannot say; every lamp off once the port is gone. The line is taken
/// in at each reading.
unsigned lamp_lines(KitState& kit) {
    Port& p = kit.port;
    Nanos at = monotonic_now();
    if (p.shownAt < 0 || at - p.shownAt >= LAMP_REFRESH) {
        take_in_line(kit);
        ModemReading reading = p.io->modem_lines(p.state);
        if (reading.gone)
            p.lineGone = true;
        p.shownLines = reading.known ? reading.lines : INPUT_LINES | (p.dtrRaised ? LINE_DTR : 0);
        p.shownAt = at;
    }
    return p.lineGone ? 0 : p.shownLines;
}

bool modem_allows_send(Port& p) {
    if (!p.modemControl)
        return true;
    unsigned lines = modem_lines(p);
    return (lines & LINE_CTS) != 0 && (lines & LINE_DSR) != 0;
}

// --- waits ---------------------------------------------------------------

enum class Woken { TIMED_OUT, PORT_READY, KEY };

/// Blocks until the port has one of `events` (none: the port is not
/// watched), a key or Ctrl-Break comes, or `until`; says which. A key that
/// is already waiting ends it at once, so no wait of the kit hides a key.
/// A port that hung up answers at once: it is read then, which marks it
/// gone, and should it not be, the rest of the wait leaves it out. A wait
/// that watched for input and saw none found the line quiet as it ended.
Woken wait_for(KitState& kit, unsigned events, Nanos until) {
    Port& p = kit.port;
    if (key_came_while_waiting(kit.keys))
        return Woken::KEY;
    if (until - monotonic_now() <= 0)
        return Woken::TIMED_OUT;
    PortWake wake = p.io->wait(p.state, events, key_watch(kit.keys), until);
    p.foundQuietAt = (events & PORT_INPUT) != 0 && !wake.port ? monotonic_now() : -1;
    if (keys_after_wait(kit.keys, wake.keys))
        return Woken::KEY;
    if (wake.portHungUp) {
        drain_line(kit);
        return p.lineGone ? Woken::PORT_READY : wait_for(kit, 0, until);
    }
    return wake.port ? Woken::PORT_READY : Woken::TIMED_OUT;
}

/// wait_for at most `slice` from now.
Woken wait_for_slice(KitState& kit, unsigned events, Nanos until, Nanos slice) {
    Nanos end = monotonic_now() + slice;
    return wait_for(kit, events, end < until ? end : until);
}

// --- transmission ------------------------------------------------------

/// What a send or a wait answers at once: KIT_LINE_GONE once the line is
/// gone, -1 while a key that came waits to be read; else 0.
std::int16_t stopped_call(KitState& kit) {
    Port& p = kit.port;
    return p.lineGone ? KIT_LINE_GONE : key_came(kit.keys) ? std::int16_t{-1} : std::int16_t{0};
}

/// Bytes that may still be on their way: by the line rate, or by the
/// port's own count where it reports more.
int bytes_in_flight(const Port& p, Nanos at) {
    int modelled = modelled_in_flight(p.line, at);
    int queued = p.io->queued(p.state);
    return queued > modelled ? queued : modelled;
}

/// Sleeps while the line is full by its rate (refill_time), never past
/// `deadline`, and no longer once a key or input comes, so an XOFF is seen
/// before the next byte. A sleep that ends with no input spares the next
/// send its read of the line.
Woken sleep_while_full(KitState& kit, Nanos deadline) {
    Port& p = kit.port;
    Nanos at = monotonic_now();
    Nanos until = refill_time(p.line, at, deadline);
    return until == at ? Woken::TIMED_OUT : wait_for(kit, PORT_INPUT, until);
}

/// Waits until the line has room, then hands over the first bytes of the
/// run, as many as fit in the window, and sleeps while that filled the
/// line, so the write is the last thing before the kit sleeps: how many, -1
/// when the modem lines, an XOFF or a full line held it off for the whole
/// wait, or KIT_LINE_GONE.
std::int16_t send_on(KitState& kit, const std::uint8_t* bytes, std::int16_t n) {
    Port& p = kit.port;
    const Nanos deadline = monotonic_now() + CALL_WAIT;
    if (p.modemControl && (!p.dtrRaised || !p.rtsRaised)) {
        set_outputs(p, LINE_DTR | LINE_RTS, true);
    }
    const int inFlightLimit = p.line.pace.inFlightLimit;
    for (;;) {
        take_in_line(kit);
        if (std::int16_t stopped = stopped_call(kit); stopped != 0)
            return stopped;
        Nanos at = monotonic_now();
        if (modelled_in_flight(p.line, at) >= inFlightLimit) {
            if (at >= deadline || sleep_while_full(kit, deadline) == Woken::KEY)
                return -1;
            continue;
        }
        bool modemAllows = modem_allows_send(p);
        if (p.lineGone)
            return KIT_LINE_GONE;
        if (!modemAllows || kit.queue.heldOff) {
            if (at >= deadline)
                return -1;
            // Only input (the XON) ends an XOFF, and input ends the wait, so
            // it needs no slices; the modem lines give no event to wait on.
            Woken woken =
                wait_for_slice(kit, PORT_INPUT, deadline, modemAllows ? CALL_WAIT : WAIT_SLICE);
            if (woken == Woken::KEY)
                return -1;
            continue;
        }
        // The port may hold more than the rate says: then one character at
        // a time while its queue empties.
        int inFlight = bytes_in_flight(p, at);
        if (inFlight >= inFlightLimit) {
            if (at >= deadline)
                return -1;
            Woken woken = wait_for_slice(kit, PORT_INPUT, deadline, p.line.charTime);
            if (woken == Woken::KEY)
                return -1;
            continue;
        }
        int room = inFlightLimit - inFlight;
        int written = p.io->write(p.state, bytes, n < room ? n : room);
        if (written > 0) {
            account_sent(p.line, monotonic_now(), written);
            sleep_while_full(kit, deadline);
            return static_cast<std::int16_t>(written);
        }
        if (written < 0) {
            p.lineGone = true;
            return KIT_LINE_GONE;
        }
        if (at >= deadline)
            return -1;
        // The port is full: wait for room.
        Woken woken = wait_for_slice(kit, PORT_INPUT | PORT_ROOM, deadline, WAIT_SLICE);
        if (woken == Woken::KEY)
            return -1;
    }
}

std::int16_t receive_on(KitState& kit) {
    Port& p = kit.port;
    const Nanos deadline = monotonic_now() + CALL_WAIT;
    for (;;) {
        drain_line(kit);
        if (p.lineGone)
            return KIT_LINE_GONE;
        bool dsrHolds = p.modemControl && !input_on(p, LINE_DSR);
        if (kit.queue.count > 0 && !dsrHolds)
            return static_cast<std::int16_t>(take_out(kit.queue));
        // A key ends the wait: the program reads the keyboard after every
        // receive that found nothing.
        if (monotonic_now() >= deadline ||
            wait_for_slice(kit, PORT_INPUT, deadline, WAIT_SLICE) == Woken::KEY)
            return -1;
    }
}

/// Waits until the bytes handed over have left the line, by its rate and by
/// the port, taking in what comes meanwhile: 0, -1 when CALL_WAIT ran out or
/// a key came, or KIT_LINE_GONE.
std::int16_t wait_sent_on(KitState& kit) {
    Port& p = kit.port;
    const Nanos deadline = monotonic_now() + CALL_WAIT;
    for (;;) {
        take_in_line(kit);
        if (std::int16_t stopped = stopped_call(kit); stopped != 0)
            return stopped;
        Nanos at = monotonic_now();
        if (modelled_in_flight(p.line, at) == 0 && p.io->queued(p.state) == 0 &&
            !p.io->transmitter_busy(p.state))
            return 0;
        if (at >= deadline)
            return -1;
        Nanos until = p.line.lineFreeAt > at ? p.line.lineFreeAt : at + p.line.charTime;
        if (wait_for(kit, PORT_INPUT, until < deadline ? until : deadline) == Woken::KEY)
            return -1;
    }
}

/// Lets the bytes in flight reach the plotter: true once they have, false
/// when the port's queue stopped moving (a plotter that holds off forever)
/// or the line is gone.
bool let_output_drain(KitState& kit) {
    Port& p = kit.port;
    int last = bytes_in_flight(p, monotonic_now());
    Nanos lastProgress = monotonic_now();
    Nanos stall = CLOSE_STALL + 2 * p.line.charTime;
    for (;;) {
        drain_line(kit);
        if (p.lineGone)
            return false;
        int inFlight = bytes_in_flight(p, monotonic_now());
        if (inFlight == 0 && !p.io->transmitter_busy(p.state))
            return true;
        if (inFlight < last) {
            last = inFlight;
            lastProgress = monotonic_now();
        }
        if (monotonic_now() - lastProgress > stall)
            return false;
        Nanos nap = inFlight > 0 && p.line.charTime < WAIT_SLICE ? p.line.charTime : WAIT_SLICE;
        p.io->wait(p.state, 0, KeyWatch{}, monotonic_now() + nap);
    }
}

// --- the kit operations ------------------------------------------------

std::int16_t close_port(void* self, std::int16_t port);

/// Lets go of the port that kit_port_absent kept.
void forget_reserved(KitState& kit) {
    if (kit.reserved.io != nullptr) {
        kit.reserved.io->forget(kit.reserved.state);
        kit.reserved.io->destroy(kit.reserved.state);
    }
    kit.reserved = Reserved{};
}

/// The state of a port of `io` for `kit`: the reserved one when it is of
/// the same kind, else a new one; null when there is none to be had.
void* port_state_for(KitState& kit, const PortIo& io) {
    if (kit.reserved.io == &io) {
        void* state = kit.reserved.state;
        kit.reserved = Reserved{};
        return state;
    }
    forget_reserved(kit);
    return io.create();
}

/// Says in the kit's problem that no port of this kind could be had.
void no_port_free(KitState& kit, const char* device) {
    kit.problem = device;
    kit.problem.append(": no room for another port in this program");
}

std::int16_t start(void* self, std::int16_t bufferKb) {
    KitState& kit = kit_of(self);
    if (kit.started || bufferKb <= 0)
        return -1;
    if (!make_receive_queue(kit.queue, static_cast<std::size_t>(bufferKb) * 1024))
        return -1;
    kit.started = true;
    return 0;
}

std::int16_t stop(void* self) {
    KitState& kit = kit_of(self);
    if (!kit.started)
        return -1;
    if (kit.openCom != 0)
        close_port(self, kit.openCom == 1 ? 0 : 1);
    forget_reserved(kit);
    keys_stop(kit.keys);
    FixedText<PATH_AREA> device = kit.device;
    kit = KitState{};
    kit.device = device;
    return 0;
}

std::int16_t trap_break(void* self) {
    KitState& kit = kit_of(self);
    if (!kit.started)
        return -1;
    return keys_trap_break(kit.keys);
}

std::int16_t key_waiting(void* self) {
    return key_waiting_now(kit_of(self).keys) ? -1 : 0;
}

std::uint16_t read_key(void* self) {
    return keys_read_key(kit_of(self).keys, CALL_WAIT);
}

std::int16_t port_absent(void* self, std::int16_t port) {
    KitState& kit = kit_of(self);
    if (port >= 2)
        return -1;
    int com = com_number(port);
    if (kit.openCom == com)
        return 0;
    FixedText<PATH_AREA> path = device_path(kit, com);
    forget_reserved(kit);
    kit.problem.clear();
    const PortIo& io = port_io_for(path.c_str());
    void* state = io.create();
    if (state == nullptr) {
        no_port_free(kit, path.c_str());
        return 1;
    }
    kit.reserved = Reserved{.io = &io, .state = state};
    return io.absent(state, path.c_str(), kit.problem);
}

std::int16_t open_port(void* self, std::int16_t port, std::uint8_t modemControl) {
    KitState& kit = kit_of(self);
    // One receive queue: a second open port would have no buffer space.
    if (!kit.started || kit.openCom != 0)
        return -1;
    int com = com_number(port);
    FixedText<PATH_AREA> path = device_path(kit, com);
    const PortIo& io = port_io_for(path.c_str());
    kit.problem.clear();
    Port p;
    p.io = &io;
    p.state = port_state_for(kit, io);
    if (p.state == nullptr) {
        no_port_free(kit, path.c_str());
        return -1;
    }
    p.modemControl = modemControl != 0;
    LineSettings current;
    PortOpening opening = io.open(p.state, path.c_str(), p.modemControl, current, kit.problem);
    if (opening != PortOpening::OPENED) {
        io.destroy(p.state);
        return opening == PortOpening::IN_USE ? KIT_PORT_IN_USE : std::int16_t{-1};
    }
    p.dtrRaised = p.rtsRaised = p.modemControl;
    p.line = line_model(current);
    kit.port = p;
    kit.openCom = com;
    clear_receive_queue(kit.queue);
    kit.queue.xonXoff = kit.queue.heldOff = false;
    return 0;
}

std::int16_t close_port(void* self, std::int16_t port) {
    KitState& kit = kit_of(self);
    Port* p = open_port_for(kit, port);
    if (p == nullptr)
        return -1;
    // After an emergency close the port is gone and its descriptor's number
    // may be in use again: only the state is cleared then.
    if (p->io->disarm_emergency(p->state))
        p->io->close(p->state, let_output_drain(kit));
    p->io->destroy(p->state);
    kit.port = Port{};
    kit.openCom = 0;
    clear_receive_queue(kit.queue);
    kit.queue.xonXoff = kit.queue.heldOff = false;
    return 0;
}

std::int16_t set_line(void* self, std::int16_t port, std::int16_t rateCode, std::int16_t parity,
                      std::int16_t dataBits, std::int16_t stopBits) {
    KitState& kit = kit_of(self);
    Port* p = open_port_for(kit, port);
    if (p == nullptr)
        return -1;
    drain_line(kit);
    LineSettings settings = line_settings(rateCode, parity, dataBits, stopBits);
    retime(p->line, character_time(settings));
    kit.problem.clear();
    return p->io->set_line(p->state, settings, kit.problem)
               ? line_control(rateCode, parity, dataBits, stopBits)
               : -1;
}

std::int16_t enable_xon_xoff(void* self, std::int16_t port, std::int16_t lowMark,
                             std::int16_t highMark) {
    KitState& kit = kit_of(self);
    Port* p = open_port_for(kit, port);
    if (p == nullptr)
        return -1;
    if (kit.queue.xonXoff)
        return -2;
    if (highMark < lowMark)
        return -3;
    drain_line(kit);
    kit.queue.xonXoff = true;
    p->lowMark = lowMark;
    p->highMark = highMark;
    return 0;
}

std::int16_t dtr(void* self, std::int16_t port, std::int16_t mode) {
    KitState& kit = kit_of(self);
    Port* p = open_port_for(kit, port);
    if (p == nullptr)
        return 0;
    if (mode == 0 || mode == 1) {
        set_outputs(*p, LINE_DTR, mode == 1);
        p->shownAt = -1;
        return 0;
    }
    return line_answer((lamp_lines(kit) & LINE_DTR) != 0);
}

std::int16_t flush_input(void* self, std::int16_t port) {
    KitState& kit = kit_of(self);
    Port* p = open_port_for(kit, port);
    if (p == nullptr)
        return 0;
    drain_line(kit);
    clear_receive_queue(kit.queue);
    return 0;
}

std::int16_t send_byte(void* self, std::int16_t port, std::uint8_t byte) {
    KitState& kit = kit_of(self);
    Port* p = open_port_for(kit, port);
    if (p == nullptr)
        return -1;
    std::int16_t sent = send_on(kit, &byte, 1);
    return sent < 0 ? sent : 0;
}

std::int16_t send_bytes(void* self, std::int16_t port, const std::uint8_t* bytes, std::int16_t n) {
    KitState& kit = kit_of(self);
    Port* p = open_port_for(kit, port);
    return p == nullptr || n <= 0 ? -1 : send_on(kit, bytes, n);
}

std::int16_t wait_sent(void* self, std::int16_t port) {
    KitState& kit = kit_of(self);
    Port* p = open_port_for(kit, port);
    return p == nullptr ? -1 : wait_sent_on(kit);
}

std::int16_t receive_byte(void* self, std::int16_t port) {
    KitState& kit = kit_of(self);
    Port* p = open_port_for(kit, port);
    return p == nullptr ? -1 : receive_on(kit);
}

std::int16_t input_line(void* self, std::int16_t port, unsigned line) {
    KitState& kit = kit_of(self);
    Port* p = open_port_for(kit, port);
    if (p == nullptr)
        return 0;
    return line_answer((lamp_lines(kit) & line) != 0);
}

void* create(const char* device) {
    auto* kit = new KitState;
    kit->device = device;
    return kit;
}

// An instance that goes lets go of everything it holds, started or not.
void destroy(void* self) {
    KitState& kit = kit_of(self);
    if (kit.started)
        stop(self);
    forget_reserved(kit);
    delete &kit;
}

const SerialKit LINE_KIT = {
    .create = create,
    .destroy = destroy,
    .start = start,
    .stop = stop,
    .trap_break = trap_break,
    .break_pressed = [](void*) { return keys_break_pressed(); },
    .key_waiting = key_waiting,
    .read_key = read_key,
    .port_absent = port_absent,
    .port_problem = [](void* self) { return kit_of(self).problem.c_str(); },
    .open_port = open_port,
    .close_port = close_port,
    .set_line = set_line,
    .enable_xon_xoff = enable_xon_xoff,
    .dtr = dtr,
    .flush_input = flush_input,
    .send_byte = send_byte,
    .send_bytes = send_bytes,
    .wait_sent = wait_sent,
    .receive_byte = receive_byte,
    .cts = [](void* self, std::int16_t port) { return input_line(self, port, LINE_CTS); },
    .dsr = [](void* self, std::int16_t port) { return input_line(self, port, LINE_DSR); },
    .cd = [](void* self, std::int16_t port) { return input_line(self, port, LINE_CD); },
};

}  // namespace

const SerialKit& posix_serial_kit() {
    return LINE_KIT;
}

}  // namespace penspool
