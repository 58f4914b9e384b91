#include "drawing/drawing_plan.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/settings.h"
#include "drawing/plot_time.h"
#include "drawing/plotter_models.h"
#include "testing/scoped_temp_dir.h"

namespace penspool {
namespace {

constexpr std::int16_t MODEL_7470A = 6;

std::string write_file(const ScopedTempDir& dir, const std::string& text) {
    std::string path = dir.file("drawing.plt");
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

// One reading gives what a reader, a timer and a pen check fed the same
// bytes on their own give, with the settings' figures and stalls.
TEST(DrawingPlan, OneReadingGivesTheSumsThePensAndTheTime) {
    ScopedTempDir dir("plan");
    const std::string text =
        "IN;SP1;PU0,0;PD4000,0,4000,3000;SP2;PU100,100;PD200,200;SP3;CI500;LBlabel\x03SP0;";
    std::string path = write_file(dir, text);
    PlotSettings settings;
    settings.model = MODEL_7470A;
    settings.penStalls = 2;
    settings.downSpeedTenths = 100;  // SPEED DOWN=10
    PenStalls stalls;
    start_run_pen_stalls(stalls, settings);
    auto plan = std::make_unique<DrawingPlan>();
    ASSERT_TRUE(plan_drawing(path.c_str(), settings, stalls, *plan));

    auto reader = std::make_unique<HpglReader>();
    start_hpgl_reader(*reader, reader_setup(settings));
    PlotTimer timer{motion_figures(settings)};
    DrawingObserver observer{time_move_observed, nullptr, &timer};
    feed_hpgl_reader(*reader, reinterpret_cast<const std::uint8_t*>(text.data()), text.size(),
                     &observer);
    finish_hpgl_reader(*reader, &observer);

    EXPECT_EQ(plan->summary.penLifts, reader->summary.penLifts);
    EXPECT_EQ(plan->summary.high.x, reader->summary.high.x);
    EXPECT_DOUBLE_EQ(plan->time.totalSeconds, timer.seconds);
    EXPECT_EQ(plan->time.totalBytes, static_cast<std::int64_t>(text.size()));
    EXPECT_EQ(pens_needed_text(plan->pens), "pens 1, 2 and 3");
    EXPECT_EQ(plan->pens.changes, 1);
    EXPECT_EQ(stall_of_pen(plan->pens.stalls, 3), 1);
    EXPECT_EQ(stall_of_pen(stalls, 3), 0) << "the run's own stalls are the send's to change";
}

TEST(DrawingPlan, ReadsTheSettingsModelAndStalls) {
    PlotSettings settings;
    settings.model = MODEL_7470A;
    settings.originDirective = 1;
    ReaderSetup setup = reader_setup(settings);
    EXPECT_EQ(setup.defaultP1.x, 250);
    EXPECT_EQ(setup.defaultP1.y, 279);
    EXPECT_EQ(setup.defaultP2.x, 10250);
    EXPECT_EQ(setup.defaultP2.y, 7479);
    EXPECT_TRUE(setup.actOnOriginDirective);

    PenStalls stalls;
    start_run_pen_stalls(stalls, settings);
    EXPECT_EQ(stalls.stallCount, 0) << "without PENS no stall is kept, whatever the model holds";
    settings.penStalls = 2;
    start_run_pen_stalls(stalls, settings);
    EXPECT_EQ(stalls.stallCount, 2);
    EXPECT_EQ(stalls.takesSp0, plotter_figures(MODEL_7470A).takesSp0);
}

TEST(DrawingPlan, AFileThatCannotBeOpenedHasNoPlan) {
    ScopedTempDir dir("plan");
    PlotSettings settings;
    PenStalls stalls;
    auto plan = std::make_unique<DrawingPlan>();
    EXPECT_FALSE(plan_drawing(dir.file("missing.plt").c_str(), settings, stalls, *plan));
    EXPECT_FALSE(plan_drawing(dir.path.c_str(), settings, stalls, *plan)) << "a directory";
}

}  // namespace
}  // namespace penspool
