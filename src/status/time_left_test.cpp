#include "status/time_left.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace penspool {
namespace {

TEST(TimeLeftTest, TheRateFollowsTheLastFewSeconds) {
    TransferClock clock;
    EXPECT_EQ(transfer_rate(clock), -1);
    note_progress(clock, 100.0, 0);
    note_progress(clock, 100.25, 240);
    EXPECT_EQ(transfer_rate(clock), -1) << "too short a time to tell";
    note_progress(clock, 101.0, 960);
    EXPECT_EQ(transfer_rate(clock), 960);
    // A line at 960 bytes a second fills the buffer, then the plotter takes
    // 300: after a window's time only the plotter's rate is left.
    double at = 101.0;
    std::int32_t done = 960;
    for (int i = 0; i < 24; ++i) {
        at += 0.25;
        done += 75;
        note_progress(clock, at, done);
    }
    EXPECT_EQ(transfer_rate(clock), 300);
    // An estimate that dips below the figure before counts as no progress.
    note_progress(clock, at + 0.25, done - 50);
    EXPECT_EQ(clock.samples[clock.newest].done, done);
}

TEST(TimeLeftTest, TimeLeftIsRoundedUpAndWrittenInMinutesAndSeconds) {
    struct Case {
        std::int32_t left;
        std::int32_t rate;
        std::int32_t seconds;
        const char* shown;
    };
    const std::vector<Case> cases = {
        {0, 300, 0, "0:00"},
        {1, 300, 1, "0:01"},
        {32768, 300, 110, "1:50"},
        {9600, 960, 10, "0:10"},
        {3600 * 960, 960, 3600, "1:00:00"},
        {2147483647, 1, 2147483647, "596523:14:07"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.left) + " at " + std::to_string(c.rate));
        EXPECT_EQ(seconds_left(c.left, c.rate), c.seconds);
        EXPECT_EQ(format_duration(c.seconds).view(), c.shown);
    }
    EXPECT_EQ(seconds_left(100, 0), -1);
    EXPECT_EQ(seconds_left(100, -1), -1);
}

}  // namespace
}  // namespace penspool
