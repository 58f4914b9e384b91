#include "driver/plot_queue.h"

#include <cstdint>
#include <string>

#include "core/current_file.h"
#include "core/messages.h"
#include "core/settings.h"
#include "driver/spool.h"
#include "support/files.h"
#include "support/locator.h"

namespace penspool {

namespace {
constexpr const char* PLOT_FILES_VARIABLE = "DW_PLTFILES";

struct QueueState {
    PlotQueue queue;
};
QueueState state;
}  // namespace

PlotQueue& plot_queue() {
    return state.queue;
}

void reset_plot_queue() {
    PlotQueueNode* node = state.queue.queueHead;
    while (node != nullptr) {
        PlotQueueNode* next = node->next;
        delete node;
        node = next;
    }
    state = QueueState{};
}

void queue_plot_file(const char* name) {
    PlotQueue& q = state.queue;
    if (q.queueCount < 32767)
        ++q.queueCount;
    auto* node = new PlotQueueNode;
    node->name.assign(name);
    // The tail is kept so that a long list of names is queued in linear time.
    if (q.queueHead == nullptr) {
        q.queueHead = node;
    } else {
        q.queueTail->next = node;
    }
    q.queueTail = node;
}

std::int16_t dequeue_plot_file(PlotFileState& file) {
    PlotQueue& q = state.queue;
    PlotQueueNode* node = q.queueHead;
    if (node == nullptr)
        return PLOT_NOT_DONE;
    file.currentPlotName.assign(node->name.view());
    q.queueHead = node->next;
    delete node;
    return PLOT_DONE;
}

std::int16_t open_plot_file(PlotFileState& file, const PlotSettings& settings) {
    FixedText<PATH_AREA> path;
    locate_file(nullptr, path.data(), sizeof path.text, file.currentPlotName.c_str(),
                PLOT_FILES_VARIABLE, settings.defaultExtension.c_str(), 0);
    std::string opened;
    file.opened = FileIdentity{};
    file.plotHandle = open_for_reading(path.c_str(), &opened, &file.opened);
    if (file.plotHandle < 0) {
        print_message(MSG_CANNOT_OPEN, {path.c_str()});
        return PLOT_NOT_DONE;
    }
    // The real name on disk, as opened: the one shown, checked and deleted.
    file.currentPlotName.assign(opened);
    return PLOT_DONE;
}

void measure_plot_file(PlotFileState& file) {
    std::int64_t size = open_file_size(file.plotHandle);
    if (size < 0)
        size = 0;
    file.fileSize = size > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(size);
}

std::int16_t next_plot_file(PlotFileState& file, const PlotSettings& settings) {
    for (;;) {
        if (dequeue_plot_file(file) != PLOT_DONE)
            return PLOT_NOT_DONE;
        if (open_plot_file(file, settings) == PLOT_DONE)
            break;
        note_file_not_sent();
    }
    measure_plot_file(file);
    file.bytesSent = 0;
    return PLOT_DONE;
}

}  // namespace penspool
