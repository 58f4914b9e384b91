// The plot-file queue: the names the command line queued, first in first
// out, each taken off in turn, resolved through DW_PLTFILES and the default
// extension, and opened as the current plot file.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/current_file.h"
#include "core/settings.h"
#include "support/fixed_text.h"

namespace penspool {

constexpr std::size_t QUEUE_NAME_AREA = PATH_AREA;

constexpr std::int16_t PLOT_DONE = 0;
constexpr std::int16_t PLOT_NOT_DONE = static_cast<std::int16_t>(0x8000);

struct PlotQueueNode {
    FixedText<QUEUE_NAME_AREA> name;
    PlotQueueNode* next = nullptr;
};

struct PlotQueue {
    PlotQueueNode* queueHead = nullptr;
    PlotQueueNode* queueTail = nullptr;  ///< the last node while queueHead is set
    std::int16_t queueCount = 0;         ///< names queued so far; only grows
};
PlotQueue& plot_queue();
/// Releases every node and zeroes the queue (tests).
void reset_plot_queue();

/// Appends a copy of `name` to the queue.
void queue_plot_file(const char* name);
/// Opens the next queued file that can be opened as `file`, the current plot
/// file of a send with `settings` (their default extension), its size taken
/// and nothing of it sent yet: PLOT_DONE, or PLOT_NOT_DONE when the queue is
/// empty. Each file that cannot be opened is reported on standard output and
/// counted as not sent.
std::int16_t next_plot_file(PlotFileState& file, const PlotSettings& settings);
/// Takes the next name into the currentPlotName of `file`: PLOT_DONE or
/// PLOT_NOT_DONE.
std::int16_t dequeue_plot_file(PlotFileState& file);
/// Resolves and opens the currentPlotName of `file`; on failure prints the
/// message.
std::int16_t open_plot_file(PlotFileState& file, const PlotSettings& settings);
/// Sets the fileSize of `file` from the open file.
void measure_plot_file(PlotFileState& file);

}  // namespace penspool
