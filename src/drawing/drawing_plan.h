// What a send learns of a plot file from one reading before its first byte
// goes: the drawing's sums, the pens it asks of the plotter's stalls, and the
// profile of its time for the time-left row. --describe reads files the same
// way, so both see the same drawing.
#pragma once

#include "drawing/hpgl_reader.h"
#include "drawing/pen_check.h"
#include "drawing/pen_stalls.h"
#include "drawing/time_profile.h"

namespace penspool {

struct PlotSettings;

/// What the reader must know of the plotter: the default P1 and P2 of the
/// settings' model (its first paper), and whether the plot-origin directive
/// is replaced by a scaling command.
ReaderSetup reader_setup(const PlotSettings& settings);

/// The stalls a run starts with: PENS of `settings` (none without it, so
/// that a file is sent as it stands), and whether the model takes SP0.
void start_run_pen_stalls(PenStalls& stalls, const PlotSettings& settings);

/// One file's reading; a plain record of some 12 KB.
struct DrawingPlan {
    DrawingSummary summary;
    PenCheck pens;     ///< from the stalls the run holds when the file starts
    TimeProfile time;  ///< with the settings' motion figures (SPEED over the model's)
};

/// Reads the file at `path` through the reader once and fills `plan`, with
/// the pens checked from `stalls`. Returns false when it cannot be opened
/// or read.
bool plan_drawing(const char* path, const PlotSettings& settings, const PenStalls& stalls,
                  DrawingPlan& plan);
/// Reads the open file `fd` from where it stands to its end as plan_drawing
/// reads a file; the caller closes it (or rewinds it to send it).
bool plan_drawing_from(int fd, const PlotSettings& settings, const PenStalls& stalls,
                       DrawingPlan& plan);
/// As plan_drawing_from for a job sent on its own, with the stalls a run
/// starts with, and leaves `fd` rewound for the send.
bool plan_job_drawing(int fd, const PlotSettings& settings, DrawingPlan& plan);

}  // namespace penspool
