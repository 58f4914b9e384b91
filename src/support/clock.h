// The one monotonic clock. Every layer that times something reads it here,
// in nanoseconds, and sleeps on it here.
//
// A clock is a small value: a function that reads it and one that sleeps
// until a time on it, over a context of its own. The system's clock
// (CLOCK_MONOTONIC) is installed from the start; a test installs one that
// moves only when the test moves it, and puts the previous one back after.
#pragma once

#include <cstdint>

namespace penspool {

/// Nanoseconds on a monotonic clock, or a span of them.
using Nanos = std::int64_t;
constexpr Nanos MICROSECOND = 1000;
constexpr Nanos MILLISECOND = 1000 * MICROSECOND;
constexpr Nanos SECOND = 1000 * MILLISECOND;

/// A monotonic clock.
struct Clock {
    /// The time now.
    Nanos (*read)(void* context);
    /// Sleeps until `until`: true once it has passed, false when a signal
    /// ended the sleep first.
    bool (*sleepUntil)(void* context, Nanos until);
    void* context;
};

/// The system's monotonic clock.
Clock system_clock();

/// The clock that monotonic_now and sleep_until use; read it only through
/// them.
extern Clock installedClock;

/// Makes `clock` the one every layer reads; returns the one before. Its
/// context must outlive its installation (tests).
Clock install_clock(Clock clock);

/// The installed clock's time now.
inline Nanos monotonic_now() {
    return installedClock.read(installedClock.context);
}
/// Sleeps on the installed clock until `until`: true once it has passed
/// (at once when it has already), false when a signal ended the sleep.
inline bool sleep_until(Nanos until) {
    return installedClock.sleepUntil(installedClock.context, until);
}

/// `span` in seconds.
constexpr double seconds_of(Nanos span) {
    return static_cast<double>(span) / static_cast<double>(SECOND);
}

}  // namespace penspool
