// The network line's state on libgensio, and what its three parts share:
// the pump (network_line_pump_posix.cpp: opening, the callbacks, reads,
// writes and waits), the RFC 2217 requests (network_line_rfc2217_posix.cpp)
// and the drain at close (network_line_close_posix.cpp). Private to link/.
#pragma once

#include <gensio/gensio.h>
#include <gensio/gensio_os_funcs.h>
#include <gensio/sergensio.h>

#include <csignal>
#include <cstdint>

#include "link/network_line.h"

namespace penspool::gensio_line {

/// How long gensio is given to finish letting go of something.
constexpr Nanos RELEASE_WAIT = 200 * MILLISECOND;

/// The settings of one request, as its answer is matched.
enum Setting : unsigned { BAUD, DATA_SIZE, PARITY, STOP_BITS, SETTING_COUNT };

/// A wish for DTR or RTS: what the program asked and what went to the server.
struct OutputLine {
    bool wanted = false;
    bool asked = false;  ///< a wish has been made
    bool sent = false;   ///< `wanted` has gone to the server
};

struct Line;

/// A descriptor of the caller's that one wait watches for reading.
struct OtherDescriptor {
    Line* line = nullptr;  ///< the line whose selector watches it
    int fd = -1;
    gensio_iod* iod = nullptr;
    bool ready = false;
    bool cleared = false;
};

struct Line {
    gensio_os_funcs* os = nullptr;
    gensio* io = nullptr;
    int socket = -1;              ///< the connection's socket, which gensio keeps to itself
    sergensio* serial = nullptr;  ///< set when the server took RFC 2217
    bool openDone = false;
    int openError = 0;
    Nanos openedAt = 0;
    Nanos connectTime = 0;  ///< from asking to connect to connected
    bool closing = false;
    bool closeDone = false;
    bool gone = false;
    bool room = true;
    bool reading = false;  ///< gensio's read callback is on
    std::uint8_t received[NETWORK_RECEIVE_BYTES] = {};
    std::size_t head = 0;
    std::size_t count = 0;
    std::uint8_t first[2] = {};  ///< the first two bytes ever received
    std::size_t firstCount = 0;
    NetworkModemLines modem;

    // RFC 2217 requests.
    int waiting = 0;  ///< requests sent and not yet answered or timed out
    unsigned asked[SETTING_COUNT] = {};
    unsigned confirmed = 0;  ///< Setting bits answered with the value asked
    bool settingsAsked = false;
    OutputLine dtr;
    OutputLine rts;

    // The other descriptors of a wait.
    OtherDescriptor others[NETWORK_WAIT_OTHERS];
    /// What each setting's answer finds its line and its setting by.
    struct SettingAnswer {
        Line* line = nullptr;
        Setting setting = BAUD;
    } answers[SETTING_COUNT];

    bool pipeIgnored = false;  ///< this line counts among those that have SIGPIPE ignored
};
/// Runs gensio for one round, waiting until `until` at most: false when a
/// signal ended the wait.
bool service_until(Line& line, Nanos until);
/// Runs what gensio has ready now, without waiting.
void pump(Line& line);

/// Services `line` until `done` holds or `until` passes: whether it holds.
template <typename Condition>
bool service_while_not(Line& line, Condition done, Nanos until) {
    while (!done()) {
        if (monotonic_now() >= until)
            return false;
        service_until(line, until);
    }
    return true;
}

/// The gensio callback of a close (`data` its line): the close is done.
void on_close_done(gensio* io, void* data);
/// Takes the other descriptors out of gensio's selector.
void release_others(Line& line);
/// Frees what an open or a close leaves and puts the line back to closed.
void release_line(Line& line);

/// An answer to a request whose value is not looked at (`data` its line).
void on_plain_answer(sergensio* serial, int err, unsigned value, void* data);
/// Takes note of a modem-state report.
void note_modem_state(Line& line, unsigned state);
/// Sends the DTR and RTS wishes that have not gone to the server yet.
void send_output_wishes(Line& line);
/// On a line just opened to an RFC 2217 server, asks for the line speed and
/// the modem-state reports; sets the line's serial control when the server
/// took RFC 2217.
void start_serial_control(Line& line);

}  // namespace penspool::gensio_line
