#include "link/line_timing.h"

#include <gtest/gtest.h>

#include <vector>

namespace penspool {
namespace {

TEST(LineTimingTest, RateCodesGiveTheirBitsPerSecond) {
    struct Case {
        std::int16_t code;
        std::int32_t bitsPerSecond;
    };
    const std::vector<Case> cases = {
        {-1, 110},  {0, 110},   {2, 300},    {4, 1200},   {7, 9600},
        {8, 19200}, {9, 38400}, {10, 57600}, {11, 38400}, {30, 38400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(rate_bits_per_second(c.code), c.bitsPerSecond);
    }
}

TEST(LineTimingTest, TheKitsCodesGiveTheControlByteTheSettingsAndTheCharacterTime) {
    struct Case {
        std::int16_t rateCode, parity, dataBits, stopBits;
        std::uint8_t control;
        LineSettings settings;
        Nanos charTime;
    };
    const std::vector<Case> cases = {
        {7, 0, 1, 0, 0xE3, {9600, 0, 8, 1}, 1041666},
        {2, 2, 0, 1, 0x5E, {300, 2, 7, 2}, 36666666},
        {5, 1, 1, 1, 0xAF, {2400, 1, 8, 2}, 5 * MILLISECOND},
        {10, 0, 1, 0, 0x03, {57600, 0, 8, 1}, 173611},
        {8, 3, 0, 0, 0x02, {19200, 0, 7, 1}, 468750},  // an unknown parity is none
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.rateCode << " " << c.parity << " " << c.dataBits << " " << c.stopBits);
        EXPECT_EQ(line_control(c.rateCode, c.parity, c.dataBits, c.stopBits), c.control);
        LineSettings settings = line_settings(c.rateCode, c.parity, c.dataBits, c.stopBits);
        EXPECT_EQ(settings.bitsPerSecond, c.settings.bitsPerSecond);
        EXPECT_EQ(settings.parity, c.settings.parity);
        EXPECT_EQ(settings.dataBits, c.settings.dataBits);
        EXPECT_EQ(settings.stopBits, c.settings.stopBits);
        EXPECT_EQ(character_time(settings), c.charTime);
    }
}

TEST(LineTimingTest, TheWindowKeepsAnXoffsOvershootSmallAndFastLinesBusy) {
    struct Case {
        std::int32_t bitsPerSecond;
        int inFlightLimit;
        int refillMark;
    };
    const std::vector<Case> cases = {
        {300, 15, 1}, {2400, 15, 1}, {9600, 13, 1}, {19200, 16, 3}, {38400, 31, 7}, {57600, 47, 11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bitsPerSecond);
        Pace pace = pace_for(character_time(LineSettings{c.bitsPerSecond, 0, 8, 1}));
        EXPECT_EQ(pace.inFlightLimit, c.inFlightLimit);
        EXPECT_EQ(pace.refillMark, c.refillMark);
    }
    Pace none = pace_for(0);
    EXPECT_EQ(none.inFlightLimit, XOFF_BUDGET);
    EXPECT_EQ(none.refillMark, 1);
    // However fast the line, the window stays inside the plotter's room.
    EXPECT_EQ(pace_for(1000).inFlightLimit, MOST_IN_FLIGHT);
}

TEST(LineTimingTest, BytesLeaveTheLineOneCharacterTimeEachAfterThoseBefore) {
    LineModel model;
    retime(model, MILLISECOND);  // 16 in flight, refill at 2
    account_sent(model, 0, 5);
    struct Look {
        Nanos at;
        int inFlight;
    };
    for (const Look& look : std::vector<Look>{{0, 5},
                                              {MILLISECOND / 2, 5},
                                              {2500000, 3},
                                              {4 * MILLISECOND, 1},
                                              {5 * MILLISECOND, 0}}) {
        SCOPED_TRACE(look.at);
        EXPECT_EQ(modelled_in_flight(model, look.at), look.inFlight);
    }
    // Handed over while the line is busy: they queue behind the others.
    account_sent(model, 2 * MILLISECOND, 2);
    EXPECT_EQ(model.lineFreeAt, 7 * MILLISECOND);
    // Handed over to an idle line: they start at once.
    account_sent(model, 20 * MILLISECOND, 1);
    EXPECT_EQ(model.lineFreeAt, 21 * MILLISECOND);
    EXPECT_EQ(drained_to(model, 1), 20 * MILLISECOND);
    // A new rate keeps what is on the line.
    retime(model, 2 * MILLISECOND);
    EXPECT_EQ(modelled_in_flight(model, 20 * MILLISECOND), 1);
    EXPECT_EQ(model.pace.inFlightLimit, 14);
}

TEST(LineTimingTest, AFullWindowIsToppedUpAtItsRefillMarkWithinTheDeadline) {
    LineModel model;
    retime(model, MILLISECOND);
    const int full = model.pace.inFlightLimit;  // 16, refill at 2
    struct Case {
        const char* what;
        int handed;
        Nanos deadline;
        Nanos wake;
    };
    const std::vector<Case> cases = {
        {"not full: at once", full - 1, 100 * MILLISECOND, 0},
        {"full: at the refill mark", full, 100 * MILLISECOND, (full - 2) * MILLISECOND},
        {"mark past the deadline: room for one", full, 5 * MILLISECOND, MILLISECOND},
        {"never past the deadline", full + 4, 3 * MILLISECOND, 3 * MILLISECOND},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LineModel line = model;
        account_sent(line, 0, c.handed);
        EXPECT_EQ(refill_time(line, 0, c.deadline), c.wake);
    }
}

}  // namespace
}  // namespace penspool
