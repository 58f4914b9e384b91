// Byte exchange with the plotter: every byte sent or read back goes through
// here, with the pause and abort keys, lamp refreshes and retries.
#pragma once

#include <cstdint>

namespace penspool {

constexpr std::int16_t ABORT_REQUESTED = 42;
constexpr std::int16_t EXCHANGE_DONE = 0;
constexpr std::int16_t EXCHANGE_ABORTED = 1;
constexpr std::int16_t EXCHANGE_LINE_LOST = 2;  ///< the line to the plotter is gone

struct ExchangeState {
    std::int16_t aborted = 0;  ///< set by the first abort key, never cleared
};
ExchangeState& exchange_state();
/// Clears the aborted flag, as at program start (tests).
void reset_exchange();

/// Reads a waiting key: P pauses, Q/q/Ctrl-C abort. 0, or ABORT_REQUESTED.
std::int16_t poll_keyboard();
/// Sends one byte, retrying until the kit takes it: 0 sent, 1 aborted,
/// EXCHANGE_LINE_LOST.
std::int16_t send_byte(std::uint8_t byte);
/// Sends a run of `n` bytes as send_byte sends one, handing the kit as many
/// at a time as it takes, with the lamps and keyboard looked at before each
/// hand-over: 0 all sent, 1 aborted, EXCHANGE_LINE_LOST.
std::int16_t send_bytes(const std::uint8_t* bytes, std::int16_t n);
/// Waits for one byte from the plotter: 0 stored in `byte`, 1 aborted,
/// EXCHANGE_LINE_LOST.
std::int16_t receive_byte(std::uint8_t* byte);
/// Sends `n` bytes as the plot's bytes go: each after the pacing delay, or as
/// one run when there is none. 0 sent, 1 aborted, EXCHANGE_LINE_LOST.
std::int16_t send_paced(const std::uint8_t* bytes, std::int16_t n);
/// Sends one of the program's own commands ("OH;", "FR;", ...) as send_paced
/// does.
std::int16_t send_command(const char* command);
/// Reads and discards two bytes: 0 done, 1 aborted, EXCHANGE_LINE_LOST.
std::int16_t await_acknowledgement();
/// Spends the pacing delay of the active settings before a byte, from when
/// the bytes before it have left the line: 0 done, 1 aborted while they had
/// not, EXCHANGE_LINE_LOST.
std::int16_t pace_byte();

}  // namespace penspool
