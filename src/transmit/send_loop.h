// The send loop: the open plot file goes to the filter in 80-byte chunks,
// once per pass, with the long-axis repeat passes.
#pragma once

#include <cstdint>

#include "transmit/send_result.h"

namespace penspool {

struct SendSession;

constexpr std::int16_t CHUNK_SIZE = 80;

/// What the send loop has sent in its session.
struct SendTotals {
    std::int64_t bytesSent = 0;  ///< bytes of plot files, every pass of every file
};

/// Sends the whole plot file, all passes; leaves it at offset 0 with
/// bytesSent 0. DONE once every pass reached the end of the file;
/// INCOMPLETE when a read failed, a directive was too long or cut off by
/// the end of the file, or the file changed while it was sent (the detail
/// says which, where it is known); else what ended a pass (ABORTED,
/// LINE_LOST, REJECTED, UNANSWERED, BAD_ANSWER). With buffer query the
/// plotter is paced by its room, the file counts as sent once the plotter
/// has drawn it and reported no error (else PLOTTER_ERROR with its
/// number), and an abort makes it stop drawing (buffer_query.h).
SendResult send_file(SendSession& session);
/// One pass over the file from its start; a long-axis `repeatPass` sends
/// the frame advance in place of the file's head. DONE at the end of the
/// file or of a frame's drawing, else as send_file.
SendResult send_pass(SendSession& session, bool repeatPass);

}  // namespace penspool
