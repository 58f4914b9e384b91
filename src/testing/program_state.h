// The program's state put back as it is when the process starts, for every
// test fixture and the fuzz harness: what stays process-wide (the option
// expansions, the message table, the program front end's defaults, plot
// queue, run and status screen, the installed variable lookup and host
// service) and the state of the doubles that stand in for the kit and the
// screen. What one plotter's send keeps is in its session, which a test
// builds afresh. Which kit and which screen are installed is the fixture's
// own choice and stays as it is.
#pragma once

namespace penspool {

/// Puts every process-wide record and the doubles back to their
/// program-start state and frees what they hold: the queue, the option
/// expansions, the program's session with its open plot file.
void reset_program_state();

}  // namespace penspool
