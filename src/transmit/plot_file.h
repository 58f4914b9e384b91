// Reading the plot file being sent: in chunks, back to its start for the
// next pass, and closed once sent, deleted on request when it went whole.
#pragma once

#include <cstdint>
#include <string>

#include "transmit/send_loop.h"

namespace penspool {

/// Reads up to `count` bytes: the count, 0 at the end, -1 on a read error.
std::int16_t read_plot_chunk(std::uint8_t* buffer, std::int16_t count);
/// Positions the plot file at its start.
void rewind_plot_file();
/// Why the file was not sent whole, for the user; empty where nothing is said.
std::string not_sent_whole_reason();
/// Closes the file; deletes it on request when `outcome` is SENT_WHOLE and
/// nothing was aborted in the run.
void close_plot_file(SendOutcome outcome);

}  // namespace penspool
