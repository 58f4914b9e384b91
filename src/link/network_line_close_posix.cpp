// The drain at a network line's close.
//
// How it works: closing waits, until its deadline, for the server's system
// to acknowledge everything and, on an RFC 2217 line, for the server to
// answer a request sent after the last byte: ser2net's telnet side drops
// what it has not yet taken off the connection when the client goes. Then it
// half-closes and takes what the server still sends until the server closes
// too, since closing with unread input resets the connection, and a reset
// makes the server's system drop what the server had not yet read. Past the
// deadline it resets the connection itself, so that gensio's close does not
// wait for bytes that cannot go.
#include <gensio/gensio.h>
#include <gensio/sergensio.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdint>

#include "link/network_line.h"
#include "link/network_line_posix.h"

namespace penspool {

using namespace gensio_line;

namespace {

/// How often closing looks whether the server has acknowledged everything.
constexpr Nanos DRAIN_LOOK = 5 * MILLISECOND;

/// Bytes the socket holds that the server has not acknowledged; 0 when the
/// socket is not known.
int unacknowledged(Line& line) {
    int queued = 0;
    if (line.socket < 0 || ioctl(line.socket, SIOCOUTQ, &queued) != 0)
        return 0;
    return queued;
}

/// Waits until `until` for gensio and the socket to hand everything to the
/// server and for the server's system to acknowledge it: whether they did.
bool wait_until_acknowledged(Line& line, Nanos until) {
    if (!line.room && !line.gone)
        gensio_set_write_callback_enable(line.io, true);
    // No event tells that the last byte was acknowledged: the socket's queue
    // is looked at every DRAIN_LOOK.
    for (;;) {
        if (line.gone)
            return false;
        if (line.room && unacknowledged(line) == 0)
            return true;
        if (monotonic_now() >= until)
            return false;
        service_until(line, std::min(until, monotonic_now() + DRAIN_LOOK));
    }
}

/// Waits until `until` for the server to take everything off the
/// connection: whether it did. ser2net's telnet side drops what it has not
/// yet taken when the client closes, and it takes bytes no faster than its
/// port sends them. It answers a request only once it has taken everything
/// before it, so this asks for the line speed and waits for the answer.
///
/// gensio 2.6 hands a line speed to the oldest request still waiting, so a
/// request the server never answers (DTR and RTS on ser2net over a pty)
/// would take it, and the question's own record would wait for gensio's
/// time-out (5 s); a record freed at close without its answer leaks what
/// gensio keeps for the callback. So one more question, without a
/// callback, follows for each request still waiting: once every request
/// with a callback has its answer, the question's answer has come (the
/// server answers in order), and the records left over have nothing to leak.
bool wait_until_taken(Line& line, Nanos until) {
    if (monotonic_now() >= until || line.gone)
        return false;
    if (line.serial != nullptr) {
        const int before = line.waiting;
        if (sergensio_baud(line.serial, 0, on_plain_answer, &line) != 0)
            return false;
        ++line.waiting;
        for (int spare = 0; spare < before; ++spare)
            sergensio_baud(line.serial, 0, nullptr, nullptr);
    }
    return service_while_not(
               line, [&] { return line.gone || line.waiting == 0; }, until) &&
           !line.gone;
}

/// Tells the server nothing more comes (half-close), and takes whatever it
/// still sends until it closes too. Closing a socket with unread input resets
/// the connection, and a reset makes the server's system drop what the
/// server has not yet read of the line's last bytes.
void finish_sending(Line& line) {
    if (line.socket < 0)
        return;
    if (!line.reading)
        gensio_set_read_callback_enable(line.io, true);
    line.reading = true;
    shutdown(line.socket, SHUT_WR);
}

/// Resets the connection, so that nothing more goes out and gensio's close
/// does not wait for it.
void drop_connection(Line& line) {
    if (line.socket < 0)
        return;
    linger reset{.l_onoff = 1, .l_linger = 0};
    setsockopt(line.socket, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    shutdown(line.socket, SHUT_RDWR);
}

}  // namespace

std::int32_t network_unacknowledged(Line& line) {
    if (line.io == nullptr)
        return -1;
    return unacknowledged(line);
}

std::int32_t network_unsent(Line& line) {
    int unsent = 0;
    if (line.io == nullptr)
        return -1;
    if (line.socket < 0 || ioctl(line.socket, SIOCOUTQNSD, &unsent) != 0)
        return 0;
    return unsent;
}

bool network_close(Line& line, Nanos until) {
    if (line.io == nullptr)
        return true;
    release_others(line);
    bool delivered = wait_until_acknowledged(line, until) && wait_until_taken(line, until);
    line.closing = true;
    if (delivered) {
        finish_sending(line);
        service_while_not(
            line, [&] { return line.gone; }, until);
        pump(line);  // the last of the server's input, so that closing does not reset
    } else {
        drop_connection(line);
    }
    if (gensio_close(line.io, on_close_done, &line) == 0)
        service_while_not(
            line, [&] { return line.closeDone; }, monotonic_now() + RELEASE_WAIT);
    release_line(line);
    return delivered;
}

}  // namespace penspool
