#include "drawing/plot_time.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/settings.h"
#include "drawing/plotter_models.h"

namespace penspool {
namespace {

TEST(PlotTime, TimesAMoveFromRestToRest) {
    struct Case {
        const char* what;
        double length, speed, acceleration, seconds;
    };
    const std::vector<Case> cases = {
        // 10 cm at 10 cm/s, 100 cm/s²: 0.5 cm (0.1 s) to speed up, as much
        // to stop, 9 cm cruising.
        {"trapezoid", 10, 10, 100, 0.1 + 0.9 + 0.1},
        {"just reaches its speed", 1, 10, 100, 0.2},
        // Too short to reach the speed: half the length speeding up.
        {"triangle", 0.25, 10, 100, 2 * std::sqrt(0.25 / 100)},
        {"no acceleration given", 10, 10, 0, 1},
        {"no length", 0, 10, 100, 0},
        {"no speed", 10, 0, 100, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_NEAR(move_seconds(c.length, c.speed, c.acceleration), c.seconds, 1e-12);
    }
}

PenMove move(double x0, double x1, bool down, std::int16_t pen, double velocity = 0) {
    PenMove m;
    m.from = {x0, 0};
    m.to = {x1, 0};
    m.penDown = down;
    m.pen = pen;
    m.velocity = velocity;
    return m;
}

TEST(PlotTime, AddsLiftsPenChangesAndTheSpeedOfEachMove) {
    MotionFigures figures{20, 40, 1, 0.1, 3};
    const double a = 980.665;
    struct Case {
        const char* what;
        std::vector<PenMove> moves;
        double seconds;
    };
    const std::vector<Case> cases = {
        {"pen up at full speed", {move(0, 4000, false, 0)}, move_seconds(10, 40, a)},
        {"a pen, a drop, pen down at the model's speed",
         {move(0, 0, false, 1), move(0, 4000, true, 1)},
         3 + 0.1 + move_seconds(10, 20, a)},
        {"VS slower than the model", {move(0, 4000, true, 0, 5)}, 0.1 + move_seconds(10, 5, a)},
        {"VS faster than the model holds to it",
         {move(0, 4000, true, 0, 80)},
         0.1 + move_seconds(10, 20, a)},
        {"a lift and the next pen",
         {move(0, 400, true, 0), move(400, 400, false, 0), move(400, 400, false, 2)},
         0.1 + move_seconds(1, 20, a) + 0.1 + 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PlotTimer timer{figures};
        for (const PenMove& m : c.moves) time_move(timer, m);
        EXPECT_NEAR(timer.seconds, c.seconds, 1e-9);
    }
}

TEST(PlotTime, SpeedSettingsTakeThePlaceOfTheModelsFigures) {
    PlotSettings settings;
    settings.model = 1;
    MotionFigures model = motion_figures(settings);
    EXPECT_EQ(model.downSpeed, plotter_figures(1).downSpeed);
    settings.downSpeedTenths = 381;
    settings.upSpeedTenths = 500;
    settings.accelerationTenths = 25;
    settings.liftMilliseconds = 40;
    settings.penChangeMilliseconds = 1500;
    MotionFigures set = motion_figures(settings);
    EXPECT_DOUBLE_EQ(set.downSpeed, 38.1);
    EXPECT_DOUBLE_EQ(set.upSpeed, 50);
    EXPECT_DOUBLE_EQ(set.acceleration, 2.5);
    EXPECT_DOUBLE_EQ(set.liftSeconds, 0.04);
    EXPECT_DOUBLE_EQ(set.penChangeSeconds, 1.5);
}

TEST(PlotTime, EstimatesAFileFromTheReadersMoves) {
    // A 10 cm square on a 7475A: four moves, one drop, one lift, one pen.
    std::string text = "IN;SP1;PU0,0;PD4000,0,4000,4000,0,4000,0,0;PU;";
    const PlotterFigures& model = plotter_figures(1);
    PlotTimer timer{motion_figures(model)};
    DrawingObserver observer{time_move_observed, nullptr, &timer};
    HpglReader reader;
    start_hpgl_reader(reader);
    feed_hpgl_reader(reader, reinterpret_cast<const std::uint8_t*>(text.data()), text.size(),
                     &observer);
    finish_hpgl_reader(reader, &observer);
    double side = move_seconds(10, model.downSpeed, model.acceleration * 980.665);
    EXPECT_NEAR(timer.seconds, model.penChangeSeconds + 2 * model.liftSeconds + 4 * side, 1e-9);
}

}  // namespace
}  // namespace penspool
