#include "support/clock.h"

#include <gtest/gtest.h>

#include <chrono>

#include "testing/manual_clock.h"

namespace penspool {
namespace {

Nanos steady_now() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The system's clock is the one std::chrono::steady_clock reads, and a sleep
// on it ends no earlier than its deadline; a deadline passed ends at once.
TEST(ClockTest, TheSystemClockSleepsUntilItsDeadline) {
    Nanos before = steady_now();
    Nanos now = monotonic_now();
    EXPECT_LE(before, now);
    EXPECT_LE(now, steady_now());

    Nanos deadline = monotonic_now() + 2 * MILLISECOND;
    EXPECT_TRUE(sleep_until(deadline));
    EXPECT_GE(monotonic_now(), deadline);
    EXPECT_TRUE(sleep_until(deadline - SECOND));
}

// Every reading and every sleep goes to the installed clock until the one
// before is put back.
TEST(ClockTest, AnInstalledClockIsTheOneReadUntilThePreviousComesBack) {
    Nanos systemBefore = monotonic_now();
    {
        ManualClock manual(5 * SECOND);
        EXPECT_EQ(monotonic_now(), 5 * SECOND);
        EXPECT_TRUE(sleep_until(7 * SECOND));
        EXPECT_EQ(monotonic_now(), 7 * SECOND);
        EXPECT_EQ(manual.previous.read, system_clock().read);
    }
    EXPECT_EQ(installedClock.read, system_clock().read);
    EXPECT_GE(monotonic_now(), systemBefore);
}

}  // namespace
}  // namespace penspool
