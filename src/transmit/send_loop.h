// The send loop: the open plot file goes to the filter in 80-byte chunks,
// once per pass, with the long-axis repeat passes.
#pragma once

#include <cstdint>

namespace penspool {

constexpr std::int16_t CHUNK_SIZE = 80;

/// How a pass, or a whole file, ended.
enum class SendOutcome {
    SENT_WHOLE,  ///< every pass reached the end of the file
    ABORTED,     ///< the user aborted
    INCOMPLETE,  ///< a read failure or a directive overflow cut a pass short
    LINE_LOST,   ///< the line to the plotter is gone
    REJECTED,    ///< a directive was rejected (filter_state().rejectedCode): the run ends
};

/// Which pass over the current file is being sent.
struct SendLoopState {
    std::int16_t repeatPass = 0;  ///< 1 while a long-axis repeat pass is sent
};
SendLoopState& send_loop_state();
/// Back to the program-start state (tests).
void reset_send_loop();

/// Sends the whole plot file, all passes; leaves it at offset 0 with
/// bytesSent 0.
SendOutcome send_file();
/// One pass over the file from its start.
SendOutcome send_pass();

}  // namespace penspool
