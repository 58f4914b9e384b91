// The line's timing, by its rate alone: how long a character takes, how many
// bytes the kit lets be in flight at once, and which of the bytes handed
// over have left the line by a given moment. Pure arithmetic on time handed
// in (on the one clock, support/clock.h), shared by every port I/O.
//
// A byte counts as having left once the line, at its rate, could have
// carried it: each byte handed over is placed on the line after the ones
// before it (`lineFreeAt` is when the last one has left). The window keeps
// what may still be on its way after an XOFF small: at slow rates within
// XOFF_BUDGET bytes, counting what the port's own delivery may add unseen
// (DELIVERY_LATENCY); at fast rates IN_FLIGHT_TIME of line time, so that a
// wake-up that comes late on a busy machine still finds the line busy. A
// full window is topped up once it holds REFILL_AHEAD of line time.
#pragma once

#include <cstdint>

#include "support/clock.h"

namespace penspool {

constexpr int XOFF_BUDGET = 16;
constexpr Nanos DELIVERY_LATENCY = 3 * MILLISECOND;
constexpr Nanos IN_FLIGHT_TIME = 8 * MILLISECOND;
/// The plotter has 80 bytes of room after its XOFF; this many in flight,
/// with the delivery latency, stays inside it.
constexpr int MOST_IN_FLIGHT = 48;
constexpr Nanos REFILL_AHEAD = 2 * MILLISECOND;

/// Line settings as a port runs them.
struct LineSettings {
    std::int32_t bitsPerSecond = 9600;
    std::int16_t parity = 0;  ///< 0 none, 1 odd, 2 even
    std::int16_t dataBits = 8;
    std::int16_t stopBits = 1;
};

/// The bits per second of a rate code: 110 to 38400 for codes 0 to 9 (9 and
/// up but 10 run at 38400), 57600 for 10; below 0 the slowest.
std::int32_t rate_bits_per_second(std::int16_t rateCode);
/// The line-parameter byte in the PC BIOS layout: rate in bits 7-5 (0 for
/// codes 8 and up), parity in 4-3, stop bits in 2, word length in 1-0.
std::uint8_t line_control(std::int16_t rateCode, std::int16_t parity, std::int16_t dataBits,
                          std::int16_t stopBits);
/// The settings the kit's codes ask for: parity 0-2, data bits 0 = 7 and
/// 1 = 8, stop bits 0 = 1 and 1 = 2.
LineSettings line_settings(std::int16_t rateCode, std::int16_t parity, std::int16_t dataBits,
                           std::int16_t stopBits);
/// One character on the line: start bit, data, parity and stop bits.
Nanos character_time(const LineSettings& settings);

/// How full the kit keeps the line.
struct Pace {
    int inFlightLimit = XOFF_BUDGET;  ///< bytes that may be on their way at once
    int refillMark = 1;               ///< bytes left on the line when it is topped up
};
/// The window and refill mark for a character time: 13 and 1 at 9600, 16
/// and 3 at 19200, 47 and 11 at 57600; XOFF_BUDGET and 1 for none.
Pace pace_for(Nanos charTime);

/// The line as the rate models it.
struct LineModel {
    Nanos charTime = 0;    ///< one character on the line at its rate
    Nanos lineFreeAt = 0;  ///< when the bytes handed so far have all left
    Pace pace;
};
/// A model for `settings`, with nothing on the line.
LineModel line_model(const LineSettings& settings);
/// The same line at a new character time, the bytes on it kept.
void retime(LineModel& model, Nanos charTime);
/// Bytes that may still be on their way at `at`, by the rate.
int modelled_in_flight(const LineModel& model, Nanos at);
/// Places `count` bytes handed over at `at` on the line.
void account_sent(LineModel& model, Nanos at, int count);
/// When the line will have drained to `mark` bytes.
Nanos drained_to(const LineModel& model, int mark);
/// When a kit that finds the window full at `at` wakes to top it up: once
/// the line has drained to the refill mark, or, where that lies past
/// `deadline`, once it has room for one byte; never past `deadline`. `at`
/// itself when the window is not full.
Nanos refill_time(const LineModel& model, Nanos at, Nanos deadline);

}  // namespace penspool
