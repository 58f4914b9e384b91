// The buffer query's work around a file, for every front end that sends
// one (the program, the CUPS backend):
//
//   begin_plot_queries(session)     the plotter's last error is read and dropped, so
//                            one from before the file does not count against
//                            it, and the pacing by the plotter's room begins
//   ... the file's bytes, paced by the exchange ...
//   await_plot_finished(session)    after the last byte: wait until the plotter
//                            reports its buffer empty, showing what it still
//                            holds, then read its last error
//   stop_plotter_drawing(session)   on an abort: the plotter throws its buffer away
//                            (ESC ".K") and lifts the pen ("PU;")
//
// Without buffer query in the active settings begin_plot_queries turns the
// pacing off and sends nothing, and the others are not to be called: no
// query goes to a plotter whose configuration did not choose it.
#pragma once

#include <cstdint>

#include "transmit/send_result.h"

namespace penspool {

struct SendSession;

/// The status bit of the answer to ESC ".O" that every maker sets while the
/// buffer is empty.
constexpr std::int32_t STATUS_BUFFER_EMPTY = 8;
/// How often a plotter drawing the end of a file is asked how far it is.
constexpr int FINISH_POLL_MS = 250;
/// How long an abort tries to reach a plotter that holds the line off.
constexpr int STOP_SEND_MS = 1000;
/// The code, and exit status, of an answer that cannot be read; it follows
/// the codes of the directive's unreadable replies.
constexpr std::int16_t BUFFER_ANSWER_UNREADABLE = 13;

/// True when the active settings of `session` choose buffer query.
bool buffer_query_chosen(const SendSession& session);
/// Starts a file as described above: DONE, ABORTED, LINE_LOST or
/// BAD_ANSWER.
SendResult begin_plot_queries(SendSession& session);
/// Waits until the plotter reports its buffer empty (it has drawn all it
/// was sent), showing what it still holds: DONE, ABORTED, LINE_LOST or
/// BAD_ANSWER. The pacing goes on.
SendResult await_buffer_empty(SendSession& session);
/// After the file's last byte, once the plotter's buffer is empty, the
/// pacing ended: DONE when it reports no error, else PLOTTER_ERROR with its
/// last error's number. Before that ABORTED (for stop_plotter_drawing to
/// follow), LINE_LOST or BAD_ANSWER.
SendResult await_plot_finished(SendSession& session);
/// Makes the plotter stop drawing: ESC ".K" (completing an ESC or ESC "."
/// of the plot's that went last) and then "PU;", whatever keys come
/// meanwhile, giving up after STOP_SEND_MS on a line held off or gone. Where
/// a resume record is kept, ESC ".B" goes right before the discard in the
/// same run, once the line has carried what went before (waited for up to
/// STOP_SEND_MS), and its answer (what the plotter held as it threw it
/// away) tells the record what was drawn. Ends the pacing.
void stop_plotter_drawing(SendSession& session);
/// The meaning of the plotter's I/O error `code`, as the report gives it.
const char* plotter_error_meaning(std::int16_t code);

}  // namespace penspool
