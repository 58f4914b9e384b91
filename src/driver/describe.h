// The pre-flight summary of plot files (--describe): for each file what it
// draws, with which pens, how far each pen goes down, how often the pen
// lifts, how long the plotter will take, and whether the drawing fits each
// paper the configured model takes. Nothing is sent and no port is opened.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "drawing/hpgl_reader.h"

namespace penspool {

struct PlotSettings;
struct DrawingPlan;

/// What was learnt of one file.
struct DrawingAccount {
    std::string name;  ///< as given
    std::string path;  ///< as found and read
    bool opened = false;
    DrawingSummary summary;
    double seconds = 0;  ///< the estimated plot time
};

/// Reads the file `name` (found as a run finds plot files: DW_PLTFILES and
/// the default extension of `settings`) and estimates it for `settings`'s
/// model; `opened` false when it cannot be read.
DrawingAccount describe_file(const char* name, const PlotSettings& settings);
/// The account of a file read into `plan` (drawing_plan.h).
DrawingAccount planned_account(const std::string& name, const std::string& path,
                               const DrawingPlan& plan);
/// The accounts as text, a block per file.
std::string describe_text(const std::vector<DrawingAccount>& accounts,
                          const PlotSettings& settings);
/// The accounts as one JSON object.
std::string describe_json(const std::vector<DrawingAccount>& accounts,
                          const PlotSettings& settings);
/// One account in a line: the extent, the pens and the estimated plot time;
/// "not HP-GL" for a file of another language.
std::string describe_line(const DrawingAccount& account);
/// The figures of describe_line that fit a status screen's row: the size
/// in millimetres, the pens that draw and the plot time.
std::string describe_short_line(const DrawingAccount& account);
/// Describes every queued plot file with the configuration a run would read
/// first; `text` gets the report. Returns 0, or 3 when a file could not be
/// opened.
int describe_queued_files(bool json, std::string& text);

}  // namespace penspool
