#include "drawing/pen_stalls.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace penspool {
namespace {

struct Step {
    std::int16_t pen;
    std::int16_t stall;       ///< expected
    bool change;              ///< expected
    const char* replacement;  ///< expected; "" for the file's own bytes
};

struct Sequence {
    const char* what;
    std::int16_t stalls;
    std::vector<Step> steps;
};

TEST(PenStalls, ChoosesTheStallWhosePenWasSelectedLeastRecently) {
    const std::vector<Sequence> sequences = {
        {"two stalls, a third pen",
         2,
         {{1, 1, false, ""}, {2, 2, false, ""}, {3, 1, true, "SP1;"}}},
        {"a stall never selected goes first", 2, {{2, 2, false, ""}, {3, 1, true, "SP1;"}}},
        {"a pen moved to another stall stays there; the pen it displaced comes back",
         2,
         {{1, 1, false, ""},
          {2, 2, false, ""},
          {3, 1, true, "SP1;"},
          {3, 1, false, "SP1;"},
          {1, 2, true, "SP2;"},
          {2, 1, true, "SP1;"},
          {1, 2, false, "SP2;"}}},
        {"selecting again renews a stall",
         2,
         {{1, 1, false, ""}, {2, 2, false, ""}, {1, 1, false, ""}, {3, 2, true, "SP2;"}}},
        {"SP0 puts the pen away and needs no stall",
         2,
         {{1, 1, false, ""}, {0, 0, false, ""}, {3, 2, true, "SP2;"}, {0, 0, false, ""}}},
        {"one stall: every other pen is a change",
         1,
         {{1, 1, false, ""}, {2, 1, true, "SP1;"}, {2, 1, false, "SP1;"}, {1, 1, true, ""}}},
        {"a carousel of six and eight pens",
         6,
         {{1, 1, false, ""},
          {2, 2, false, ""},
          {3, 3, false, ""},
          {7, 4, true, "SP4;"},
          {8, 5, true, "SP5;"},
          {4, 6, true, "SP6;"},
          {5, 1, true, "SP1;"}}},
        {"the highest pen the reader tells apart", 2, {{MOST_PEN, 1, true, "SP1;"}}},
        {"more stalls than pens: every pen has its own", 1000, {{MOST_PEN, MOST_PEN, false, ""}}},
        {"no stalls: every pen as the file says", 0, {{9, 9, false, ""}, {0, 0, false, ""}}},
    };
    for (const Sequence& s : sequences) {
        SCOPED_TRACE(s.what);
        PenStalls stalls;
        start_pen_stalls(stalls, s.stalls, true);
        for (std::size_t i = 0; i < s.steps.size(); ++i) {
            const Step& step = s.steps[i];
            SCOPED_TRACE("step " + std::to_string(i + 1) + ": pen " + std::to_string(step.pen));
            PenPlan plan = plan_pen_selection(stalls, step.pen);
            EXPECT_EQ(plan.pen, step.pen);
            EXPECT_EQ(plan.stall, step.stall);
            EXPECT_EQ(plan.changeNeeded, step.change);
            EXPECT_EQ(plan.putAway.view(), step.change ? "SP0;" : "");
            EXPECT_EQ(plan.rewrite, *step.replacement != '\0');
            EXPECT_EQ(plan.replacement.view(), step.replacement);
            if (step.pen > 0 && s.stalls > 0) {
                EXPECT_EQ(stall_of_pen(stalls, step.pen), step.stall);
            }
        }
    }
}

TEST(PenStalls, APlotterWithoutSp0LiftsThePenBeforeTheChange) {
    PenStalls stalls;
    start_pen_stalls(stalls, 2, false);
    EXPECT_EQ(plan_pen_selection(stalls, 5).putAway.view(), "PU;");
    EXPECT_EQ(stall_of_pen(stalls, 1), 0) << "pen 1 left its stall for pen 5";
    EXPECT_EQ(stall_of_pen(stalls, 2), 2);
    EXPECT_EQ(stall_of_pen(stalls, 0), 0);
}

// Fed a byte at a time, the reader marks the bytes a rewrite may replace
// ("^") and those that can go at once ("."); "!" is where it reports the SP.
TEST(PenStalls, TellsWhichBytesMayBelongToAPenSelection) {
    struct Case {
        const char* what;
        std::string file;
        const char* marks;
    };
    const std::vector<Case> cases = {
        {"an SP with its terminator", "PA0,0;SP3;PD;", "......^^^!..."},
        {"an SP ended by the next instruction", "IN;sp 12PU;", "...^^^^^!.."},
        {"another instruction with an S", "IN;SC0,1,0,1;", "...^........."},
        {"SP in label text", "IN;LBSP3;\x03SP1;", "..........^^^!"},
        {"SP in device control", "IN;\x1b.SP3;", "........."},
        {"not HP-GL", "%!PS SP3;", "........."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto reader = std::make_unique<HpglReader>();
        start_hpgl_reader(*reader);
        struct Told {
            bool selected = false;
        } told;
        DrawingObserver observer{nullptr,
                                 [](const DrawingEvent& event, void* context) {
                                     if (event.kind == DrawingEventKind::PEN_SELECTED)
                                         static_cast<Told*>(context)->selected = true;
                                 },
                                 &told};
        std::string marks;
        for (char b : c.file) {
            told.selected = false;
            auto byte = static_cast<std::uint8_t>(b);
            feed_hpgl_reader(*reader, &byte, 1, &observer);
            marks += told.selected ? '!' : may_be_pen_selection(*reader) ? '^' : '.';
        }
        EXPECT_EQ(marks, c.marks);
    }
}

}  // namespace
}  // namespace penspool
