// The network line's pump on libgensio: opening, gensio's callbacks, and
// the reads, writes and waits that run them.
//
// How it works:
// - One line at a time, as the kit has one open port. Opening builds a gensio
//   stack from the parsed address, "telnet(rfc2217)" over the telnet guard
//   (telnet_guard.h) over "tcp(nodelay),HOST,PORT", or that TCP alone. The
//   parser lets only host-name and address characters through, so a device
//   name cannot add options or other gensios. The guard keeps gensio's
//   telnet from answering the same negotiation again and again.
// - gensio is driven by callbacks, but nothing runs behind the program's back:
//   the line has gensio_os_funcs of its own (Unix, no wake signal, its own
//   selector), and every callback runs inside gensio's service call, which
//   only these operations make. Reads and writes first service without
//   waiting until nothing is left to do; network_wait services with the time
//   that is left until one of its conditions holds. The callbacks only copy
//   received bytes into the line's buffer and set flags (room, gone, modem
//   state, answers).
// - The other descriptors of a wait (the terminal's input, the Ctrl-Break
//   pipe) join gensio's selector, so a key ends the wait at once; for that
//   wait only, so that the caller may close them afterwards, unless the
//   caller says they outlive the line. A signal (Ctrl-Break) ends the wait
//   too, so the caller sees its flag.
// - Received bytes wait in NETWORK_RECEIVE_BYTES of buffer; while it is full
//   gensio stops reading and the server's TCP window holds the rest.
// - A server that closes or resets the connection has gone, for good;
//   "nothing yet" is a read of 0 and a wait that ends at its deadline.
// - gensio 2.6 does not hand out the socket of a TCP gensio; the line finds
//   it among the process's descriptors by its local port, which gensio
//   reports. The socket says how much it has not sent yet (SIOCOUTQNSD) and
//   how much the server has not acknowledged (SIOCOUTQ), and lets closing
//   reset a connection that cannot drain.
// - SIGPIPE is ignored while a line is open: gensio writes to its socket
//   without MSG_NOSIGNAL, and a server that went away must be a result, not
//   the end of the program.
// - Host names are resolved at open by the system's resolver, whose own
//   timeouts (seconds) the open's deadline does not bound.
#include <dirent.h>
#include <gensio/gensio.h>
#include <gensio/gensio_os_funcs.h>
#include <gensio/gensio_unix.h>
#include <gensio/sergensio.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "link/network_line.h"
#include "link/network_line_posix.h"
#include "link/telnet_guard.h"

namespace penspool {

namespace gensio_line {

namespace {

/// Service rounds a read or a write makes without waiting; each handles one
/// event, and a busy line must not keep the caller.
constexpr int PUMP_ROUNDS = 64;
/// How long a raw line looks for a telnet server's opening negotiation after
/// the connection is made: a few times the connection's own round trip,
/// within these bounds.
constexpr Nanos TELNET_LOOK_LEAST = 50 * MILLISECOND;
constexpr Nanos TELNET_LOOK_MOST = 1000 * MILLISECOND;
constexpr int TELNET_LOOK_ROUND_TRIPS = 4;

/// Telnet's command byte and the negotiations a telnet server opens with.
constexpr std::uint8_t TELNET_IAC = 255;
constexpr std::uint8_t TELNET_SB = 250;
constexpr std::uint8_t TELNET_DONT = 254;

void quiet_log(gensio_os_funcs*, gensio_log_levels, const char*, va_list) {}

// gensio waits for a span of time, not until a time on the clock.
gensio_time time_left(Nanos until) {
    Nanos left = until - monotonic_now();
    if (left < 0)
        left = 0;
    return gensio_time{static_cast<std::int64_t>(left / SECOND),
                       static_cast<std::int32_t>(left % SECOND)};
}

}  // namespace

bool service_until(Line& line, Nanos until) {
    gensio_time left = time_left(until);
    return line.os->service(line.os, &left) != GE_INTERRUPTED;
}

void pump(Line& line) {
    for (int round = 0; round < PUMP_ROUNDS; ++round) {
        gensio_time none{0, 0};
        if (line.os->service(line.os, &none) != 0)
            return;
    }
}

// --- gensio callbacks --------------------------------------------------

namespace {

void take_received(Line& line, const unsigned char* bytes, gensiods* length) {
    std::size_t space = NETWORK_RECEIVE_BYTES - line.count;
    std::size_t taken = *length < space ? *length : space;
    for (std::size_t i = 0; i < taken; ++i)
        line.received[(line.head + line.count + i) % NETWORK_RECEIVE_BYTES] = bytes[i];
    for (std::size_t i = 0; i < taken && line.firstCount < 2; ++i)
        line.first[line.firstCount++] = bytes[i];
    line.count += taken;
    if (taken < *length) {
        // Full: the rest stays with gensio until the program reads.
        gensio_set_read_callback_enable(line.io, false);
        line.reading = false;
    }
    *length = taken;
}

Line& line_of(void* data) {
    return *static_cast<Line*>(data);
}

int on_event(gensio* io, void* data, int event, int err, unsigned char* buffer, gensiods* length,
             const char* const*) {
    Line& line = line_of(data);
    switch (event) {
        case GENSIO_EVENT_READ:
            if (err != 0) {
                line.gone = true;
                gensio_set_read_callback_enable(io, false);
                line.reading = false;
                return 0;
            }
            if (line.closing)
                return 0;  // taken and dropped: nothing will read it now
            take_received(line, buffer, length);
            return 0;
        case GENSIO_EVENT_WRITE_READY:
            line.room = true;
            gensio_set_write_callback_enable(io, false);
            return 0;
        case GENSIO_EVENT_SER_MODEMSTATE: {
            // gensio hands the state over as an int.
            int state = 0;
            std::memcpy(&state, buffer, sizeof state);
            note_modem_state(line, static_cast<unsigned>(state));
            return 0;
        }
        default:
            return GE_NOTSUP;
    }
}

void on_open_done(gensio*, int err, void* data) {
    Line& line = line_of(data);
    line.openDone = true;
    line.openError = err;
}

}  // namespace

void on_close_done(gensio*, void* data) {
    static_cast<Line*>(data)->closeDone = true;
}

// --- the other descriptors ----------------------------------------------

// The descriptors belong to the caller, who may close them after the wait,
// so they are in gensio's selector only during one, unless the caller says
// they outlive the line.

namespace {

OtherDescriptor& other_of(void* which) {
    return *static_cast<OtherDescriptor*>(which);
}

void on_other_readable(gensio_iod* iod, void* which) {
    OtherDescriptor& other = other_of(which);
    other.ready = true;
    // The handler is level-triggered: it stays off until the next wait.
    other.line->os->set_read_handler(iod, false);
}

void on_other_cleared(gensio_iod*, void* which) {
    other_of(which).cleared = true;
}

void release_other(Line& line, OtherDescriptor& other) {
    if (other.iod == nullptr)
        return;
    line.os->clear_fd_handlers(other.iod);
    service_while_not(
        line, [&] { return other.cleared; }, monotonic_now() + RELEASE_WAIT);
    // Else gensio still holds it: it goes with the os funcs at close.
    if (other.cleared)
        line.os->release_iod(other.iod);
    other = OtherDescriptor{};
}

}  // namespace

void release_others(Line& line) {
    for (OtherDescriptor& other : line.others) release_other(line, other);
}

namespace {

/// Has gensio's selector watch `fd` as other descriptor `index` for reading,
/// from now on: false when it cannot be watched (a regular file, a bad
/// descriptor).
bool watch_other(Line& line, std::size_t index, int fd) {
    OtherDescriptor& other = line.others[index];
    if (other.iod != nullptr && other.fd != fd)
        release_other(line, other);
    if (other.iod == nullptr) {
        gensio_iod* iod = nullptr;
        if (line.os->add_iod(line.os, GENSIO_IOD_DEV, fd, &iod) != 0)
            return false;
        if (line.os->set_fd_handlers(iod, &other, on_other_readable, nullptr, nullptr,
                                     on_other_cleared) != 0) {
            line.os->release_iod(iod);
            return false;
        }
        other =
            OtherDescriptor{.line = &line, .fd = fd, .iod = iod, .ready = false, .cleared = false};
    }
    other.ready = false;
    line.os->set_read_handler(other.iod, true);
    return true;
}

// --- opening -----------------------------------------------------------

/// The gensio stack below telnet for `address`; the parser let only
/// host-name and address characters into the host.
FixedText<HOST_AREA + 64> stack_for(const NetworkAddress& address) {
    FixedText<HOST_AREA + 64> stack;
    stack.append("tcp(nodelay),");
    stack.append(address.ipv6 ? "ipv6," : "");
    stack.append(address.host.view());
    char port[8];
    std::snprintf(port, sizeof port, ",%u", static_cast<unsigned>(address.port));
    stack.append(port);
    return stack;
}

/// "WHAT HOST:PORT", cut to the reason's area.
FixedText<NETWORK_REASON_AREA> naming(std::string_view what, const NetworkAddress& address) {
    FixedText<NETWORK_REASON_AREA> reason(what);
    reason.append(" ");
    reason.append(network_address_text(address).view());
    return reason;
}

NetworkOpen open_failure(NetworkOpenResult result, std::string_view what,
                         const NetworkAddress& address) {
    NetworkOpen open;
    open.result = result;
    open.reason = naming(what, address).view();
    return open;
}

bool is_name_error(int err) {
    return err == GE_UNKNOWN_NAME_ERROR || err == GE_NAME_ERROR || err == GE_NAME_SERVER_FAILURE ||
           err == GE_NAME_INVALID || err == GE_NAME_NET_NOT_UP;
}

NetworkOpen failure_for(int err, const NetworkAddress& address) {
    if (is_name_error(err))
        return open_failure(NetworkOpenResult::UNKNOWN_HOST, "unknown host in", address);
    if (err == GE_CONNREFUSE)
        return open_failure(NetworkOpenResult::REFUSED, "connection refused by", address);
    // gensio gives no code of its own for an unreachable network: that comes
    // as a plain OS error.
    if (err == GE_HOSTDOWN || err == GE_TIMEDOUT || err == GE_OSERR)
        return open_failure(NetworkOpenResult::UNREACHABLE, "cannot reach", address);
    FixedText<96> what("cannot connect (");
    what.append(gensio_err_to_str(err));
    what.append(") to");
    return open_failure(NetworkOpenResult::FAILED, what.view(), address);
}

/// Builds telnet with RFC 2217 over the telnet guard over TCP into line.io:
/// 0, or gensio's error.
int open_telnet_stack(Line& line, const NetworkAddress& address) {
    gensio* tcp = nullptr;
    int err = str_to_gensio(stack_for(address).c_str(), line.os, nullptr, nullptr, &tcp);
    if (err != 0)
        return err;
    gensio* guard = telnet_guarded(line.os, tcp);
    if (guard == nullptr) {
        gensio_free(tcp);
        return GE_NOMEM;
    }
    err = str_to_gensio_child(guard, "telnet(rfc2217)", line.os, on_event, &line, &line.io);
    if (err != 0)
        gensio_free(guard);
    return err;
}

// SIGPIPE is the process's: it is ignored while any line is open and given
// back by the last, under a lock that no send waits on.
struct PipeIgnore {
    int lines = 0;  ///< open lines that have it ignored
    struct sigaction saved {};
};
PipeIgnore pipeIgnore;
std::mutex pipeGuard;

void ignore_broken_pipes(Line& line) {
    std::lock_guard<std::mutex> guard(pipeGuard);
    if (pipeIgnore.lines++ == 0) {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        sigaction(SIGPIPE, &ignore, &pipeIgnore.saved);
    }
    line.pipeIgnored = true;
}

void heed_broken_pipes(Line& line) {
    if (!line.pipeIgnored)
        return;
    std::lock_guard<std::mutex> guard(pipeGuard);
    if (--pipeIgnore.lines == 0)
        sigaction(SIGPIPE, &pipeIgnore.saved, nullptr);
    line.pipeIgnored = false;
}

/// The port at the end of a gensio address text ("ipv4,127.0.0.1,4001").
int port_of(const char* text) {
    const char* comma = std::strrchr(text, ',');
    return comma == nullptr ? -1 : std::atoi(comma + 1);
}

int port_of(const sockaddr_storage& address) {
    if (address.ss_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
    if (address.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
    return -1;
}

/// The descriptor of the line's socket, which gensio 2.6 does not hand out:
/// the connected socket of this process whose local port is the one gensio
/// reports and whose peer port is the server's. -1 when there is none.
int find_line_socket(Line& line, std::uint16_t serverPort) {
    char local[128] = "0";
    gensiods length = sizeof local;
    if (gensio_control(line.io, GENSIO_CONTROL_DEPTH_FIRST, GENSIO_CONTROL_GET,
                       GENSIO_CONTROL_LADDR, local, &length) != 0)
        return -1;
    local[length < sizeof local ? length : sizeof local - 1] = '\0';
    int localPort = port_of(local);
    DIR* descriptors = opendir("/proc/self/fd");
    if (descriptors == nullptr)
        return -1;
    int found = -1;
    while (dirent* entry = readdir(descriptors)) {
        int fd = std::atoi(entry->d_name);
        if (fd <= 2 || fd == dirfd(descriptors))
            continue;
        sockaddr_storage mine{};
        sockaddr_storage peer{};
        socklen_t mineLength = sizeof mine;
        socklen_t peerLength = sizeof peer;
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&mine), &mineLength) == 0 &&
            getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLength) == 0 &&
            port_of(mine) == localPort && port_of(peer) == serverPort) {
            found = fd;
            break;
        }
    }
    closedir(descriptors);
    return found;
}

}  // namespace

void release_line(Line& line) {
    release_others(line);
    if (line.io != nullptr) {
        gensio_free(line.io);
        pump(line);
    }
    if (line.os != nullptr)
        gensio_os_funcs_free(line.os);
    heed_broken_pipes(line);
    line = Line{};
}

}  // namespace gensio_line

using namespace gensio_line;

NetworkOpen network_open(Line& line, const NetworkAddress& address, Nanos until) {
    if (line.io != nullptr)
        return open_failure(NetworkOpenResult::FAILED, "a network line is open already; not",
                            address);
    if (gensio_unix_funcs_alloc(nullptr, 0, &line.os) != 0) {
        line.os = nullptr;
        return open_failure(NetworkOpenResult::FAILED, "no memory to connect to", address);
    }
    gensio_os_funcs_set_vlog(line.os, quiet_log);
    ignore_broken_pipes(line);

    const Nanos asked = monotonic_now();
    int err = address.protocol == NetworkProtocol::RFC2217
                  ? open_telnet_stack(line, address)
                  : str_to_gensio(stack_for(address).c_str(), line.os, on_event, &line, &line.io);
    if (err == 0)
        err = gensio_open(line.io, on_open_done, &line);
    if (err != 0) {
        NetworkOpen failure = failure_for(err, address);
        release_line(line);
        return failure;
    }
    if (!service_while_not(
            line, [&] { return line.openDone; }, until)) {
        // An open that is still going is closed before it is freed.
        line.closing = true;
        if (gensio_close(line.io, on_close_done, &line) == 0)
            service_while_not(
                line, [&] { return line.closeDone; }, monotonic_now() + RELEASE_WAIT);
        release_line(line);
        return open_failure(NetworkOpenResult::NO_ANSWER, "no answer from", address);
    }
    if (line.openError != 0) {
        NetworkOpen failure = failure_for(line.openError, address);
        release_line(line);
        return failure;
    }

    line.openedAt = monotonic_now();
    line.connectTime = line.openedAt - asked;
    gensio_set_read_callback_enable(line.io, true);
    line.reading = true;
    line.socket = find_line_socket(line, address.port);
    NetworkOpen open;
    open.result = NetworkOpenResult::OPENED;
    if (address.protocol == NetworkProtocol::RFC2217)
        start_serial_control(line);
    open.serialControl = line.serial != nullptr;
    open.reason = naming("connected to", address).view();
    if (address.protocol == NetworkProtocol::RFC2217 && !open.serialControl)
        open.reason.append(", which does not take RFC 2217");
    return open;
}

bool network_line_open(Line& line) {
    return line.io != nullptr;
}

bool network_opens_with_telnet(Line& line) {
    if (line.io == nullptr || line.serial != nullptr)
        return false;
    auto look = std::clamp<Nanos>(line.connectTime * TELNET_LOOK_ROUND_TRIPS, TELNET_LOOK_LEAST,
                                  TELNET_LOOK_MOST);
    service_while_not(
        line, [&] { return line.firstCount >= 2 || line.gone; }, line.openedAt + look);
    return line.firstCount >= 2 && line.first[0] == TELNET_IAC && line.first[1] >= TELNET_SB &&
           line.first[1] <= TELNET_DONT;
}

std::int32_t network_write(Line& line, const std::uint8_t* bytes, std::int32_t n) {
    if (line.io == nullptr || line.gone || n < 0)
        return -1;
    // DTR and RTS wait for the first settings no longer than the first byte.
    line.settingsAsked = true;
    send_output_wishes(line);
    gensiods taken = 0;
    int err = gensio_write(line.io, &taken, bytes, static_cast<gensiods>(n), nullptr);
    if (err != 0) {
        line.gone = true;
        return -1;
    }
    if (taken < static_cast<gensiods>(n))
        line.room = false;
    return static_cast<std::int32_t>(taken);
}

std::int32_t network_read(Line& line, std::uint8_t* into, std::int32_t room) {
    if (line.io == nullptr)
        return -1;
    pump(line);
    std::size_t wanted = room > 0 ? static_cast<std::size_t>(room) : 0;
    std::size_t n = wanted < line.count ? wanted : line.count;
    for (std::size_t i = 0; i < n; ++i)
        into[i] = line.received[(line.head + i) % NETWORK_RECEIVE_BYTES];
    line.head = (line.head + n) % NETWORK_RECEIVE_BYTES;
    line.count -= n;
    if (n > 0 && !line.reading && !line.gone) {
        gensio_set_read_callback_enable(line.io, true);
        line.reading = true;
    }
    if (n == 0 && line.gone)
        return -1;
    return static_cast<std::int32_t>(n);
}

NetworkWake network_wait(Line& line, const NetworkWaitFor& what, Nanos until) {
    NetworkWake wake;
    if (line.io == nullptr)
        return wake;
    if (what.room && !line.room && !line.gone)
        gensio_set_write_callback_enable(line.io, true);
    const int fds[NETWORK_WAIT_OTHERS] = {what.otherFd, what.secondFd};
    bool watching[NETWORK_WAIT_OTHERS] = {};
    for (std::size_t i = 0; i < NETWORK_WAIT_OTHERS; ++i) {
        if (fds[i] >= 0)
            watching[i] = watch_other(line, i, fds[i]);
        else
            release_other(line, line.others[i]);
    }
    for (;;) {
        wake.input = what.input && line.count > 0;
        wake.room = what.room && line.room;
        wake.other = watching[0] && line.others[0].ready;
        wake.second = watching[1] && line.others[1].ready;
        wake.gone = line.gone;
        if (wake.input || wake.room || wake.other || wake.second || wake.gone)
            break;
        if (monotonic_now() >= until)
            break;
        if (!service_until(line, until)) {
            wake.interrupted = true;
            break;
        }
    }
    // Kept descriptors stay as they are: one that became readable turned its
    // handler off, and the next wait turns it on again.
    if (!what.keepWatching)
        release_others(line);
    return wake;
}

int network_socket(Line& line) {
    return line.io != nullptr ? line.socket : -1;
}

NetworkLine* make_network_line() {
    return new (std::nothrow) Line;
}

void free_network_line(NetworkLine* line) {
    delete line;
}

}  // namespace penspool
