// The run of the plot-file queue, which every front end shares: for each
// queued file a fresh copy of the defaults refined by the configuration
// file, the link set up once (from the first file's settings), the status
// screen, the file sent and closed. The run never ends the process: what
// stops it early comes back as an ErrorReport, and the front end decides how
// to tell the user and how to end. The program reports through
// report_and_exit; a front end without a screen installs no video services,
// and the status screen then draws nothing.
#pragma once

#include "core/errors.h"

namespace penspool {

/// Sends every queued file in turn and, after the last, throws away what the
/// plotter sent. Kind KIND_NONE once the queue is empty; else what ended the
/// run: a link that cannot be set up (open_serial_link's report), a lost line
/// (KIND_LINE_LOST: the file being sent and the ones after it are not sent,
/// none is deleted), a rejected directive (KIND_PLOT_ORIGIN with the
/// directive's code; ORIGIN_DECLINED when the user declined small paper),
/// or with buffer query an answer that cannot be read
/// (KIND_BAD_BUFFER_ANSWER) or an error the plotter reported
/// (KIND_PLOTTER_ERROR with its number); in these the files after are not
/// sent and the file is not deleted.
/// The screen is cleared and the file closed before it returns.
ErrorReport spool_queued_files();
/// Notes that a named plot file was not opened or not sent whole.
void note_file_not_sent();
/// True once a named plot file of this run was not opened or not sent whole.
bool some_file_not_sent();
/// Back to the program-start state (tests).
void reset_spool();

}  // namespace penspool
