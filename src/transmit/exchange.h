// Byte exchange with the plotter: every byte sent or read back goes through
// here, with the pause and abort keys, lamp refreshes and retries.
#pragma once

#include <cstdint>

#include "support/clock.h"
#include "transmit/room_pacing.h"

namespace penspool {

constexpr std::int16_t ABORT_REQUESTED = 42;
constexpr std::int16_t EXCHANGE_DONE = 0;
constexpr std::int16_t EXCHANGE_ABORTED = 1;
constexpr std::int16_t EXCHANGE_LINE_LOST = 2;  ///< the line to the plotter is gone
/// The plotter's answer to a device-control query cannot be read.
constexpr std::int16_t EXCHANGE_BAD_ANSWER = 3;

/// The device-control queries, each answered with a decimal number.
constexpr const char QUERY_FREE_ROOM[] = "\x1b.B";
constexpr const char QUERY_LAST_ERROR[] = "\x1b.E";
constexpr const char QUERY_STATUS[] = "\x1b.O";
/// How long the plotter may take over an answer before it is asked again.
constexpr int ANSWER_WAIT_MS = 2000;

struct ExchangeState {
    std::int16_t aborted = 0;  ///< set by the first abort key, never cleared
    RoomPacing pacing;         ///< with buffer query, the plotter's room
    Nanos questionAt = 0;      ///< when the pacing's question last went out
};
ExchangeState& exchange_state();
/// Clears the aborted flag, as at program start (tests).
void reset_exchange();

/// Reads a waiting key: P pauses, Q/q/Ctrl-C abort. 0, or ABORT_REQUESTED.
std::int16_t poll_keyboard();
/// Sends one byte, retrying until the kit takes it: 0 sent, 1 aborted,
/// EXCHANGE_LINE_LOST, or with buffer query EXCHANGE_BAD_ANSWER.
std::int16_t send_byte(std::uint8_t byte);
/// Sends a run of `n` bytes as send_byte sends one, handing the kit as many
/// at a time as it takes, with the lamps and keyboard looked at before each
/// hand-over: 0 all sent, 1 aborted, EXCHANGE_LINE_LOST, or with buffer
/// query EXCHANGE_BAD_ANSWER. With buffer query no more go out than the
/// plotter has room for (see room_pacing.h).
std::int16_t send_bytes(const std::uint8_t* bytes, std::int16_t n);
/// Waits for one byte from the plotter: 0 stored in `byte`, 1 aborted,
/// EXCHANGE_LINE_LOST, or EXCHANGE_BAD_ANSWER. A buffer query still out is
/// answered first, so its answer is not taken for the reply.
std::int16_t receive_byte(std::uint8_t* byte);
/// Starts pacing by the plotter's room for a new file when `on`, else ends
/// it; what an earlier file was told counts no more.
void start_room_pacing(bool on);
/// Asks the plotter `query` (QUERY_FREE_ROOM, ...), after throwing away
/// what it sent before (and reading the answer to a question still out),
/// and reads the number it answers into `answer`. An answer that does not
/// come within ANSWER_WAIT_MS is asked for again, the status screen saying
/// that the plotter does not answer, until it comes or the user aborts: 0,
/// 1 aborted, EXCHANGE_LINE_LOST, EXCHANGE_BAD_ANSWER.
std::int16_t ask_plotter(const char* query, std::int32_t* answer);
/// Waits `milliseconds` with the keyboard and the lamps looked at: 0, or 1
/// aborted.
std::int16_t wait_with_keys(int milliseconds);
/// Sends `n` bytes as the plot's bytes go: each after the pacing delay, or as
/// one run when there is none. 0 sent, 1 aborted, EXCHANGE_LINE_LOST, or
/// with buffer query EXCHANGE_BAD_ANSWER.
std::int16_t send_paced(const std::uint8_t* bytes, std::int16_t n);
/// Sends one of the program's own commands ("OH;", "FR;", ...) as send_paced
/// does.
std::int16_t send_command(const char* command);
/// Reads and discards two bytes: 0 done, 1 aborted, EXCHANGE_LINE_LOST,
/// EXCHANGE_BAD_ANSWER.
std::int16_t await_acknowledgement();
/// Spends the pacing delay of the active settings before a byte, from when
/// the bytes before it have left the line: 0 done, 1 aborted while they had
/// not, EXCHANGE_LINE_LOST.
std::int16_t pace_byte();

}  // namespace penspool
