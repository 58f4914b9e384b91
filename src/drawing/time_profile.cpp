#include "drawing/time_profile.h"

#include <algorithm>

namespace penspool {

namespace {

// A point for every second of drawing at first.
constexpr double FIRST_SECOND_STEP = 1;

// Samples the table again at twice the step, as points would have been kept
// from the start: each gap then stays below two steps and the longest
// drawing that one byte completes.
void thin(TimeProfile& p) {
    p.secondStep *= 2;
    std::size_t kept = 1;
    for (std::size_t i = 1; i < p.count; ++i)
        if (p.points[i].seconds - p.points[kept - 1].seconds >= p.secondStep)
            p.points[kept++] = p.points[i];
    p.count = kept;
}

void make_room(TimeProfile& p) {
    while (p.count == p.capacity) thin(p);
}

void add_point(TimeProfile& p, ProfilePoint point) {
    ProfilePoint& last = p.points[p.count - 1];
    // Moves that end at the same byte (the chords of one arc) make one point.
    if (point.bytes <= last.bytes) {
        last.seconds = point.seconds;
        return;
    }
    if (point.seconds - last.seconds < p.secondStep)
        return;
    make_room(p);
    p.points[p.count++] = point;
}

}  // namespace

void start_time_profile(TimeProfile& profile, const MotionFigures& figures, std::size_t capacity) {
    profile = TimeProfile{};
    profile.timer.figures = figures;
    profile.capacity = std::clamp<std::size_t>(capacity, 2, PROFILE_POINTS);
    profile.secondStep = FIRST_SECOND_STEP;
    profile.count = 1;
}

void profile_move(TimeProfile& profile, const PenMove& move) {
    time_move(profile.timer, move);
    // A move is drawn once the byte that completed it has been handed over.
    add_point(profile, {move.offset + 1, profile.timer.seconds});
}

void profile_move_observed(const PenMove& move, void* context) {
    profile_move(*static_cast<TimeProfile*>(context), move);
}

void finish_time_profile(TimeProfile& profile, std::int64_t totalBytes) {
    // What the end of the file completes belongs to its last byte.
    while (profile.count > 1 && profile.points[profile.count - 1].bytes >= totalBytes)
        profile.count--;
    profile.totalBytes = totalBytes;
    profile.totalSeconds = profile.timer.seconds;
    // An empty file ends where it starts: its one point is the end.
    ProfilePoint& last = profile.points[profile.count - 1];
    if (last.bytes == totalBytes) {
        last.seconds = profile.totalSeconds;
    } else {
        make_room(profile);
        profile.points[profile.count++] = {totalBytes, profile.totalSeconds};
    }
    profile.finished = true;
}

double seconds_drawn(const TimeProfile& profile, std::int64_t bytes) {
    if (bytes <= 0 || profile.count == 0)
        return 0;
    if (bytes >= profile.totalBytes)
        return profile.totalSeconds;
    const ProfilePoint* begin = profile.points.data();
    const ProfilePoint* end = begin + profile.count;
    const ProfilePoint* after = std::upper_bound(
        begin, end, bytes, [](std::int64_t b, const ProfilePoint& p) { return b < p.bytes; });
    const ProfilePoint& a = after[-1];
    const ProfilePoint& b = *after;
    double share = static_cast<double>(bytes - a.bytes) / static_cast<double>(b.bytes - a.bytes);
    return a.seconds + share * (b.seconds - a.seconds);
}

double seconds_left(const TimeProfile& profile, std::int64_t bytes) {
    return profile.totalSeconds - seconds_drawn(profile, bytes);
}

double paced_seconds_left(double estimatedLeft, double estimatedDone, double elapsed) {
    if (!(estimatedDone > PACE_FIRST_SECONDS) || !(elapsed > 0))
        return estimatedLeft;
    double pace = std::clamp(elapsed / estimatedDone, 1 / PACE_LIMIT, PACE_LIMIT);
    double trust = std::min(
        1.0, (estimatedDone - PACE_FIRST_SECONDS) / (PACE_TRUSTED_SECONDS - PACE_FIRST_SECONDS));
    return estimatedLeft * (1 + trust * (pace - 1));
}

}  // namespace penspool
