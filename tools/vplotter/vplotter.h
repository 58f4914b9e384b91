// The virtual plotter's run: the pty line, the plotter model between the
// line and its files, and the single poll() loop that drives them. The loop
// wakes for bytes on the line, room to answer, the line's and the plotter's
// next due times, and the stop signals; it never spins.
#pragma once

#include "options.h"

namespace penspool::vplotter {

/// Exit status for a setup failure (bad options, no pty, unwritable file).
constexpr int EXIT_SETUP_FAILED = 2;

/// Runs the plotter until a stop signal, the end of the first connection
/// (--once) or its own hang-up, then writes its files; the exit status.
int run_vplotter(const Options& options);

}  // namespace penspool::vplotter
