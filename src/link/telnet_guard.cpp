#include "link/telnet_guard.h"

namespace penspool {

namespace {

constexpr std::uint8_t IAC = 255;
constexpr std::uint8_t DONT = 254;
constexpr std::uint8_t WILL = 251;
constexpr std::uint8_t WONT = 252;
constexpr std::uint8_t SB = 250;
constexpr std::uint8_t SE = 240;

/// Whether a negotiation for `option` is let through, noting it if so.
bool lets_through(TelnetGuard& guard, std::uint8_t verb, std::uint8_t option) {
    int side = verb == WILL || verb == WONT ? 0 : 1;
    std::uint8_t& asked = guard.asked[side][option];
    std::uint8_t& changes = guard.changes[side][option];
    if (asked == verb || changes >= TELNET_GUARD_CHANGES)
        return false;
    asked = verb;
    ++changes;
    return true;
}

}  // namespace

std::size_t telnet_guard_take(TelnetGuard& guard, std::uint8_t byte, std::uint8_t out[3]) {
    using State = TelnetGuard::State;
    switch (guard.state) {
        case State::DATA:
            if (byte == IAC) {
                guard.state = State::COMMAND;
                return 0;
            }
            out[0] = byte;
            return 1;
        case State::COMMAND:
            if (byte >= WILL && byte <= DONT) {
                guard.verb = byte;
                guard.state = State::OPTION;
                return 0;
            }
            guard.state = byte == SB ? State::SUBNEGOTIATION : State::DATA;
            out[0] = IAC;
            out[1] = byte;
            return 2;
        case State::OPTION:
            guard.state = State::DATA;
            if (!lets_through(guard, guard.verb, byte))
                return 0;
            out[0] = IAC;
            out[1] = guard.verb;
            out[2] = byte;
            return 3;
        case State::SUBNEGOTIATION:
            if (byte == IAC)
                guard.state = State::SUBNEGOTIATION_IAC;
            out[0] = byte;
            return 1;
        case State::SUBNEGOTIATION_IAC:
            guard.state = byte == SE ? State::DATA : State::SUBNEGOTIATION;
            out[0] = byte;
            return 1;
    }
    return 0;
}

}  // namespace penspool
