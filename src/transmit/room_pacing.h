// Pacing by the plotter's own count of free room (the buffer query), as
// plain arithmetic over a record: the byte exchange does the asking and the
// sending, this decides what comes next.
//
// How it works: the plotter is asked ESC ".B" before its room could run out,
// and no more bytes go out than its answer allows, less ROOM_RESERVE. The
// question goes out while bytes still flow, ASK_AHEAD_SECONDS of line time
// before the allowance is used up and earlier by the longest an answer has
// been seen to take, so the answer is there when it is needed and the line
// stays full, also where answers come a round trip late (a plotter behind a
// serial server); the bytes handed over after the question are counted
// against its answer. When an answer leaves almost no room, the
// plotter is full: the next question waits a moment, so that a slow plotter
// is not asked over and over while it draws.
//
// A question never goes inside one of the plot's own device-control
// instructions (ESC "." and a letter, some with parameters up to ":"), which
// it would break. Those instructions never enter the plotter's buffer, so
// the rest of one may go out without room.
//
// The answers are decimal numbers ended by a carriage return (or a line
// feed). Blanks and line ends before the number, and blanks after it, are
// passed over; anything else, or a number of more than nine digits, cannot
// be read.
#pragma once

#include <cstdint>

namespace penspool {

/// Bytes of room the pacing never uses: for a plot's own query answered
/// just before ours, and for plotters that count their room loosely.
constexpr std::int32_t ROOM_RESERVE = 16;
/// An answer that leaves less than this is a full plotter: wait, then ask.
constexpr std::int32_t LEAST_WORTH_SENDING = 32;
/// How much line time before the allowance runs out the next question goes.
constexpr double ASK_AHEAD_SECONDS = 0.25;

/// Where the plot's byte stream stands among device-control instructions.
enum class ControlPosition : std::uint8_t { BETWEEN, ESCAPE, LETTER, PARAMETERS };

struct RoomPacing {
    bool on = false;             ///< the active settings chose buffer query
    std::int32_t allowance = 0;  ///< bytes that may still go out before an answer is read
    bool asked = false;          ///< a question is out, its answer not yet read
    std::int32_t handedSinceAsked = 0;
    bool full = false;  ///< the last answer found the plotter full
    std::int32_t askAhead = ROOM_RESERVE;
    std::int32_t largestRoom = 0;  ///< the most room any answer gave: the buffer's size
    std::int32_t lastRoom = -1;    ///< the last answer, -1 none yet
    /// The longest time from a question to its answer, of the answers that
    /// were waited for (an answer that was there already says no more than
    /// that it took less).
    double answerSeconds = 0;
    ControlPosition stream = ControlPosition::BETWEEN;
    std::int16_t parameterBytes = 0;
};

/// What the exchange does next before it hands bytes over.
enum class PaceStep { SEND, ASK, READ_ANSWER, WAIT };

/// Pacing for a new file: on or off, asking `askAhead` bytes ahead.
RoomPacing start_pacing(bool on, std::int32_t askAhead);
/// How many bytes ahead to ask at `baudRate` (ten bits a byte): the line time
/// of ASK_AHEAD_SECONDS and `answerSeconds`, no more than half of
/// `largestRoom` once that is known, at least ROOM_RESERVE.
std::int32_t ask_ahead_bytes(std::uint16_t baudRate, std::int32_t largestRoom,
                             double answerSeconds = 0);
/// The next step for a run of `n` bytes; with SEND, how many may go in `allowed`.
PaceStep next_pace_step(const RoomPacing& pacing, const std::uint8_t* bytes, std::int16_t n,
                        std::int16_t* allowed);
/// The question has gone out.
void note_asked(RoomPacing& pacing);
/// `n` bytes of the plot were handed over.
void note_handed(RoomPacing& pacing, const std::uint8_t* bytes, std::int16_t n);
/// The plotter answered with `room` free bytes.
void note_answer(RoomPacing& pacing, std::int32_t room);
/// An answer that had to be waited for came `seconds` after its question.
void note_answer_waited(RoomPacing& pacing, double seconds);
/// The wait at a full plotter is over.
void note_waited(RoomPacing& pacing);
/// The bytes that make the plotter throw its buffer away (ESC ".K") from
/// where the stream stands: the rest of ESC ".K" after an ESC or ESC "."
/// of the plot's, which then becomes it; in the middle of parameters the
/// ESC breaks the plot's instruction, which is then not carried out.
const char* discard_sequence(const RoomPacing& pacing);

enum class AnswerStep { MORE, DONE, UNREADABLE };

/// Reads one answer a byte at a time.
struct AnswerReader {
    std::int32_t value = 0;
    std::int16_t digits = 0;
    std::int16_t length = 0;
    bool numberEnded = false;  ///< a blank came after the digits
};
/// Takes the next byte of an answer: MORE, DONE (the number in `value`) or
/// UNREADABLE.
AnswerStep read_answer_byte(AnswerReader& reader, std::uint8_t byte);

}  // namespace penspool
