// The serial kit on a tty device.
//
// How it works: the port is opened non-blocking and raw. The kit has no
// interrupts, so every call that touches the port first drains what the line
// received into the receive queue, taking XON and XOFF out while they are on;
// an XOFF holds transmission until the XON comes. The driver is never given
// more than a window of bytes (set_pace): a byte counts as gone once the
// line, at its rate, could have carried it, or later when the driver's own
// queue count (TIOCOUTQ) says so. Every wait blocks in ppoll(), in slices, and each call
// waits at most CALL_WAIT before it gives up. Each wait also watches the
// terminal and a pipe that the Ctrl-Break handler writes to, so a key or the
// break ends it at once and the sends refuse until the program has read it.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <new>

#include "console/video.h"
#include "link/com_device.h"
#include "link/serial_kit.h"
#include "support/fixed_text.h"

namespace penspool {

namespace {

using Nanos = long long;
constexpr Nanos MILLISECOND = 1000000;
constexpr Nanos SECOND = 1000 * MILLISECOND;
/// Longest a single kit call waits for the line before it refuses.
constexpr Nanos CALL_WAIT = 100 * MILLISECOND;
/// Longest single block, so that input (an XOFF) is seen while waiting.
constexpr Nanos WAIT_SLICE = 10 * MILLISECOND;
/// Closing gives up when the driver's queue has not moved for this long.
constexpr Nanos CLOSE_STALL = SECOND;

/// Bytes handed to the driver that may not yet have reached the plotter are
/// kept to a window (set_pace): at slow rates what may arrive after an XOFF
/// stays within XOFF_BUDGET bytes, counting what the driver's own delivery
/// may add unseen (a pty's worker thread, a USB adapter's latency), up to
/// DELIVERY_LATENCY; at fast rates the window holds IN_FLIGHT_TIME of line
/// time, so that a wake-up that comes late on a busy machine still finds the
/// line busy. The plotter has 80 bytes of room after its XOFF; MOST_IN_FLIGHT
/// with the latency stays inside it.
constexpr int XOFF_BUDGET = 16;
constexpr Nanos DELIVERY_LATENCY = 3 * MILLISECOND;
constexpr Nanos IN_FLIGHT_TIME = 8 * MILLISECOND;
constexpr int MOST_IN_FLIGHT = 48;
/// A full window is topped up once it holds no more than this much line time
/// (but at least a byte): enough that a late wake-up leaves the line busy,
/// and no sooner, so the kit wakes as seldom as the window allows.
constexpr Nanos REFILL_AHEAD = 2 * MILLISECOND;
constexpr int MAX_BREAK_KEYS = 16;
/// How old the modem-line reading behind the lamps may be.
constexpr Nanos LAMP_REFRESH = 50 * MILLISECOND;
/// How old a look at the keyboard that found no key may be.
constexpr Nanos KEYBOARD_REFRESH = 50 * MILLISECOND;

struct Port {
    int fd = -1;
    termios saved{};
    bool modemControl = false;
    bool dtrRaised = false;
    bool rtsRaised = false;
    bool xonXoff = false;
    bool heldOff = false;   ///< an XOFF came and no XON yet
    bool lineGone = false;  ///< hung up or the device went away: for good
    std::int16_t lowMark = 0;
    std::int16_t highMark = 0;
    Nanos charTime = 0;    ///< one character on the line at its rate
    Nanos lineFreeAt = 0;  ///< when the bytes handed so far have all left
    int shownLines = 0;    ///< the modem lines as last read for the lamps
    Nanos shownAt = -1;    ///< when they were read; -1 not yet

    int inFlightLimit = XOFF_BUDGET;  ///< bytes the driver may hold at once (set_pace)
    int refillMark = 1;               ///< bytes left on the line when it is topped up
};

struct ReceiveQueue {
    std::unique_ptr<std::uint8_t[]> bytes;
    std::size_t capacity = 0;
    std::size_t head = 0;
    std::size_t count = 0;
};

struct KitState {
    bool started = false;
    ReceiveQueue queue;
    int openCom = 0;  ///< 1 or 2 while a port is open, else 0
    Port port;
    std::int16_t trapCount = 0;
    struct sigaction savedInterrupt {};
    bool keyCame = false;    ///< a key came while the kit waited; sends refuse until it is read
    int breakWakeRead = -1;  ///< readable once Ctrl-Break came, so a wait ends at once
    /// Until then the keyboard counts as without a key: none was waiting at
    /// the last look, and no wait has seen the terminal readable since.
    Nanos keyboardQuietUntil = -1;
    int hungUpTerminal = -1;  ///< a terminal descriptor that reported a hang-up: not watched
};
KitState kit;

// Set from the SIGINT handler: lock-free atomics only. The handler also
// writes a byte to the wake pipe, whose read end every wait watches.
std::atomic<bool> breakFlag{false};
std::atomic<int> breakKeys{0};
std::atomic<int> breakWakeWrite{-1};

// What a signal handler needs to give the open port back: its descriptor,
// published only once `emergencySettings` holds the settings to restore.
std::atomic<int> emergencyFd{-1};
termios emergencySettings{};
static_assert(std::atomic<int>::is_always_lock_free);
static_assert(std::atomic<bool>::is_always_lock_free);

Nanos now() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<Nanos>(ts.tv_sec) * SECOND + ts.tv_nsec;
}

timespec to_timespec(Nanos span) {
    return timespec{static_cast<time_t>(span / SECOND), static_cast<long>(span % SECOND)};
}

void sleep_for(Nanos span) {
    if (span <= 0)
        return;
    timespec ts = to_timespec(span);
    nanosleep(&ts, nullptr);
}

/// Index 0 is COM1; every other index reaches COM2.
int com_number(std::int16_t port) {
    return port == 0 ? 1 : 2;
}

FixedText<PATH_AREA> device_path(int com) {
    return FixedText<PATH_AREA>(com_device_path(com));
}

/// The open port that `port` reaches, or nullptr.
Port* open_port_for(std::int16_t port) {
    return kit.openCom != 0 && kit.openCom == com_number(port) ? &kit.port : nullptr;
}

// --- line parameters ---------------------------------------------------

struct LineRate {
    speed_t speed;
    int bitsPerSecond;
};

LineRate line_rate(std::int16_t rateCode) {
    static const LineRate RATES[] = {
        {B110, 110},     {B150, 150},     {B300, 300},     {B600, 600},
        {B1200, 1200},   {B2400, 2400},   {B4800, 4800},   {B9600, 9600},
        {B19200, 19200}, {B38400, 38400}, {B57600, 57600},
    };
    if (rateCode < 0)
        return RATES[0];
    if (rateCode == 10)
        return RATES[10];
    if (rateCode >= 9)
        return RATES[9];
    return RATES[rateCode];
}

/// The line-parameter byte in the PC BIOS layout: rate in bits 7-5 (0 for
/// codes 8 and up), parity in 4-3, stop bits in 2, word length in 1-0.
std::uint8_t line_control(std::int16_t rateCode, std::int16_t parity, std::int16_t dataBits,
                          std::int16_t stopBits) {
    unsigned rateBits = rateCode >= 0 && rateCode <= 7 ? static_cast<unsigned>(rateCode) : 0;
    unsigned parityBits = parity == 1 ? 1u : parity == 2 ? 3u : 0u;
    unsigned stopBit = static_cast<unsigned>(stopBits) & 1u;
    unsigned wordBits = (static_cast<unsigned>(dataBits) & 1u) | 2u;
    return static_cast<std::uint8_t>(rateBits << 5 | parityBits << 3 | stopBit << 2 | wordBits);
}

Nanos character_time(const termios& t, int bitsPerSecond) {
    int bits = 1 + ((t.c_cflag & CSIZE) == CS7 ? 7 : 8) + ((t.c_cflag & PARENB) ? 1 : 0) +
               ((t.c_cflag & CSTOPB) ? 2 : 1);
    return bits * SECOND / bitsPerSecond;
}

int bits_per_second(speed_t speed) {
    for (std::int16_t code = 0; code <= 10; ++code) {
        if (line_rate(code).speed == speed)
            return line_rate(code).bitsPerSecond;
    }
    return 9600;
}

/// Whether a failed call's error means the device is gone for good: a tty
/// that was hung up answers EIO, an unplugged adapter ENXIO or ENODEV.
bool device_gone(int error) {
    return error == EIO || error == ENXIO || error == ENODEV;
}

// --- modem lines -------------------------------------------------------

/// The modem-line bits; a device without modem lines reads every input on,
/// a device that is gone every line off.
int modem_lines(Port& p) {
    int bits = 0;
    if (ioctl(p.fd, TIOCMGET, &bits) == 0)
        return bits;
    if (device_gone(errno))
        p.lineGone = true;
    return p.lineGone ? 0 : TIOCM_CTS | TIOCM_DSR | TIOCM_CD;
}

void set_outputs(Port& p, int bits, bool on) {
    ioctl(p.fd, on ? TIOCMBIS : TIOCMBIC, &bits);
    if (bits & TIOCM_DTR)
        p.dtrRaised = on;
    if (bits & TIOCM_RTS)
        p.rtsRaised = on;
}

bool input_on(Port& p, int bit) {
    return (modem_lines(p) & bit) != 0;
}

std::int16_t line_answer(bool on) {
    return on ? -1 : 0;
}

// --- reception ---------------------------------------------------------

void queue_byte(std::uint8_t byte) {
    ReceiveQueue& q = kit.queue;
    if (q.count == q.capacity)
        return;  // full: the byte is lost
    q.bytes[(q.head + q.count) % q.capacity] = byte;
    ++q.count;
}

/// Takes in what the line has received: XON/XOFF act, the rest is queued.
/// A hung-up tty reads as the end of input; that, or an error that says the
/// device is gone, marks the line gone.
void drain_line(Port& p) {
    std::uint8_t buffer[512];
    for (int round = 0; round < 64 && !p.lineGone; ++round) {
        ssize_t n = read(p.fd, buffer, sizeof buffer);
        if (n == 0 || (n < 0 && device_gone(errno)))
            p.lineGone = true;
        if (n <= 0)
            return;
        for (ssize_t i = 0; i < n; ++i) {
            if (p.xonXoff && buffer[i] == XOFF) {
                p.heldOff = true;
            } else if (p.xonXoff && buffer[i] == XON) {
                p.heldOff = false;
            } else {
                queue_byte(buffer[i]);
            }
        }
    }
}

/// The modem lines for the lamps, which are asked for before every byte:
/// read at most once per LAMP_REFRESH, DTR as the kit set it where the
/// device cannot say; every lamp off once the device is gone. The line is
/// taken in at each reading.
int lamp_lines(Port& p) {
    Nanos at = now();
    if (p.shownAt < 0 || at - p.shownAt >= LAMP_REFRESH) {
        drain_line(p);
        int bits = 0;
        if (ioctl(p.fd, TIOCMGET, &bits) != 0) {
            if (device_gone(errno))
                p.lineGone = true;
            bits = TIOCM_CTS | TIOCM_DSR | TIOCM_CD | (p.dtrRaised ? TIOCM_DTR : 0);
        }
        p.shownLines = bits;
        p.shownAt = at;
    }
    return p.lineGone ? 0 : p.shownLines;
}

/// Whether a key (or Ctrl-Break) is waiting. After a look that found none
/// the keyboard is looked at again only once KEYBOARD_REFRESH has passed or
/// a wait has seen the terminal readable: a key that comes makes it
/// readable, and every wait of the kit watches it, so the looks in between
/// (a system call each, asked for before every hand-over) are spared. The
/// refresh bounds how long a key that someone else took into the terminal's
/// queue can go unseen.
bool key_waiting_now() {
    if (breakKeys.load() > 0)
        return true;
    Nanos at = now();
    if (at < kit.keyboardQuietUntil)
        return false;
    bool waiting = video_key_waiting();
    kit.keyboardQuietUntil = !waiting && video_key_descriptor() >= 0 ? at + KEYBOARD_REFRESH : -1;
    return waiting;
}

/// A key (or Ctrl-Break) that came while the kit waited refuses the sends
/// after it until the program has read the key, so nothing more goes out
/// before the program sees it.
bool key_came_while_waiting() {
    if (key_waiting_now())
        kit.keyCame = true;
    return kit.keyCame;
}

/// The terminal's descriptor for a wait to watch, -1 for none. One that has
/// hung up would answer every poll at once, so it is left out.
int watched_terminal() {
    int fd = video_key_descriptor();
    return fd == kit.hungUpTerminal ? -1 : fd;
}

void empty_break_wake() {
    char bytes[16];
    while (kit.breakWakeRead >= 0 && read(kit.breakWakeRead, bytes, sizeof bytes) > 0) {
    }
}

enum class Woken { TIMED_OUT, PORT_READY, KEY };

/// Blocks until the port has one of `events` (none: the port is not
/// watched), a key or Ctrl-Break comes, or `until`; says which. A key that
/// is already waiting ends it at once, so no wait of the kit hides a key.
/// A hung-up port answers poll at once: it is read then, which marks it
/// gone, and should it not be, the rest of the wait leaves it out.
Woken wait_for(Port& p, short events, Nanos until) {
    if (key_came_while_waiting())
        return Woken::KEY;
    Nanos span = until - now();
    if (span <= 0)
        return Woken::TIMED_OUT;
    timespec ts = to_timespec(span);
    pollfd fds[] = {
        {.fd = events != 0 ? p.fd : -1, .events = events, .revents = 0},
        {.fd = watched_terminal(), .events = POLLIN, .revents = 0},
        {.fd = kit.breakWakeRead, .events = POLLIN, .revents = 0},
    };
    int ready = ppoll(fds, 3, &ts, nullptr);
    if ((fds[1].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0)
        kit.hungUpTerminal = fds[1].fd;
    // Interrupted (a resize, or the break) or the terminal readable: look.
    if (ready < 0 || fds[1].revents != 0 || fds[2].revents != 0) {
        kit.keyboardQuietUntil = -1;
        empty_break_wake();
        if (key_came_while_waiting())
            return Woken::KEY;
    }
    if ((fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
        drain_line(p);
        return p.lineGone ? Woken::PORT_READY : wait_for(p, 0, until);
    }
    return fds[0].revents != 0 ? Woken::PORT_READY : Woken::TIMED_OUT;
}

/// wait_for at most `slice` from now.
Woken wait_for_slice(Port& p, short events, Nanos until, Nanos slice) {
    Nanos end = now() + slice;
    return wait_for(p, events, end < until ? end : until);
}

// --- transmission ------------------------------------------------------

int driver_queue(const Port& p) {
    int queued = 0;
    if (ioctl(p.fd, TIOCOUTQ, &queued) != 0)
        return 0;
    return queued;
}

/// Bytes that may still be on their way by the line rate.
int modelled_in_flight(const Port& p, Nanos at) {
    if (p.lineFreeAt <= at || p.charTime <= 0)
        return 0;
    return static_cast<int>((p.lineFreeAt - at + p.charTime - 1) / p.charTime);
}

/// Bytes that may still be on their way: by the line rate, or by the
/// driver's count where it reports more.
int bytes_in_flight(const Port& p, Nanos at) {
    int modelled = modelled_in_flight(p, at);
    int queued = driver_queue(p);
    return queued > modelled ? queued : modelled;
}

/// `span` in characters of the line, rounded up or down.
int characters_in(Nanos span, Nanos charTime, bool roundUp) {
    return static_cast<int>((span + (roundUp ? charTime - 1 : 0)) / charTime);
}

/// Sets the window of bytes in flight and the refill mark from the
/// character time: 13 and 1 at 9600, 16 and 3 at 19200, 47 and 11 at 57600.
void set_pace(Port& p) {
    if (p.charTime <= 0) {
        p.inFlightLimit = XOFF_BUDGET;
        p.refillMark = 1;
        return;
    }
    int withinBudget = XOFF_BUDGET - characters_in(DELIVERY_LATENCY, p.charTime, true);
    int byTime = characters_in(IN_FLIGHT_TIME, p.charTime, true);
    int limit = withinBudget > byTime ? withinBudget : byTime;
    p.inFlightLimit = limit < 2 ? 2 : limit > MOST_IN_FLIGHT ? MOST_IN_FLIGHT : limit;
    int mark = characters_in(REFILL_AHEAD, p.charTime, false);
    p.refillMark = mark < 1 ? 1 : mark > p.inFlightLimit - 1 ? p.inFlightLimit - 1 : mark;
}

/// When the modelled line will have drained to `mark` bytes.
Nanos drained_to(const Port& p, int mark) {
    return p.lineFreeAt - mark * p.charTime;
}

bool modem_allows_send(Port& p) {
    if (!p.modemControl)
        return true;
    int lines = modem_lines(p);
    return (lines & TIOCM_CTS) != 0 && (lines & TIOCM_DSR) != 0;
}

void account_sent(Port& p, Nanos at, ssize_t count) {
    p.lineFreeAt = (p.lineFreeAt > at ? p.lineFreeAt : at) + count * p.charTime;
}

/// Sleeps while the line is full by its rate: until it has drained to its
/// refill mark, or, at slow rates where that lies beyond `deadline`, until
/// it has room for one byte; never past `deadline`, and no longer once a
/// key comes. It does not watch the port because a tty wakes its pollers
/// each time output leaves. Nothing is sent meanwhile, so an XOFF that
/// comes is seen before the next byte.
Woken sleep_while_full(Port& p, Nanos deadline) {
    Nanos at = now();
    if (modelled_in_flight(p, at) < p.inFlightLimit)
        return Woken::TIMED_OUT;
    Nanos until = drained_to(p, p.refillMark);
    if (until > deadline)
        until = drained_to(p, p.inFlightLimit - 1);
    return wait_for(p, 0, until < deadline ? until : deadline);
}

/// Waits until the line has room, then hands over the first bytes of the
/// run, as many as fit in the window, and sleeps while that filled the
/// line, so the write is the last thing before the kit sleeps: how many, -1
/// when the modem lines, an XOFF or a full line held it off for the whole
/// wait, or KIT_LINE_GONE.
std::int16_t send_on(Port& p, const std::uint8_t* bytes, std::int16_t n) {
    const Nanos deadline = now() + CALL_WAIT;
    if (p.modemControl && (!p.dtrRaised || !p.rtsRaised)) {
        set_outputs(p, TIOCM_DTR | TIOCM_RTS, true);
    }
    bool inputMayWait = true;
    for (;;) {
        if (p.lineGone)
            return KIT_LINE_GONE;
        if (kit.keyCame)
            return -1;
        Nanos at = now();
        if (modelled_in_flight(p, at) >= p.inFlightLimit) {
            if (at >= deadline || sleep_while_full(p, deadline) == Woken::KEY)
                return -1;
            inputMayWait = true;
            continue;
        }
        if (inputMayWait)
            drain_line(p);
        bool modemAllows = modem_allows_send(p);
        if (p.lineGone)
            return KIT_LINE_GONE;
        if (!modemAllows || p.heldOff) {
            if (at >= deadline)
                return -1;
            // Only input (the XON) ends an XOFF, and input ends the wait, so
            // it needs no slices; the modem lines give no event to wait on.
            Woken woken = wait_for_slice(p, POLLIN, deadline, modemAllows ? CALL_WAIT : WAIT_SLICE);
            if (woken == Woken::KEY)
                return -1;
            inputMayWait = woken == Woken::PORT_READY;
            continue;
        }
        // The driver may hold more than the rate says: then one character
        // at a time while its queue empties.
        int inFlight = bytes_in_flight(p, at);
        if (inFlight >= p.inFlightLimit) {
            if (at >= deadline)
                return -1;
            Woken woken = wait_for_slice(p, POLLIN, deadline, p.charTime);
            if (woken == Woken::KEY)
                return -1;
            inputMayWait = woken == Woken::PORT_READY;
            continue;
        }
        int room = p.inFlightLimit - inFlight;
        ssize_t written = write(p.fd, bytes, n < room ? n : room);
        if (written > 0) {
            account_sent(p, now(), written);
            sleep_while_full(p, deadline);
            return static_cast<std::int16_t>(written);
        }
        if (written < 0 && device_gone(errno)) {
            p.lineGone = true;
            return KIT_LINE_GONE;
        }
        if (at >= deadline)
            return -1;
        // The driver is full (EAGAIN): wait for room.
        Woken woken = wait_for_slice(p, POLLIN | POLLOUT, deadline, WAIT_SLICE);
        if (woken == Woken::KEY)
            return -1;
        inputMayWait = woken == Woken::PORT_READY;
    }
}

std::int16_t receive_on(Port& p) {
    const Nanos deadline = now() + CALL_WAIT;
    for (;;) {
        drain_line(p);
        if (p.lineGone)
            return KIT_LINE_GONE;
        ReceiveQueue& q = kit.queue;
        bool dsrHolds = p.modemControl && !input_on(p, TIOCM_DSR);
        if (q.count > 0 && !dsrHolds) {
            std::uint8_t byte = q.bytes[q.head];
            q.head = (q.head + 1) % q.capacity;
            --q.count;
            return byte;
        }
        // A key ends the wait: the program reads the keyboard after every
        // receive that found nothing.
        if (now() >= deadline || wait_for_slice(p, POLLIN, deadline, WAIT_SLICE) == Woken::KEY)
            return -1;
    }
}

/// True while the UART still shifts a character out; a device that cannot
/// say (a pty) never is.
bool transmitter_busy(const Port& p) {
    unsigned lineStatus = 0;
    return ioctl(p.fd, TIOCSERGETLSR, &lineStatus) == 0 && (lineStatus & TIOCSER_TEMT) == 0;
}

/// Waits until the bytes handed over have left the line, by its rate and by
/// the driver, without watching the port (a tty wakes its pollers each time
/// output leaves): 0, -1 when CALL_WAIT ran out or a key came, or
/// KIT_LINE_GONE.
std::int16_t wait_sent_on(Port& p) {
    const Nanos deadline = now() + CALL_WAIT;
    for (;;) {
        if (p.lineGone)
            return KIT_LINE_GONE;
        if (kit.keyCame)
            return -1;
        Nanos at = now();
        if (modelled_in_flight(p, at) == 0 && driver_queue(p) == 0 && !transmitter_busy(p))
            return 0;
        if (at >= deadline)
            return -1;
        Nanos until = p.lineFreeAt > at ? p.lineFreeAt : at + p.charTime;
        if (wait_for(p, 0, until < deadline ? until : deadline) == Woken::KEY)
            return -1;
    }
}

/// Lets the bytes in flight reach the plotter: true once they have, false
/// when the driver's queue stopped moving (a plotter that holds off forever)
/// or the line is gone.
bool let_output_drain(Port& p) {
    int last = bytes_in_flight(p, now());
    Nanos lastProgress = now();
    Nanos stall = CLOSE_STALL + 2 * p.charTime;
    for (;;) {
        drain_line(p);
        if (p.lineGone)
            return false;
        int inFlight = bytes_in_flight(p, now());
        if (inFlight == 0 && !transmitter_busy(p))
            return true;
        if (inFlight < last) {
            last = inFlight;
            lastProgress = now();
        }
        if (now() - lastProgress > stall)
            return false;
        sleep_for(inFlight > 0 && p.charTime < WAIT_SLICE ? p.charTime : WAIT_SLICE);
    }
}

// --- Ctrl-Break --------------------------------------------------------

extern "C" void on_interrupt(int) {
    breakFlag.store(true);
    if (breakKeys.load() < MAX_BREAK_KEYS)
        breakKeys.fetch_add(1);
    int wake = breakWakeWrite.load();
    if (wake >= 0) {
        int saved = errno;
        (void)!write(wake, "", 1);
        errno = saved;
    }
}

void close_break_wake() {
    int wake = breakWakeWrite.exchange(-1);
    if (wake >= 0)
        close(wake);
    if (kit.breakWakeRead >= 0)
        close(kit.breakWakeRead);
    kit.breakWakeRead = -1;
}

// --- the kit operations ------------------------------------------------

std::int16_t close_port(std::int16_t port);

std::int16_t start(std::int16_t bufferKb) {
    if (kit.started || bufferKb <= 0)
        return -1;
    std::size_t capacity = static_cast<std::size_t>(bufferKb) * 1024;
    std::unique_ptr<std::uint8_t[]> bytes(new (std::nothrow) std::uint8_t[capacity]);
    if (!bytes)
        return -1;
    kit.queue =
        ReceiveQueue{.bytes = std::move(bytes), .capacity = capacity, .head = 0, .count = 0};
    kit.started = true;
    return 0;
}

std::int16_t stop() {
    if (!kit.started)
        return -1;
    if (kit.openCom != 0)
        close_port(kit.openCom == 1 ? 0 : 1);
    if (kit.trapCount > 0)
        sigaction(SIGINT, &kit.savedInterrupt, nullptr);
    close_break_wake();
    breakFlag.store(false);
    breakKeys.store(0);
    kit = KitState{};
    return 0;
}

std::int16_t trap_break() {
    if (!kit.started)
        return -1;
    if (kit.trapCount == 0) {
        int wake[2];
        if (pipe2(wake, O_NONBLOCK | O_CLOEXEC) != 0)
            return -1;
        kit.breakWakeRead = wake[0];
        breakWakeWrite.store(wake[1]);
        struct sigaction action {};
        action.sa_handler = on_interrupt;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        if (sigaction(SIGINT, &action, &kit.savedInterrupt) != 0) {
            close_break_wake();
            return -1;
        }
    }
    return ++kit.trapCount;
}

std::int16_t break_pressed() {
    return breakFlag.exchange(false) ? 1 : 0;
}

std::int16_t key_waiting() {
    return key_waiting_now() ? -1 : 0;
}

bool take_break_key() {
    int waiting = breakKeys.load();
    while (waiting > 0) {
        if (breakKeys.compare_exchange_weak(waiting, waiting - 1))
            return true;
    }
    return false;
}

// Waits a bounded time for a key and answers 0 when none came, so a run
// without a keyboard cannot hang here.
std::uint16_t read_key() {
    kit.keyCame = false;
    kit.keyboardQuietUntil = -1;  // more keys may be queued behind this one
    const Nanos deadline = now() + CALL_WAIT;
    for (;;) {
        if (take_break_key())
            return 0;
        if (video_key_waiting())
            return video_read_key();
        if (now() >= deadline)
            return 0;
        video_wait_for_key(static_cast<int>(WAIT_SLICE / MILLISECOND));
    }
}

std::int16_t port_absent(std::int16_t port) {
    if (port >= 2)
        return -1;
    FixedText<PATH_AREA> path = device_path(com_number(port));
    struct stat info {};
    if (stat(path.c_str(), &info) != 0 || !S_ISCHR(info.st_mode))
        return 1;
    if (kit.openCom == com_number(port))
        return 0;
    int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return 1;
    bool tty = isatty(fd) != 0;
    close(fd);
    return tty ? 0 : 1;
}

std::int16_t open_port(std::int16_t port, std::uint8_t modemControl) {
    // One receive queue: a second open port would have no buffer space.
    if (!kit.started || kit.openCom != 0)
        return -1;
    int com = com_number(port);
    FixedText<PATH_AREA> path = device_path(com);
    int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return -1;
    Port p;
    p.fd = fd;
    if (tcgetattr(fd, &p.saved) != 0) {
        close(fd);
        return -1;
    }
    termios raw = p.saved;
    cfmakeraw(&raw);
    raw.c_iflag &= ~(IXON | IXOFF | IXANY);
    raw.c_cflag |= CLOCAL | CREAD;
    raw.c_cflag &= ~(HUPCL | CRTSCTS);
    if (tcsetattr(fd, TCSANOW, &raw) != 0) {
        close(fd);
        return -1;
    }
    p.modemControl = modemControl != 0;
    set_outputs(p, TIOCM_DTR | TIOCM_RTS, p.modemControl);
    p.charTime = character_time(raw, bits_per_second(cfgetospeed(&raw)));
    set_pace(p);
    emergencySettings = p.saved;
    emergencySettings.c_cflag &= ~HUPCL;
    emergencyFd.store(fd);
    kit.port = p;
    kit.openCom = com;
    kit.queue.head = kit.queue.count = 0;
    return 0;
}

std::int16_t close_port(std::int16_t port) {
    Port* p = open_port_for(port);
    if (p == nullptr)
        return -1;
    // After an emergency close the descriptor is gone and its number may be
    // in use again: only the state is cleared then.
    if (emergencyFd.exchange(-1) >= 0) {
        // Bytes that cannot move are dropped, or close() would wait for them.
        if (!let_output_drain(*p))
            tcflush(p->fd, TCOFLUSH);
        // The saved settings come back, but without HUPCL: closing must not
        // drop DTR under the plotter.
        tcsetattr(p->fd, TCSANOW, &emergencySettings);
        close(p->fd);
    }
    kit.port = Port{};
    kit.openCom = 0;
    kit.queue.head = kit.queue.count = 0;
    return 0;
}

std::int16_t set_line(std::int16_t port, std::int16_t rateCode, std::int16_t parity,
                      std::int16_t dataBits, std::int16_t stopBits) {
    Port* p = open_port_for(port);
    if (p == nullptr)
        return -1;
    drain_line(*p);
    std::uint8_t control = line_control(rateCode, parity, dataBits, stopBits);
    termios t{};
    if (tcgetattr(p->fd, &t) != 0)
        return -1;
    LineRate rate = line_rate(rateCode);
    cfsetispeed(&t, rate.speed);
    cfsetospeed(&t, rate.speed);
    t.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB);
    t.c_cflag |= (control & 0x03) == 0x03 ? CS8 : CS7;
    if (control & 0x04)
        t.c_cflag |= CSTOPB;
    if (control & 0x08)
        t.c_cflag |= PARENB;
    if ((control & 0x18) == 0x08)
        t.c_cflag |= PARODD;
    p->charTime = character_time(t, rate.bitsPerSecond);
    set_pace(*p);
    return tcsetattr(p->fd, TCSANOW, &t) == 0 ? control : -1;
}

std::int16_t enable_xon_xoff(std::int16_t port, std::int16_t lowMark, std::int16_t highMark) {
    Port* p = open_port_for(port);
    if (p == nullptr)
        return -1;
    if (p->xonXoff)
        return -2;
    if (highMark < lowMark)
        return -3;
    drain_line(*p);
    p->xonXoff = true;
    p->lowMark = lowMark;
    p->highMark = highMark;
    return 0;
}

std::int16_t dtr(std::int16_t port, std::int16_t mode) {
    Port* p = open_port_for(port);
    if (p == nullptr)
        return 0;
    if (mode == 0 || mode == 1) {
        set_outputs(*p, TIOCM_DTR, mode == 1);
        p->shownAt = -1;
        return 0;
    }
    return line_answer((lamp_lines(*p) & TIOCM_DTR) != 0);
}

std::int16_t flush_input(std::int16_t port) {
    Port* p = open_port_for(port);
    if (p == nullptr)
        return 0;
    drain_line(*p);
    kit.queue.head = kit.queue.count = 0;
    return 0;
}

std::int16_t send_byte(std::int16_t port, std::uint8_t byte) {
    Port* p = open_port_for(port);
    if (p == nullptr)
        return -1;
    std::int16_t sent = send_on(*p, &byte, 1);
    return sent < 0 ? sent : 0;
}

std::int16_t send_bytes(std::int16_t port, const std::uint8_t* bytes, std::int16_t n) {
    Port* p = open_port_for(port);
    return p == nullptr || n <= 0 ? -1 : send_on(*p, bytes, n);
}

std::int16_t wait_sent(std::int16_t port) {
    Port* p = open_port_for(port);
    return p == nullptr ? -1 : wait_sent_on(*p);
}

std::int16_t receive_byte(std::int16_t port) {
    Port* p = open_port_for(port);
    return p == nullptr ? -1 : receive_on(*p);
}

std::int16_t input_line(std::int16_t port, int bit) {
    Port* p = open_port_for(port);
    if (p == nullptr)
        return 0;
    return line_answer((lamp_lines(*p) & bit) != 0);
}

const SerialKit POSIX_KIT = {
    .start = start,
    .stop = stop,
    .trap_break = trap_break,
    .break_pressed = break_pressed,
    .key_waiting = key_waiting,
    .read_key = read_key,
    .port_absent = port_absent,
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
    .cts = [](std::int16_t port) { return input_line(port, TIOCM_CTS); },
    .dsr = [](std::int16_t port) { return input_line(port, TIOCM_DSR); },
    .cd = [](std::int16_t port) { return input_line(port, TIOCM_CD); },
};

}  // namespace

const SerialKit& posix_serial_kit() {
    return POSIX_KIT;
}

void kit_emergency_close() {
    // Only async-signal-safe calls: the run is ending by a signal, so what the
    // driver still holds is dropped (close() cannot wait for it) and the port
    // gets its settings back.
    int fd = emergencyFd.exchange(-1);
    if (fd < 0)
        return;
    tcflush(fd, TCOFLUSH);
    tcsetattr(fd, TCSANOW, &emergencySettings);
    close(fd);
}

}  // namespace penspool
