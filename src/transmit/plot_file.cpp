#include "transmit/plot_file.h"

#include <cstdint>

#include "core/current_file.h"
#include "core/settings.h"
#include "support/files.h"
#include "transmit/exchange.h"
#include "transmit/send_session.h"

namespace penspool {

std::int16_t read_plot_chunk(PlotFileState& file, std::uint8_t* buffer, std::int16_t count) {
    int n = read_bytes(file.plotHandle, buffer, count);
    if (n > 0)
        file.bytesRead += n;
    if (n == 0 && count > 0)
        file.readToEnd = true;
    return static_cast<std::int16_t>(n);
}

void rewind_plot_file(PlotFileState& file) {
    rewind_file(file.plotHandle);
    file.bytesRead = 0;
    file.readToEnd = false;
}

bool seek_plot_file(PlotFileState& file, std::int64_t offset) {
    if (!seek_file(file.plotHandle, offset))
        return false;
    file.bytesRead = offset;
    file.readToEnd = false;
    return true;
}

bool plot_file_changed(PlotFileState& file) {
    FileChange change = change_since_open(file.opened, open_file_identity(file.plotHandle),
                                          file.bytesRead, file.readToEnd);
    if (change.kind == FileChange::NONE)
        return false;
    file.change = change;
    return true;
}

namespace {

std::string change_text(const FileChange& change) {
    switch (change.kind) {
        case FileChange::SHORTENED:
            return "shortened from " + std::to_string(change.from) + " to " +
                   std::to_string(change.to) + " bytes";
        case FileChange::GROWN:
            return "grown from " + std::to_string(change.from) + " to " +
                   std::to_string(change.to) + " bytes";
        default:
            return "rewritten";
    }
}

}  // namespace

std::string not_sent_whole_reason(const PlotFileState& file, SendResult result) {
    if (result.end != SendEnd::INCOMPLETE)
        return {};
    switch (result.detail) {
        case SHORTFALL_DIRECTIVE_UNFINISHED:
            return "not sent whole: the plot-origin directive at its end has no closing \";\"";
        case SHORTFALL_CHANGED:
            return "changed while it was sent (" + change_text(file.change) + ")";
        default:
            return {};
    }
}

std::optional<DeleteResult> close_plot_file(SendSession& session, SendResult result) {
    PlotFileState& file = session.file;
    std::optional<DeleteResult> deleted;
    // The open file is what the path is checked against, so it is closed
    // after the delete.
    if (session.settings.deleteAfterSend == 1 && session.exchange.aborted == 0 &&
        result.end == SendEnd::DONE) {
        deleted = delete_opened_file(file.currentPlotName.c_str(), file.plotHandle, file.opened);
    }
    close_file(file.plotHandle);
    file.plotHandle = -1;
    return deleted;
}

const char* why_not_deleted(DeleteResult result) {
    switch (result) {
        case DeleteResult::GONE:
            return "it was moved or removed while it was sent";
        case DeleteResult::REPLACED:
            return "it was replaced while it was sent";
        case DeleteResult::CHANGED:
            return "it was changed while it was sent";
        default:
            return nullptr;
    }
}

}  // namespace penspool
