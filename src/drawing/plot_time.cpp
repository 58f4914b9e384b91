#include "drawing/plot_time.h"

#include <algorithm>
#include <cmath>

#include "core/settings.h"
#include "drawing/plotter_models.h"

namespace penspool {

namespace {

constexpr double CM_PER_PLOTTER_UNIT = 0.0025;
constexpr double CM_PER_S2_PER_G = 980.665;

}  // namespace

MotionFigures motion_figures(const PlotterFigures& f) {
    return {f.downSpeed, f.upSpeed, f.acceleration, f.liftSeconds, f.penChangeSeconds};
}

MotionFigures motion_figures(const PlotSettings& s) {
    MotionFigures f = motion_figures(plotter_figures(s.model));
    if (s.downSpeedTenths > 0)
        f.downSpeed = s.downSpeedTenths / 10.0;
    if (s.upSpeedTenths > 0)
        f.upSpeed = s.upSpeedTenths / 10.0;
    if (s.accelerationTenths > 0)
        f.acceleration = s.accelerationTenths / 10.0;
    if (s.liftMilliseconds > 0)
        f.liftSeconds = s.liftMilliseconds / 1000.0;
    if (s.penChangeMilliseconds > 0)
        f.penChangeSeconds = s.penChangeMilliseconds / 1000.0;
    return f;
}

double move_seconds(double lengthCm, double speed, double acceleration) {
    if (!(lengthCm > 0) || !(speed > 0))
        return 0;
    if (!(acceleration > 0))
        return lengthCm / speed;
    // Reaching `speed` takes speed²/(2a) of length, and as much to stop.
    double rampLength = speed * speed / acceleration;
    if (lengthCm >= rampLength)
        return lengthCm / speed + speed / acceleration;
    return 2 * std::sqrt(lengthCm / acceleration);
}

void time_move(PlotTimer& t, const PenMove& move) {
    const MotionFigures& f = t.figures;
    if (move.pen != t.pen) {
        t.seconds += f.penChangeSeconds;
        t.pen = move.pen;
    }
    if (move.penDown != t.penDown) {
        t.seconds += f.liftSeconds;
        t.penDown = move.penDown;
    }
    double speed = f.upSpeed;
    if (move.penDown)
        speed = move.velocity > 0 ? std::min(move.velocity, f.downSpeed) : f.downSpeed;
    double g = move.acceleration > 0 ? std::min(move.acceleration, f.acceleration) : f.acceleration;
    t.seconds += move_seconds(move_length(move) * CM_PER_PLOTTER_UNIT, speed, g * CM_PER_S2_PER_G);
}

void time_move_observed(const PenMove& move, void* context) {
    time_move(*static_cast<PlotTimer*>(context), move);
}

}  // namespace penspool
