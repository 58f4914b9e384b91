// The run of the plot-file queue: for each queued file a fresh copy of the
// defaults refined by the configuration file, the link set up once (from the
// first file's settings), the status screen, the file sent and closed. What
// one open file goes through, and what its ending means for the run, every
// front end shares: the CUPS backend sends a job's file that way, copy after
// copy. The run never ends the process: what stops it early comes back as an
// ErrorReport, and the front end decides how to tell the user and how to end.
// The program reports through report_and_exit; a front end without a screen
// gives its send session a status display of its own.
#pragma once

#include <cstdint>
#include <string>

#include "core/errors.h"
#include "transmit/send_result.h"

namespace penspool {

struct SendSession;

/// Sends every queued file in turn and, after the last, throws away what the
/// plotter sent. Kind KIND_NONE once the queue is empty; else what ended the
/// run: a link that cannot be set up (open_serial_link's report), a lost line
/// (KIND_LINE_LOST: the file being sent and the ones after it are not sent,
/// none is deleted), a rejected directive (KIND_PLOT_ORIGIN with the
/// directive's code; ORIGIN_DECLINED when the user declined small paper),
/// the small-paper question met by the end of input (KIND_NO_ANSWER),
/// or with buffer query an answer that cannot be read
/// (KIND_BAD_BUFFER_ANSWER) or an error the plotter reported
/// (KIND_PLOTTER_ERROR with its number); in these the files after are not
/// sent and the file is not deleted.
/// The screen is cleared and the file closed before it returns.
ErrorReport spool_queued_files();
/// What one open plot file goes through in every front end, once the link
/// is up: the status display drawn, every pass sent, the display cleared,
/// all in `session`. How the file ended (send_file's result);
/// the file stays open.
SendResult send_open_plot_file(SendSession& session);
/// What a file that ended with `result` means for the run: KIND_NONE to go
/// on with the next file; KIND_LINE_LOST when the line is gone;
/// KIND_PLOT_ORIGIN with the directive's code when a directive was rejected
/// (ORIGIN_DECLINED when the user declined small paper), KIND_NO_ANSWER
/// when the end of input came in place of an answer; with buffer query
/// KIND_BAD_BUFFER_ANSWER (code BUFFER_ANSWER_UNREADABLE) when the plotter's
/// answer cannot be read, KIND_PLOTTER_ERROR with the plotter's error code
/// when it reported one.
ErrorReport run_ending(SendResult result);
/// Notes that a named plot file was not opened or not sent whole.
void note_file_not_sent();
/// True once a named plot file of this run was not opened or not sent whole.
bool some_file_not_sent();
/// What the run has done so far.
struct RunCounts {
    int sentWhole = 0;         ///< files sent whole
    int stopped = 0;           ///< files begun and not sent whole
    int skipped = 0;           ///< files named and never begun
    std::int64_t bytes = 0;    ///< bytes of plot files sent
    std::int32_t seconds = 0;  ///< since the queue began to run
};
/// The counts of the run so far.
RunCounts run_counts();
/// `counts` in words, as the run's last line:
/// "3 files sent whole, 1 stopped, 0 skipped; 48213 bytes in 1:02".
std::string describe_run(const RunCounts& counts);
/// The program's send session: its settings, its current plot file, its
/// link, built the first time it is asked for (after the program installed
/// its kit) and kept for the run.
SendSession& program_session();
/// Shuts the link of the program's session down, when it was set up.
void shutdown_program_link();
/// Back to the program-start state (tests): the program's session goes, its
/// plot file closed.
void reset_spool();

}  // namespace penspool
