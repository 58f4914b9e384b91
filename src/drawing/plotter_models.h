// What PENSPOOL knows of each plotter model: the paper sizes it takes with
// their hard-clip limits, its pen speeds and acceleration, the time of a pen
// lift, its buffer, its pen stalls and whether it takes SP0. The figures come
// from the plotters' manuals where those could be found; the table in
// plotter_models.cpp names the source of each, or says how it was estimated.
#pragma once

#include <cstddef>
#include <cstdint>

#include "drawing/hpgl_reader.h"

namespace penspool {

/// A paper size as the plotter sees it, in plotter units.
struct PaperSize {
    const char* name;
    std::int32_t left, bottom, right, top;  ///< the hard-clip limits, as OH reports them
    DrawingPoint p1, p2;                    ///< the scaling points after IN
};

/// The figures of one model.
struct PlotterFigures {
    const char* name;         ///< as MODEL= names it
    const PaperSize* papers;  ///< null for a model that draws no HP-GL
    std::size_t paperCount;
    double downSpeed;         ///< cm/s, the fastest pen-down speed (VS's default)
    double upSpeed;           ///< cm/s, pen up
    double acceleration;      ///< g
    double liftSeconds;       ///< one lift or drop of the pen
    double penChangeSeconds;  ///< putting a pen back and taking another
    std::int32_t bufferBytes;
    std::int16_t penStalls;  ///< 0: the model selects pens without stalls (a printer)
    bool takesSp0;           ///< SP0 puts the pen back
};

/// The figures for a MODEL_KEYWORDS code. A code the table does not know
/// (no model, a PostScript printer) gets figures of a plain small pen
/// plotter with no paper sizes.
const PlotterFigures& plotter_figures(std::int16_t modelCode);
/// True when the table holds figures of its own for `modelCode`.
bool has_plotter_figures(std::int16_t modelCode);

}  // namespace penspool
