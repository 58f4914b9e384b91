#include "line_pacer.h"

#include <gtest/gtest.h>

namespace penspool::vplotter {
namespace {

constexpr Nanos BYTE_AT_9600 = 1041666;  // ten bits at 9600 bits per second

TEST(LinePacerTest, BusyLineDeliversOneByteEachByteTime) {
    LinePacer p = make_line_pacer(9600);
    ASSERT_EQ(p.byteTime, BYTE_AT_9600);
    const Nanos t0 = 5000000000;
    // An idle line delivers the first byte when it is seen.
    ASSERT_EQ(bytes_due(p, t0, 4096), 1);
    EXPECT_EQ(arrival_time(p, t0, 0), t0);
    note_read(p, t0, 1, 1);
    // The bytes queued behind it follow at the line rate, not at once.
    EXPECT_EQ(bytes_due(p, t0 + BYTE_AT_9600 - 1, 4096), 0);
    EXPECT_EQ(bytes_due(p, t0 + BYTE_AT_9600, 4096), 1);
    const Nanos later = t0 + 5 * BYTE_AT_9600 + 10;
    ASSERT_EQ(bytes_due(p, later, 4096), 5);
    EXPECT_EQ(bytes_due(p, later, 3), 3);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(arrival_time(p, later, i), t0 + (i + 1) * BYTE_AT_9600);
    note_read(p, later, 5, 5);
    EXPECT_EQ(p.nextSlot, t0 + 6 * BYTE_AT_9600);
}

TEST(LinePacerTest, ShortReadMeansTheLineWentIdle) {
    LinePacer p = make_line_pacer(9600);
    const Nanos t0 = 1000000;
    note_read(p, t0, 1, 1);
    note_read(p, t0 + 3 * BYTE_AT_9600, 3, 1);
    EXPECT_FALSE(p.busy);
    // After the pause the next byte arrives when seen, with no credit banked.
    const Nanos resumed = t0 + 100 * BYTE_AT_9600;
    EXPECT_EQ(bytes_due(p, resumed, 4096), 1);
    EXPECT_EQ(arrival_time(p, resumed, 0), resumed);
    // A byte seen before the line finished the one ahead still waits for it.
    LinePacer q = make_line_pacer(9600);
    note_read(q, t0, 2, 1);
    EXPECT_EQ(arrival_time(q, t0 + 10, 0), t0 + BYTE_AT_9600);
}

// A run loop that wakes late, now and then by a lot, while the sender keeps
// the line full: each byte's slot is the line's own, never pushed back to
// when it happened to be read, so late reads add no lag.
TEST(LinePacerTest, LateReadsOfABusyLineAddNoLag) {
    LinePacer p = make_line_pacer(9600);
    const Nanos seen = 2000000000;  // the line is first seen here, however late
    const Nanos wakeDelays[] = {500000, 700000, 20000000, 300000, 5000000, 1041666, 0, 9999999};
    Nanos now = seen;
    std::int64_t index = 0;
    for (int round = 0; round < 40; ++round) {
        std::int64_t due = bytes_due(p, now, 4096);
        for (std::int64_t i = 0; i < due; ++i) {
            Nanos slot = arrival_time(p, now, i);
            ASSERT_EQ(slot, seen + (index + i) * BYTE_AT_9600) << "byte " << index + i;
            ASSERT_LE(slot, now) << "a byte never arrives before it is read";
        }
        if (due > 0)
            note_read(p, now, due, due);
        index += due;
        now += wakeDelays[round % 8];
    }
    EXPECT_GT(index, 60);
    EXPECT_EQ(p.nextSlot, seen + index * BYTE_AT_9600);
}

TEST(LinePacerTest, UnpacedLineDeliversEverythingAtOnce) {
    LinePacer p = make_line_pacer(0);
    EXPECT_EQ(bytes_due(p, 7, 4096), 4096);
    EXPECT_EQ(arrival_time(p, 7, 100), 7);
    note_read(p, 7, 4096, 4096);
    EXPECT_EQ(bytes_due(p, 7, 4096), 4096);
}

}  // namespace
}  // namespace penspool::vplotter
