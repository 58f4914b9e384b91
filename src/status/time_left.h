// The arithmetic behind the status screen's time-left row: how fast the
// bytes are going, measured over the last few seconds so that the figure
// follows a plotter that slows down or speeds up, and how long the rest
// will take at that rate.
#pragma once

#include <cstdint>

#include "support/fixed_text.h"

namespace penspool {

/// The rate is measured over this much of the recent past.
constexpr double RATE_WINDOW_SECONDS = 5.0;
/// No rate is given before the bytes have been watched this long.
constexpr double SHORTEST_RATE_SPAN = 0.5;

/// Progress figures taken at moments of time.
struct TransferClock {
    struct Sample {
        double at = 0;  ///< seconds on a monotonic clock
        std::int32_t done = 0;
    };
    static constexpr int SAMPLE_COUNT = 32;
    Sample samples[SAMPLE_COUNT];
    int count = 0;
    int newest = -1;
};

/// Records that `done` bytes were through at `at` seconds. The figures may
/// be estimates: one below the one before is taken as that one.
void note_progress(TransferClock& clock, double at, std::int32_t done);
/// Leaves `seconds` out of the clock, as time that was no part of the
/// transfer (a pause): every sample moves that much later.
void leave_out(TransferClock& clock, double seconds);
/// Bytes a second over the recent samples, or -1 while they span less than
/// SHORTEST_RATE_SPAN.
std::int32_t transfer_rate(const TransferClock& clock);
/// Whole seconds that `left` bytes take at `rate` bytes a second, rounded
/// up; -1 when the rate is 0 or not known.
std::int32_t seconds_left(std::int32_t left, std::int32_t rate);
/// Seconds that `bytes` take on a line of `baudRate` bits a second, ten bits
/// a character, with `delay` rounds of a microsecond before each; 0 at a
/// rate of 0.
double line_seconds(std::int32_t bytes, std::uint16_t baudRate, std::int16_t delay);
/// `seconds` as "m:ss", or "h:mm:ss" from an hour on.
FixedText<16> format_duration(std::int32_t seconds);

}  // namespace penspool
