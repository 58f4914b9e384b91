// The summary a run leaves behind (--stats): one JSON object, times in
// seconds on the monotonic clock (CLOCK_MONOTONIC) with nanosecond digits.
#pragma once

#include <string>

#include "options.h"
#include "plotter_model.h"

namespace penspool::vplotter {

/// The summary of `stats` as a JSON object, ending with a newline.
std::string stats_json(const PlotterStats& stats, const Options& options);

}  // namespace penspool::vplotter
