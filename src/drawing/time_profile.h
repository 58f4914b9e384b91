// The time a drawing takes, byte by byte, for the time-left row: one read of
// the file before it is sent records how many seconds of drawing each part
// of the file holds, as a short rising table of (bytes handed over, seconds
// of drawing they hold). The time left from any point of the send is read off
// the table, between two of its points by straight interpolation.
//
// A point is kept each time the drawing adds a step of seconds; when the
// table is full, the step doubles and the table is sampled again, so a file
// of any size fits the same table. Between two points the time is off by
// less than two steps and the longest drawing that one byte completes (a
// pen change, a long line), whatever the bytes in between hold.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "drawing/plot_time.h"

namespace penspool {

/// Points a profile holds at most.
constexpr std::size_t PROFILE_POINTS = 512;

/// The drawing that the first `bytes` of the file hold.
struct ProfilePoint {
    std::int64_t bytes = 0;
    double seconds = 0;
};

/// The profile of one file; a plain record, about 8 KB.
struct TimeProfile {
    PlotTimer timer;
    std::array<ProfilePoint, PROFILE_POINTS> points{};
    std::size_t count = 0;     ///< points in use, the first (0, 0)
    std::size_t capacity = 0;  ///< points it may use, 2 to PROFILE_POINTS
    double secondStep = 0;     ///< seconds of drawing between points, at least
    std::int64_t totalBytes = 0;
    double totalSeconds = 0;
    bool finished = false;
};

/// Prepares `profile` for a file drawn with `figures`; `capacity` (cut to 2
/// to PROFILE_POINTS) is for tests of a small table.
void start_time_profile(TimeProfile& profile, const MotionFigures& figures,
                        std::size_t capacity = PROFILE_POINTS);
/// Adds the time of one move of the reader.
void profile_move(TimeProfile& profile, const PenMove& move);
/// A DrawingObserver `moved` routine: `context` is a TimeProfile.
void profile_move_observed(const PenMove& move, void* context);
/// Ends the file of `totalBytes` bytes, once the reader has finished it.
void finish_time_profile(TimeProfile& profile, std::int64_t totalBytes);

/// Seconds of drawing that the first `bytes` of the file hold (0 at 0, the
/// whole time at the end, interpolated between points).
double seconds_drawn(const TimeProfile& profile, std::int64_t bytes);
/// Seconds of drawing after the first `bytes` of the file. The bytes the
/// plotter has drawn are those handed over, less what it still holds: with
/// the buffer query, what it reports; with the other handshakes, its buffer.
double seconds_left(const TimeProfile& profile, std::int64_t bytes);

/// The time left, `estimatedLeft`, corrected by the pace so far: drawing
/// estimated at `estimatedDone` seconds took `elapsed` seconds (the time the
/// plotter was drawing, without pauses and prompts). The measured pace is
/// not trusted for the first seconds of drawing and fully only after a
/// while, and a pace past a factor of PACE_LIMIT either way counts as that.
double paced_seconds_left(double estimatedLeft, double estimatedDone, double elapsed);

/// Drawing (estimated seconds) before the pace counts at all.
constexpr double PACE_FIRST_SECONDS = 5;
/// Drawing from which the pace counts in full; in between it counts in part.
constexpr double PACE_TRUSTED_SECONDS = 60;
/// The farthest the pace moves the estimate, as a factor.
constexpr double PACE_LIMIT = 5;

}  // namespace penspool
