// The program's state put back as it is when the process starts, for every
// test fixture and the fuzz harness: each subsystem's program-wide record,
// the installed variable lookup and host service, and the state of the
// doubles that stand in for the kit and the screen. Which kit and which
// screen are installed is the fixture's own choice and stays as it is.
#pragma once

namespace penspool {

/// Puts every subsystem and the doubles back to their program-start state
/// and frees what they hold: the queue, the option expansions, an open plot
/// file.
void reset_program_state();

}  // namespace penspool
