// The plot file being sent: taken off the queue, resolved through
// DW_PLTFILES and the default extension, opened, read in chunks, closed and,
// on request, deleted once it was sent whole.
#pragma once

#include <cstdint>

#include "support/fixed_text.h"
#include "transmit/send_loop.h"

namespace penspool {

constexpr std::int16_t PLOT_DONE = 0;
constexpr std::int16_t PLOT_NOT_DONE = static_cast<std::int16_t>(0x8000);

struct PlotFileState {
    FixedText<PATH_AREA> currentPlotName;  ///< queued name, then the opened path
    int plotHandle = -1;
    std::int32_t fileSize = 0;
    std::int32_t bytesSent = 0;
};
PlotFileState& plot_file();
/// Back to the program-start state (tests); closes nothing.
void reset_plot_file();

/// Opens the next queued file that can be opened: PLOT_DONE, or
/// PLOT_NOT_DONE when the queue is empty.
std::int16_t next_plot_file();
/// Takes the next name into currentPlotName: PLOT_DONE or PLOT_NOT_DONE.
std::int16_t dequeue_plot_file();
/// Resolves and opens currentPlotName; on failure prints the message.
std::int16_t open_plot_file();
/// Sets fileSize from the open file.
void measure_plot_file();
/// Reads up to `count` bytes: the count, 0 at the end, -1 on a read error.
std::int16_t read_plot_chunk(std::uint8_t* buffer, std::int16_t count);
/// Positions the plot file at its start.
void rewind_plot_file();
/// Closes the file; deletes it on request when `outcome` is SENT_WHOLE and
/// nothing was aborted in the run.
void close_plot_file(SendOutcome outcome);

}  // namespace penspool
