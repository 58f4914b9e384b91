// Byte exchange with the plotter: every byte sent or read back goes through
// here, with the pause and abort keys, lamp refreshes and retries.
#pragma once

#include <cstdint>

#include "support/clock.h"
#include "transmit/room_pacing.h"
#include "transmit/send_result.h"

namespace penspool {

struct SendSession;

constexpr std::int16_t ABORT_REQUESTED = 42;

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

/// Reads a waiting key: P pauses, Q/q/Ctrl-C abort. 0, or ABORT_REQUESTED.
std::int16_t poll_keyboard(SendSession& session);
/// Sends one byte, retrying until the kit takes it: DONE, ABORTED,
/// LINE_LOST, or with buffer query BAD_ANSWER.
SendResult send_byte(SendSession& session, std::uint8_t byte);
/// Sends a run of `n` bytes as send_byte sends one, handing the kit as many
/// at a time as it takes, with the lamps and keyboard looked at before each
/// hand-over: DONE all sent, ABORTED, LINE_LOST, or with buffer query
/// BAD_ANSWER. With buffer query no more go out than the plotter has room
/// for (see room_pacing.h).
SendResult send_bytes(SendSession& session, const std::uint8_t* bytes, std::int16_t n);
/// Waits for one byte from the plotter: DONE with it stored in `byte`,
/// ABORTED, LINE_LOST, or BAD_ANSWER. A buffer query still out is answered
/// first, so its answer is not taken for the reply.
SendResult receive_byte(SendSession& session, std::uint8_t* byte);
/// Starts pacing by the plotter's room for a new file when `on`, else ends
/// it; what an earlier file was told counts no more.
void start_room_pacing(SendSession& session, bool on);
/// Asks the plotter `query` (QUERY_FREE_ROOM, ...), after throwing away
/// what it sent before (and reading the answer to a question still out),
/// and reads the number it answers into `answer`. An answer that does not
/// come within ANSWER_WAIT_MS is asked for again, the status screen saying
/// that the plotter does not answer, until it comes or the user aborts:
/// DONE, ABORTED, LINE_LOST, BAD_ANSWER.
SendResult ask_plotter(SendSession& session, const char* query, std::int32_t* answer);
/// As ask_plotter, but without asking again: UNANSWERED when no answer came
/// within ANSWER_WAIT_MS, or the question could not go out within it (a
/// line held off), whatever keys come meanwhile.
SendResult ask_plotter_once(SendSession& session, const char* query, std::int32_t* answer);
/// Waits `milliseconds` with the keyboard and the lamps looked at: DONE, or
/// ABORTED.
SendResult wait_with_keys(SendSession& session, int milliseconds);
/// Sends `n` bytes as the plot's bytes go: each after the pacing delay, or as
/// one run when there is none. DONE, ABORTED, LINE_LOST, or with buffer
/// query BAD_ANSWER.
SendResult send_paced(SendSession& session, const std::uint8_t* bytes, std::int16_t n);
/// Sends one of the program's own commands ("OH;", "FR;", ...) as send_paced
/// does.
SendResult send_command(SendSession& session, const char* command);
/// Reads and discards two bytes: DONE, ABORTED, LINE_LOST, BAD_ANSWER.
SendResult await_acknowledgement(SendSession& session);
/// Spends the pacing delay of the active settings before a byte, from when
/// the bytes before it have left the line: DONE, ABORTED while they had
/// not, LINE_LOST.
SendResult pace_byte(SendSession& session);

}  // namespace penspool
