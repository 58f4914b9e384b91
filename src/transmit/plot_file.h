// Reading the plot file being sent: in chunks, back to its start for the
// next pass, and closed once sent, deleted on request when it went whole.
// The file is known by what it was when it was opened (its identity): a file
// that changed while it was read was not sent whole, and a delete only
// removes the file that was opened, unchanged, under the path it was opened by.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/current_file.h"
#include "support/files.h"
#include "transmit/send_result.h"

namespace penspool {

struct SendSession;

/// Reads up to `count` bytes of `file`: the count, 0 at the end, -1 on a read error.
std::int16_t read_plot_chunk(PlotFileState& file, std::uint8_t* buffer, std::int16_t count);
/// Positions the plot file at its start.
void rewind_plot_file(PlotFileState& file);
/// Positions the plot file at `offset`, as if the bytes before it were read
/// in this pass; false when it cannot be.
bool seek_plot_file(PlotFileState& file, std::int64_t offset);
/// True when the file is no longer what was opened, judged by what this pass
/// read of it and its state now; then its change says how. False for a file
/// whose identity is not known.
bool plot_file_changed(PlotFileState& file);
/// Why the file, sent with `result` (INCOMPLETE), was not sent whole, for
/// the user ("changed while it was sent (shortened from 20000 to 0
/// bytes)"); empty where nothing is said.
std::string not_sent_whole_reason(const PlotFileState& file, SendResult result);
/// Closes the file; deletes it on request when `result` is DONE and nothing
/// was aborted in the run, as delete_opened_file allows. What the delete
/// gave, or nothing when none was due.
std::optional<DeleteResult> close_plot_file(SendSession& session, SendResult result);
/// Why a file that was due to be deleted was kept ("it was replaced while it
/// was sent"); null when it was deleted, or where nothing is said (the
/// delete itself failed).
const char* why_not_deleted(DeleteResult result);

}  // namespace penspool
