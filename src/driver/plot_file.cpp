/*
 * Keeps one current plot file in shared state and carries it from the queue to its close.
 * next_plot_file takes names off the queue until one opens, then records the size and zeroes the
 * bytes sent. Reading, rewinding and closing work on the handle that open_plot_file left in the
 * state, so they belong after a successful open.
 */
#include "driver/plot_file.h"

#include <cstdint>

#include "core/messages.h"
#include "core/settings.h"
#include "driver/command_line.h"
#include "driver/program.h"
#include "support/files.h"
#include "support/locator.h"
#include "transmit/exchange.h"

namespace penspool {

namespace {
constexpr const char* PLOT_FILES_VARIABLE = "DW_PLTFILES";
PlotFileState state;
}  // namespace

PlotFileState& plot_file() { return state; }
void reset_plot_file() { state = PlotFileState{}; }

std::int16_t dequeue_plot_file() {
    PlotQueue& q = plot_queue();
    PlotQueueNode* node = q.queueHead;
    if (node == nullptr) return PLOT_NOT_DONE;
    // The name lives in the node, so it is copied out before the node is freed.
    state.currentPlotName.assign(node->name.view());
    q.queueHead = node->next;
    delete node;
    return PLOT_DONE;
}

std::int16_t open_plot_file() {
    FixedText<PATH_AREA> path;
    locate_file(nullptr, path.data(), sizeof path.text, state.currentPlotName.c_str(),
                PLOT_FILES_VARIABLE, active_settings().defaultExtension.c_str(), 0);
    state.plotHandle = open_for_reading(path.c_str());
    if (state.plotHandle < 0) {
        print_message(MSG_CANNOT_OPEN, {path.c_str()});
        return PLOT_NOT_DONE;
    }
    // The locator found the file, so the path is already its real name on disk.
    state.currentPlotName.assign(path.view());
    return PLOT_DONE;
}

void measure_plot_file() {
    std::int64_t size = open_file_size(state.plotHandle);
    if (size < 0) size = 0;
    // A failed size query counts as 0, and a size beyond 32 bits is capped: 3,000,000,000 bytes
    // become 2,147,483,647.
    state.fileSize = size > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(size);
}

std::int16_t next_plot_file() {
    for (;;) {
        if (dequeue_plot_file() != PLOT_DONE) return PLOT_NOT_DONE;
        if (open_plot_file() == PLOT_DONE) break;
        note_file_not_sent();
    }
    measure_plot_file();
    state.bytesSent = 0;
    return PLOT_DONE;
}

std::int16_t read_plot_chunk(std::uint8_t* buffer, std::int16_t count) {
    return static_cast<std::int16_t>(read_bytes(state.plotHandle, buffer, count));
}

void rewind_plot_file() { rewind_file(state.plotHandle); }

void close_plot_file(SendOutcome outcome) {
    close_file(state.plotHandle);
    state.plotHandle = -1;
    if (active_settings().deleteAfterSend == 1 && exchange_state().aborted == 0 &&
        outcome == SendOutcome::SENT_WHOLE) {
        // The name is by now the resolved path stored by open_plot_file, so the file removed is
        // the one that was opened.
        delete_file(state.currentPlotName.c_str());
    }
}

}  // namespace penspool
