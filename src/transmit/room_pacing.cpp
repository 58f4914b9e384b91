#include "transmit/room_pacing.h"

namespace penspool {

namespace {

constexpr std::uint8_t ESCAPE = 0x1B;
constexpr std::int16_t MOST_DIGITS = 9;
/// Longest answer read, leading blanks included.
constexpr std::int16_t LONGEST_ANSWER = 32;
/// Longest parameter text followed: a plotter's instructions take a few
/// short numbers, so anything longer is taken to have ended.
constexpr std::int16_t MOST_PARAMETER_BYTES = 40;

// The instructions that take no parameters; any other letter (and "@") may.
bool takes_no_parameters(std::uint8_t byte) {
    switch (byte) {
        case '(':
        case ')':
        case 'A':
        case 'B':
        case 'E':
        case 'J':
        case 'K':
        case 'L':
        case 'O':
        case 'R':
        case 'Y':
        case 'Z':
            return true;
        default:
            return false;
    }
}

bool is_parameter_byte(std::uint8_t byte) {
    return (byte >= '0' && byte <= '9') || byte == ';';
}

// Takes one byte into the stream's position: true when it belongs to a
// device-control instruction. A byte that ends an unfinished instruction is
// read afresh, as the plotter reads it.
bool step_control(RoomPacing& p, std::uint8_t byte) {
    switch (p.stream) {
        case ControlPosition::BETWEEN:
            if (byte != ESCAPE)
                return false;
            p.stream = ControlPosition::ESCAPE;
            return true;
        case ControlPosition::ESCAPE:
            if (byte == '.') {
                p.stream = ControlPosition::LETTER;
                return true;
            }
            break;
        case ControlPosition::LETTER:
            if (takes_no_parameters(byte)) {
                p.stream = ControlPosition::BETWEEN;
                return true;
            }
            if (byte == '@' || (byte >= 'A' && byte <= 'Z')) {
                p.stream = ControlPosition::PARAMETERS;
                p.parameterBytes = 0;
                return true;
            }
            break;
        case ControlPosition::PARAMETERS:
            if (byte == ':') {
                p.stream = ControlPosition::BETWEEN;
                return true;
            }
            if (is_parameter_byte(byte)) {
                if (++p.parameterBytes > MOST_PARAMETER_BYTES)
                    p.stream = ControlPosition::BETWEEN;
                return true;
            }
            break;
    }
    p.stream = ControlPosition::BETWEEN;
    return step_control(p, byte);
}

// How many of the first bytes finish the instruction the stream is in.
std::int16_t control_bytes_ahead(RoomPacing copy, const std::uint8_t* bytes, std::int16_t n) {
    std::int16_t i = 0;
    while (i < n && copy.stream != ControlPosition::BETWEEN && step_control(copy, bytes[i])) ++i;
    return i;
}

}  // namespace

RoomPacing start_pacing(bool on, std::int32_t askAhead) {
    RoomPacing pacing;
    pacing.on = on;
    pacing.askAhead = askAhead;
    return pacing;
}

std::int32_t ask_ahead_bytes(std::uint16_t baudRate, std::int32_t largestRoom,
                             double answerSeconds) {
    auto bytes = static_cast<std::int32_t>(baudRate / 10.0 * (ASK_AHEAD_SECONDS + answerSeconds));
    if (largestRoom > 0 && bytes > largestRoom / 2)
        bytes = largestRoom / 2;
    return bytes < ROOM_RESERVE ? ROOM_RESERVE : bytes;
}

PaceStep next_pace_step(const RoomPacing& p, const std::uint8_t* bytes, std::int16_t n,
                        std::int16_t* allowed) {
    *allowed = n;
    if (!p.on)
        return PaceStep::SEND;
    // Inside one of the plot's instructions no question can go, and none is
    // needed: those bytes take no room. A byte that ends it as plot data
    // goes out on the reserve.
    if (p.stream != ControlPosition::BETWEEN) {
        std::int16_t ahead = control_bytes_ahead(p, bytes, n);
        *allowed = ahead > 0 ? ahead : 1;
        return PaceStep::SEND;
    }
    if (!p.asked && !p.full && p.allowance < p.askAhead)
        return PaceStep::ASK;
    if (p.allowance > 0) {
        *allowed = p.allowance < n ? static_cast<std::int16_t>(p.allowance) : n;
        return PaceStep::SEND;
    }
    if (p.asked)
        return PaceStep::READ_ANSWER;
    return p.full ? PaceStep::WAIT : PaceStep::ASK;
}

void note_asked(RoomPacing& p) {
    p.asked = true;
    p.handedSinceAsked = 0;
}

void note_handed(RoomPacing& p, const std::uint8_t* bytes, std::int16_t n) {
    if (!p.on)
        return;
    for (std::int16_t i = 0; i < n; ++i) step_control(p, bytes[i]);
    p.allowance -= n;
    if (p.asked)
        p.handedSinceAsked += n;
}

void note_answer(RoomPacing& p, std::int32_t room) {
    p.asked = false;
    p.allowance = room - ROOM_RESERVE - p.handedSinceAsked;
    p.handedSinceAsked = 0;
    p.full = p.allowance < LEAST_WORTH_SENDING;
    p.lastRoom = room;
    if (room > p.largestRoom)
        p.largestRoom = room;
}

void note_answer_waited(RoomPacing& p, double seconds) {
    if (seconds > p.answerSeconds)
        p.answerSeconds = seconds;
}

void note_waited(RoomPacing& p) {
    p.full = false;
}

const char* discard_sequence(const RoomPacing& p) {
    switch (p.stream) {
        case ControlPosition::ESCAPE:
            return ".K";
        case ControlPosition::LETTER:
            return "K";
        default:
            return "\x1b.K";
    }
}

AnswerStep read_answer_byte(AnswerReader& r, std::uint8_t byte) {
    if (++r.length > LONGEST_ANSWER)
        return AnswerStep::UNREADABLE;
    if (byte >= '0' && byte <= '9') {
        if (r.numberEnded || ++r.digits > MOST_DIGITS)
            return AnswerStep::UNREADABLE;
        r.value = r.value * 10 + (byte - '0');
        return AnswerStep::MORE;
    }
    bool lineEnd = byte == '\r' || byte == '\n';
    bool blank = byte == ' ' || byte == '\t';
    if (r.digits > 0 && blank)
        r.numberEnded = true;
    if (r.digits > 0 && !blank)
        return lineEnd ? AnswerStep::DONE : AnswerStep::UNREADABLE;
    return lineEnd || blank ? AnswerStep::MORE : AnswerStep::UNREADABLE;
}

}  // namespace penspool
