#include "drawing/plotter_models.h"

#include <gtest/gtest.h>

#include <string>

#include "config/plotter_config.h"

namespace penspool {
namespace {

// The figures must make sense together: a paper's P1-P2 frame lies within
// its hard-clip limits, and the speeds and times are those of a machine.
TEST(PlotterModels, EveryHpglModelHasFiguresThatHoldTogether) {
    for (const KeywordEntry* entry = MODEL_KEYWORDS; entry->code != 0; ++entry) {
        SCOPED_TRACE(entry->name);
        bool hpgl = takes_origin_directive(entry->code);
        EXPECT_EQ(has_plotter_figures(entry->code), hpgl)
            << "the HP-GL models, and only they, have figures of their own";
        const PlotterFigures& f = plotter_figures(entry->code);
        if (!hpgl)
            continue;
        EXPECT_EQ(std::string(f.name), entry->name);
        EXPECT_GT(f.downSpeed, 0);
        EXPECT_GT(f.upSpeed, 0);
        EXPECT_GT(f.acceleration, 0);
        EXPECT_GE(f.liftSeconds, 0);
        EXPECT_GT(f.bufferBytes, 0);
        ASSERT_GT(f.paperCount, 0u);
        for (std::size_t i = 0; i < f.paperCount; ++i) {
            const PaperSize& p = f.papers[i];
            SCOPED_TRACE(p.name);
            EXPECT_LT(p.left, p.right);
            EXPECT_LT(p.bottom, p.top);
            EXPECT_GE(p.p1.x, p.left);
            EXPECT_GE(p.p1.y, p.bottom);
            EXPECT_LE(p.p2.x, p.right);
            EXPECT_LE(p.p2.y, p.top);
            EXPECT_LT(p.p1.x, p.p2.x);
            EXPECT_LT(p.p1.y, p.p2.y);
        }
    }
    EXPECT_EQ(plotter_figures(6).penStalls, 2) << "the 7470A holds two pens";
    EXPECT_FALSE(has_plotter_figures(0));
}

}  // namespace
}  // namespace penspool
