// Steps that cases take while penspool runs: waiting idle until the user
// gives up, stopping a held program and checking that it ended at once,
// keys and signals.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

#include "harness/case_run.h"

namespace penspool::e2e {

/// How long a waiting program is watched for the processor time it uses.
constexpr std::chrono::milliseconds IDLE_WINDOW{2000};
/// The share of that window a waiting program may use: a program that
/// spins uses all of it, one that blocks in poll() almost none.
constexpr double IDLE_SHARE = 0.2;
/// How soon after Q, Ctrl-C or the break a held program must have ended:
/// the pen stops at once (within 100 ms), and the rest is the way out of a
/// sanitized binary on a machine that may be busy.
constexpr std::chrono::milliseconds STOP_DEADLINE{500};

/// The program keeps waiting for IDLE_WINDOW and uses next to no processor
/// time while it does; the terminal is read meanwhile.
void expect_idle_wait(CaseRun& run);
/// Waits until the plotter has `bytes`, checks that the program then waits
/// idle, and gives up with Q.
Step quit_after_waiting(std::size_t bytes);
/// Once the plotter has `bytes` and `hold` (if any) has held the program off
/// so that nothing more arrives, `stop` must end the program within
/// STOP_DEADLINE: no wait of the program may hide a key or the break.
Step stopped_at_once(std::size_t bytes, Step hold, Step stop);
/// Types `keys`.
Step typed(const std::string& keys);
/// Sends `signal` to the program.
Step signalled(int signal);
/// Sends `signal` once the plotter has `bytes`.
Step signal_after(std::size_t bytes, int signal);
/// Once the plotter has `bytes`, pauses the program with P, takes `step`
/// while the pause stands, and lets it go on with a key.
Step while_paused(std::size_t bytes, Step step);

}  // namespace penspool::e2e
