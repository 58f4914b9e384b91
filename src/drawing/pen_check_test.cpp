#include "drawing/pen_check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace penspool {
namespace {

PenCheck check(const std::string& file, std::int16_t stallCount,
               const std::vector<std::int16_t>& before = {}) {
    PenStalls stalls;
    start_pen_stalls(stalls, stallCount, true);
    for (std::int16_t pen : before) plan_pen_selection(stalls, pen);
    return check_pens(reinterpret_cast<const std::uint8_t*>(file.data()), file.size(), stalls);
}

// PE data that selects a pen by its ":" flag (the value is the pen, times
// two, in one base-64 digit) and then draws a line.
std::string polyline_with_pen(std::int16_t pen) {
    return std::string("PE:") + static_cast<char>(191 + 2 * pen) + "<=\xbf\xbfG\xc2\xbf;";
}

TEST(PenCheck, FindsThePensAFileNeedsAndTheChangesTheyTake) {
    struct Case {
        const char* what;
        std::string file;
        std::int16_t stalls;
        std::vector<std::int16_t> before;  ///< pens the run selected before this file
        const char* needed;
        std::int32_t changes;
        std::int16_t stallOfLastPen;  ///< where the file leaves `lastPen`
        std::int16_t lastPen;
    };
    const std::vector<Case> cases = {
        {"a third pen on two stalls",
         "IN;SP1;PD100,0;SP2;PD0,100;SP3;PD0,0;SP0;",
         2,
         {},
         "pens 1, 2 and 3",
         1,
         1,
         3},
        {"every pen in its stall", "IN;SP1;PD100,0;SP2;PU;", 2, {}, "pens 1 and 2", 0, 2, 2},
        {"a pen twice is one change", "SP3;PD1,1;SP3;PD2,2;SP3;", 2, {}, "pen 3", 1, 1, 3},
        {"SP in label text selects nothing", "IN;SP1;LBSP3;\x03PD5,5;", 2, {}, "pen 1", 0, 1, 1},
        {"the stalls as an earlier file left them", "SP3;PD1,1;", 2, {1, 2, 3}, "pen 3", 0, 1, 3},
        {"PE's pen in its own stall", "IN;" + polyline_with_pen(2), 2, {}, "pen 2", 0, 2, 2},
        {"PE's pen renews its stall",
         "IN;SP1;SP2;" + polyline_with_pen(1) + "SP3;",
         2,
         {},
         "pens 1, 2 and 3",
         1,
         2,
         3},
        {"no stalls: nothing to check",
         "IN;SP7;" + polyline_with_pen(9),
         0,
         {},
         "pens 7 and 9",
         0,
         0,
         9},
        {"not HP-GL", "%!PS-Adobe-3.0\n/SP3 { } def\n", 2, {}, "no pen", 0, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PenCheck result = check(c.file, c.stalls, c.before);
        EXPECT_FALSE(result.refused) << result.reason.c_str();
        EXPECT_EQ(pens_needed_text(result), c.needed);
        EXPECT_EQ(result.changes, c.changes);
        if (c.stalls > 0) {
            EXPECT_EQ(stall_of_pen(result.stalls, c.lastPen), c.stallOfLastPen);
        }
    }
}

TEST(PenCheck, RefusesAPenThatOnlyARewriteCouldReach) {
    struct Case {
        const char* what;
        std::string file;
        std::vector<std::int16_t> before;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"PE's pen has no stall",
         "IN;SP1;" + polyline_with_pen(3),
         {},
         "pen 3 is selected by the \":\" flag of PE at offset 10, and no stall holds it (PENS=2); "
         "only an SP instruction can be changed for another stall"},
        {"PE's pen was put in another stall",
         "SP1;SP2;SP3;SP1;" + polyline_with_pen(1),
         {},
         "pen 1 is selected by the \":\" flag of PE at offset 19, but it stands in stall 2, not in "
         "stall 1 (PENS=2); only an SP instruction can be changed for another stall"},
        {"an earlier file took PE's pen from its stall",
         polyline_with_pen(1),
         {3},
         "pen 1 is selected by the \":\" flag of PE at offset 3, and no stall holds it (PENS=2); "
         "only an SP instruction can be changed for another stall"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PenCheck result = check(c.file + polyline_with_pen(4), 2, c.before);
        EXPECT_TRUE(result.refused);
        EXPECT_EQ(result.reason.view(), c.reason) << "the first refusal is the one told";
    }
}

TEST(PenCheck, TellsAFrontEndThatCannotAskWhatAChangeWouldNeed) {
    EXPECT_EQ(pen_change_text(check("SP1;SP2;SP3;SP4;", 2)),
              "the file needs pens 1, 2, 3 and 4, and the plotter holds 2 pens (PENS=2): 2 pen "
              "changes by hand");
    EXPECT_EQ(pen_change_text(check("SP2;", 1)),
              "the file needs pen 2, and the plotter holds 1 pen (PENS=1): 1 pen change by hand");
    EXPECT_EQ(pen_change_text(check("SP1;SP2;", 2)), "");
}

}  // namespace
}  // namespace penspool
