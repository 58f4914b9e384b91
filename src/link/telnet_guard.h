// The guard on a telnet line's incoming stream: it lets everything through
// but a negotiation (WILL, WONT, DO, DONT) that asks for the state its option
// was last asked for, which would only be answered again. A server that
// repeats its requests without end then draws one answer for each option
// and side, not a flood of answers; an option that keeps changing its state
// is let through a few times only. Subnegotiations and other commands pass
// unchanged, and a command split over several reads is held until it is
// whole.
#pragma once

#include <cstddef>
#include <cstdint>

struct gensio;
struct gensio_os_funcs;

namespace penspool {

/// Times one option of one side may change its state before its further
/// negotiations are dropped.
constexpr std::uint8_t TELNET_GUARD_CHANGES = 4;

/// Where the guard stands in the stream, and what each option was asked.
struct TelnetGuard {
    enum class State : std::uint8_t { DATA, COMMAND, OPTION, SUBNEGOTIATION, SUBNEGOTIATION_IAC };
    State state = State::DATA;
    std::uint8_t verb = 0;  ///< the negotiation waiting for its option
    /// The verb last let through for each option, the server's own side
    /// (WILL, WONT) first and then ours (DO, DONT); 0 for none yet.
    std::uint8_t asked[2][256] = {};
    std::uint8_t changes[2][256] = {};
};

/// Takes the next byte of the stream: writes the bytes to let through now
/// into `out` (a command held until it is whole comes out at once) and
/// returns how many, 0 to 3.
std::size_t telnet_guard_take(TelnetGuard& guard, std::uint8_t byte, std::uint8_t out[3]);

/// A gensio over `child` that passes what comes from it through a guard of
/// its own and what goes to it unchanged, for gensio's telnet to sit on: it
/// owns `child`, or is nullptr when it cannot be made (then `child` is still
/// the caller's).
gensio* telnet_guarded(gensio_os_funcs* os, gensio* child);

}  // namespace penspool
