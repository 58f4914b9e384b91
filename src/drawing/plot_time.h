// How long a plotter takes to draw: each straight move starts and ends at
// rest, so the pen accelerates, cruises and slows down again (a trapezoid of
// speed over time, or a triangle when the move is too short to reach its
// speed); pen-down moves go at the speed VS set for the pen or the model's
// own, pen-up moves at full speed, and every lift, drop and pen change adds
// its time. Pure arithmetic over the reader's moves.
#pragma once

#include <cstdint>

#include "drawing/hpgl_reader.h"

namespace penspool {

struct PlotterFigures;
struct PlotSettings;

/// The figures the estimate uses.
struct MotionFigures {
    double downSpeed = 38.1;      ///< cm/s, the fastest pen-down speed
    double upSpeed = 38.1;        ///< cm/s
    double acceleration = 2;      ///< g
    double liftSeconds = 0.05;    ///< each lift and each drop
    double penChangeSeconds = 2;  ///< each change of pen
};

/// The motion figures of a model.
MotionFigures motion_figures(const PlotterFigures& figures);
/// The figures of the settings' model, with those SPEED set in their place.
MotionFigures motion_figures(const PlotSettings& settings);

/// Seconds to move `lengthCm` from rest to rest at `speed` cm/s with
/// `acceleration` cm/s²; 0 for no length, and the move at constant speed
/// when either figure is not positive.
double move_seconds(double lengthCm, double speed, double acceleration);

/// The running estimate of one file.
struct PlotTimer {
    MotionFigures figures;
    double seconds = 0;
    bool penDown = false;
    std::int16_t pen = 0;
};

/// Adds the time of `move`.
void time_move(PlotTimer& timer, const PenMove& move);

/// A DrawingObserver routine: `context` is a PlotTimer.
void time_move_observed(const PenMove& move, void* context);

}  // namespace penspool
