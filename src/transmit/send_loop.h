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
    /// A read failure, a directive too long or cut off by the end of the
    /// file, or a file that changed while it was sent: not sent whole
    /// (plot_file().shortfall says why).
    INCOMPLETE,
    LINE_LOST,  ///< the line to the plotter is gone
    REJECTED,   ///< a directive was rejected (filter_state().rejectedCode): the run ends
    /// With buffer query: the plotter's answer cannot be read; the run ends.
    BAD_ANSWER,
    /// With buffer query: the plotter reported an error once it had drawn
    /// the file (buffer_query_state().plotterError); the run ends.
    PLOTTER_ERROR,
};

/// What the send loop has sent since the program started.
struct SendTotals {
    std::int64_t bytesSent = 0;  ///< bytes of plot files, every pass of every file
};
SendTotals& send_totals();
/// Back to the program-start state (tests).
void reset_send_totals();

/// Sends the whole plot file, all passes; leaves it at offset 0 with
/// bytesSent 0. With buffer query the plotter is paced by its room, the
/// file counts as sent once the plotter has drawn it and reported no
/// error, and an abort makes it stop drawing (buffer_query.h).
SendOutcome send_file();
/// One pass over the file from its start; a long-axis `repeatPass` sends
/// the frame advance in place of the file's head.
SendOutcome send_pass(bool repeatPass);

}  // namespace penspool
