// The plan a send makes of a drawing before it starts: the pen check over
// the plotter's stalls and the time profile for the time left. The first
// byte gives the stalls (0 to 8), the second the profile's points (2 to
// 65), the rest is the plot file. Whatever the file, every pen the check
// plans stands in a stall of the plotter and in one stall only, a refusal
// says why, and the profile rises from 0 at the first byte to the whole
// time at the last without outgrowing its table.
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "drawing/pen_check.h"
#include "drawing/time_profile.h"
#include "harness.h"

using namespace penspool;

namespace {

struct Plan {
    HpglReader reader;
    PenCheck check;
    TimeProfile profile;
};

Plan plan;

void check_stalls(const PenStalls& stalls) {
    for (std::int16_t stall = 1; stall <= stalls.stallCount; ++stall) {
        std::int16_t pen = stalls.penInStall[stall];
        fuzz_check(pen > 0, "every stall holds a pen");
        fuzz_check(stall_of_pen(stalls, pen) == stall, "a pen stands in one stall only");
    }
}

void check_profile(const TimeProfile& p) {
    fuzz_check(p.finished && p.count >= 1 && p.count <= p.capacity, "the table keeps its size");
    for (std::size_t i = 1; i < p.count; ++i) {
        fuzz_check(p.points[i].bytes > p.points[i - 1].bytes, "the points run forwards");
        fuzz_check(p.points[i].seconds >= p.points[i - 1].seconds, "the time only grows");
    }
    fuzz_check(seconds_drawn(p, 0) == 0, "nothing is drawn before the first byte");
    fuzz_check(seconds_left(p, p.totalBytes) == 0, "nothing is left after the last byte");
    double previous = 0;
    for (std::int64_t at = 0; at <= p.totalBytes; at += 1 + p.totalBytes / 64) {
        double drawn = seconds_drawn(p, at);
        fuzz_check(std::isfinite(drawn) && drawn >= previous && drawn <= p.totalSeconds,
                   "the time drawn rises within the whole time");
        previous = drawn;
    }
}

void read(const std::uint8_t* data, std::size_t size) {
    if (size < 2)
        return;
    PenStalls stalls;
    start_pen_stalls(stalls, static_cast<std::int16_t>((data[0] & 0x7f) % 9),
                     (data[0] & 0x80) != 0);
    start_pen_check(plan.check, stalls);
    start_time_profile(plan.profile, MotionFigures{}, 2 + data[1] % 64);
    // The send reads a file once for both: each routine takes its own record.
    struct Both {
        PenCheck* check;
        TimeProfile* profile;
    } both{&plan.check, &plan.profile};
    DrawingObserver observer{[](const PenMove& move, void* context) {
                                 profile_move(*static_cast<Both*>(context)->profile, move);
                             },
                             [](const DrawingEvent& event, void* context) {
                                 check_pen_event(*static_cast<Both*>(context)->check, event);
                             },
                             &both};
    start_hpgl_reader(plan.reader);
    feed_hpgl_reader(plan.reader, data + 2, size - 2, &observer);
    finish_hpgl_reader(plan.reader, &observer);
    finish_time_profile(plan.profile, static_cast<std::int64_t>(size - 2));

    check_stalls(plan.check.stalls);
    fuzz_check(plan.check.refused == !plan.check.reason.empty(), "a refusal says why");
    if (stalls.stallCount == 0)
        fuzz_check(plan.check.changes == 0 && !plan.check.refused,
                   "without stalls nothing is changed or refused");
    check_profile(plan.profile);
}

}  // namespace

PENSPOOL_FUZZ_TARGET(read, no_setup)
