// Ports on tty devices: termios, the modem-line ioctls and ppoll().
//
// The port is opened non-blocking and raw, without the driver's own flow
// control (the kit does XON/XOFF itself, and many USB-serial drivers ignore
// a driver-level stop) and without HUPCL, so closing never drops DTR under
// the plotter. The driver's own queue count (TIOCOUTQ) and the UART's
// transmitter status tell what has not left yet where the device can say;
// a pseudo-terminal keeps no such count, so it is not asked (it would answer
// 0 to every hand-over), and has no modem lines.
//
// Opening claims the device (tty_claim.h): the lock file first, then the
// open, the advisory lock and the exclusive open; a device another program
// holds in any of these ways is refused as in use. Every close gives all
// of them back, the emergency close included.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "link/emergency_ports.h"
#include "link/port_io.h"
#include "link/tty_claim.h"

namespace penspool {

namespace {

struct Tty {
    int fd = -1;
    termios restore{};          ///< the settings it had, given back at the close
    bool countsOutput = false;  ///< the driver counts what it holds (TIOCOUTQ)
    bool noModemLines = false;  ///< the driver has no modem-line ioctls: not asked again
    /// The emergency close's slot (emergency_ports.h) while the port is
    /// open: its descriptor and its lock file, released once by whichever
    /// close comes first.
    int slot = -1;
};

Tty& tty_of(void* port) {
    return *static_cast<Tty*>(port);
}

struct Speed {
    speed_t speed;
    std::int32_t bitsPerSecond;
};
constexpr Speed SPEEDS[] = {
    {B110, 110},   {B150, 150},   {B300, 300},     {B600, 600},     {B1200, 1200},   {B2400, 2400},
    {B4800, 4800}, {B9600, 9600}, {B19200, 19200}, {B38400, 38400}, {B57600, 57600},
};

speed_t speed_for(std::int32_t bitsPerSecond) {
    for (const Speed& s : SPEEDS) {
        if (s.bitsPerSecond == bitsPerSecond)
            return s.speed;
    }
    return B38400;
}

std::int32_t bits_per_second(speed_t speed) {
    for (const Speed& s : SPEEDS) {
        if (s.speed == speed)
            return s.bitsPerSecond;
    }
    return 9600;
}

LineSettings settings_of(const termios& t) {
    LineSettings settings;
    settings.bitsPerSecond = bits_per_second(cfgetospeed(&t));
    settings.dataBits = (t.c_cflag & CSIZE) == CS7 ? 7 : 8;
    settings.parity = (t.c_cflag & PARENB) == 0 ? 0 : (t.c_cflag & PARODD) != 0 ? 1 : 2;
    settings.stopBits = (t.c_cflag & CSTOPB) != 0 ? 2 : 1;
    return settings;
}

/// Whether `fd` is the terminal end of a pseudo-terminal (the UNIX 98 kind
/// or the older BSD kind), whose driver holds no output of its own.
bool pseudo_terminal(int fd) {
    struct stat info {};
    if (fstat(fd, &info) != 0)
        return false;
    unsigned kind = major(info.st_rdev);
    return (kind >= 136 && kind <= 143) || kind == 3;
}

/// Whether a failed call's error means the device is gone for good: a tty
/// that was hung up answers EIO, an unplugged adapter ENXIO or ENODEV.
bool device_gone(int error) {
    return error == EIO || error == ENXIO || error == ENODEV;
}

unsigned port_lines(int bits) {
    return ((bits & TIOCM_CTS) != 0 ? LINE_CTS : 0) | ((bits & TIOCM_DSR) != 0 ? LINE_DSR : 0) |
           ((bits & TIOCM_CD) != 0 ? LINE_CD : 0) | ((bits & TIOCM_DTR) != 0 ? LINE_DTR : 0) |
           ((bits & TIOCM_RTS) != 0 ? LINE_RTS : 0);
}

/// Says in `problem` why `device` cannot be had, from errno `error`.
void describe_failure(PortProblem& problem, const char* device, int error) {
    problem = device;
    problem.append(": ");
    problem.append(device_failure_words(error).view());
}

/// Why `device` is no tty that can be opened, as an errno (ENOTTY: it is
/// something else); 0 when it is one.
int tty_failure(const char* device) {
    struct stat info {};
    if (stat(device, &info) != 0)
        return errno;
    if (!S_ISCHR(info.st_mode))
        return ENOTTY;
    int fd = open(device, O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return errno;
    int failure = isatty(fd) != 0 ? 0 : ENOTTY;
    close(fd);
    return failure;
}

std::int16_t absent(void*, const char* device, PortProblem& problem) {
    int failure = tty_failure(device);
    // A device that another program holds exclusively is there; the open
    // says by whom.
    if (failure == 0 || failure == EBUSY)
        return 0;
    describe_failure(problem, device, failure);
    return 1;
}

void set_outputs(void* port, unsigned lines, bool raised) {
    int bits =
        ((lines & LINE_DTR) != 0 ? TIOCM_DTR : 0) | ((lines & LINE_RTS) != 0 ? TIOCM_RTS : 0);
    ioctl(tty_of(port).fd, raised ? TIOCMBIS : TIOCMBIC, &bits);
}

/// Lets go of the lock file and the emergency slot.
void let_go(Tty& tty) {
    release_emergency_lock(tty.slot);
    give_back_emergency_slot(tty.slot);
    tty.slot = -1;
}

/// The port's descriptor back to shared use, then closed, which also gives
/// the advisory lock back.
void close_claimed(int fd) {
    ioctl(fd, TIOCNXCL);
    close(fd);
}

/// Opens `device` and claims it with the advisory lock and the exclusive
/// open: the descriptor, or -1 with the result and `problem` set.
/// `resolved` is the device with its links followed.
int open_claimed(const char* device, const char* resolved, PortOpening& result,
                 PortProblem& problem) {
    result = PortOpening::FAILED;
    int fd = open(device, O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0 && errno == EBUSY) {
        result = PortOpening::IN_USE;
        problem = in_use_text(device, open_device_holder(resolved));
    } else if (fd < 0) {
        describe_failure(problem, device, errno);
    } else if (flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        result = PortOpening::IN_USE;
        problem = in_use_text(device, advisory_lock_holder(fd));
        close(fd);
        fd = -1;
    } else if (ioctl(fd, TIOCEXCL) != 0 && errno != ENOTTY && errno != EINVAL) {
        describe_failure(problem, device, errno);
        close(fd);
        fd = -1;
    }
    return fd;
}

PortOpening open_tty(void* port, const char* device, bool raiseOutputs, LineSettings& current,
                     PortProblem& problem) {
    Tty& tty = tty_of(port);
    tty.slot = take_emergency_slot();
    if (tty.slot < 0) {
        problem = device;
        problem.append(": this process has too many ports open");
        return PortOpening::FAILED;
    }
    char resolved[PATH_MAX] = {};
    const char* real = realpath(device, resolved) != nullptr ? resolved : device;
    LockFile lockFile;
    LockClaim lock = take_lock_file(real, lockFile);
    if (lock.inUse) {
        problem = in_use_text(device, lock.holder);
        let_go(tty);
        return PortOpening::IN_USE;
    }
    hold_emergency_lock(tty.slot, lockFile);
    PortOpening result = PortOpening::FAILED;
    int fd = open_claimed(device, real, result, problem);
    termios saved{};
    if (fd >= 0 && tcgetattr(fd, &saved) != 0) {
        describe_failure(problem, device, errno);
        close_claimed(fd);
        fd = -1;
    }
    if (fd < 0) {
        let_go(tty);
        return result;
    }
    termios raw = saved;
    cfmakeraw(&raw);
    raw.c_iflag &= ~(IXON | IXOFF | IXANY);
    raw.c_cflag |= CLOCAL | CREAD;
    raw.c_cflag &= ~(HUPCL | CRTSCTS);
    if (tcsetattr(fd, TCSANOW, &raw) != 0) {
        describe_failure(problem, device, errno);
        close_claimed(fd);
        let_go(tty);
        return PortOpening::FAILED;
    }
    // The saved settings come back at the close, but without HUPCL: closing
    // must not drop DTR under the plotter.
    saved.c_cflag &= ~HUPCL;
    tty.fd = fd;
    tty.restore = saved;
    tty.countsOutput = !pseudo_terminal(fd);
    tty.noModemLines = false;
    set_outputs(port, LINE_DTR | LINE_RTS, raiseOutputs);
    current = settings_of(raw);
    arm_emergency_tty(tty.slot, fd, saved);
    return PortOpening::OPENED;
}

void forget(void*) {}

bool set_line(void* port, const LineSettings& settings, PortProblem&) {
    const Tty& tty = tty_of(port);
    termios t{};
    if (tcgetattr(tty.fd, &t) != 0)
        return false;
    speed_t speed = speed_for(settings.bitsPerSecond);
    cfsetispeed(&t, speed);
    cfsetospeed(&t, speed);
    t.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB);
    t.c_cflag |= settings.dataBits == 7 ? CS7 : CS8;
    if (settings.stopBits == 2)
        t.c_cflag |= CSTOPB;
    if (settings.parity != 0)
        t.c_cflag |= PARENB;
    if (settings.parity == 1)
        t.c_cflag |= PARODD;
    return tcsetattr(tty.fd, TCSANOW, &t) == 0;
}

ModemReading modem_lines(void* port) {
    Tty& tty = tty_of(port);
    int bits = 0;
    if (tty.noModemLines)
        return ModemReading{};
    if (ioctl(tty.fd, TIOCMGET, &bits) == 0)
        return ModemReading{.gone = false, .known = true, .lines = port_lines(bits)};
    if (errno == ENOTTY || errno == EINVAL)
        tty.noModemLines = true;
    return ModemReading{.gone = device_gone(errno), .known = false, .lines = 0};
}

int write_tty(void* port, const std::uint8_t* bytes, int n) {
    ssize_t written = write(tty_of(port).fd, bytes, static_cast<std::size_t>(n));
    if (written > 0)
        return static_cast<int>(written);
    return written < 0 && device_gone(errno) ? -1 : 0;
}

// A hung-up tty reads as the end of input.
int read_tty(void* port, std::uint8_t* into, int room) {
    ssize_t n = read(tty_of(port).fd, into, static_cast<std::size_t>(room));
    if (n == 0 || (n < 0 && device_gone(errno)))
        return -1;
    return n < 0 ? 0 : static_cast<int>(n);
}

int queued(void* port) {
    const Tty& tty = tty_of(port);
    int count = 0;
    if (!tty.countsOutput || ioctl(tty.fd, TIOCOUTQ, &count) != 0)
        return 0;
    return count;
}

bool transmitter_busy(void* port) {
    unsigned lineStatus = 0;
    return ioctl(tty_of(port).fd, TIOCSERGETLSR, &lineStatus) == 0 &&
           (lineStatus & TIOCSER_TEMT) == 0;
}

bool hung_up(short revents) {
    return (revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

PortWake wait(void* port, unsigned events, const KeyWatch& watch, Nanos until) {
    Nanos span = until - monotonic_now();
    if (span < 0)
        span = 0;
    timespec ts{static_cast<time_t>(span / SECOND), static_cast<long>(span % SECOND)};
    short portEvents = static_cast<short>(((events & PORT_INPUT) != 0 ? POLLIN : 0) |
                                          ((events & PORT_ROOM) != 0 ? POLLOUT : 0));
    pollfd fds[] = {
        {.fd = portEvents != 0 ? tty_of(port).fd : -1, .events = portEvents, .revents = 0},
        {.fd = watch.terminal, .events = POLLIN, .revents = 0},
        {.fd = watch.breakWake, .events = POLLIN, .revents = 0},
    };
    int ready = ppoll(fds, 3, &ts, nullptr);
    PortWake wake;
    wake.port = fds[0].revents != 0;
    wake.portHungUp = hung_up(fds[0].revents);
    wake.keys.interrupted = ready < 0;
    wake.keys.terminal = fds[1].revents != 0;
    wake.keys.terminalHungUp = hung_up(fds[1].revents);
    wake.keys.breakWake = fds[2].revents != 0;
    return wake;
}

bool disarm_emergency(void* port) {
    return disarm_emergency_slot(tty_of(port).slot);
}

void close_tty(void* port, bool drained) {
    Tty& tty = tty_of(port);
    // Bytes that cannot move are dropped, or close() would wait for them.
    if (!drained)
        tcflush(tty.fd, TCOFLUSH);
    tcsetattr(tty.fd, TCSANOW, &tty.restore);
    close_claimed(tty.fd);
    tty.fd = -1;
    let_go(tty);
}

const PortIo TTY_PORT = {
    .create = []() -> void* { return new Tty; },
    .destroy =
        [](void* port) {
            let_go(tty_of(port));
            delete static_cast<Tty*>(port);
        },
    .absent = absent,
    .open = open_tty,
    .forget = forget,
    .set_line = set_line,
    .set_outputs = set_outputs,
    .modem_lines = modem_lines,
    .write = write_tty,
    .read = read_tty,
    .queued = queued,
    .transmitter_busy = transmitter_busy,
    .wait = wait,
    .disarm_emergency = disarm_emergency,
    .close = close_tty,
};

}  // namespace

const PortIo& tty_port_io() {
    return TTY_PORT;
}

}  // namespace penspool
