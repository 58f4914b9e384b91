#include "transmit/plot_file.h"

#include <cstdint>

#include "core/current_file.h"
#include "core/settings.h"
#include "support/files.h"
#include "transmit/exchange.h"

namespace penspool {

std::int16_t read_plot_chunk(std::uint8_t* buffer, std::int16_t count) {
    return static_cast<std::int16_t>(read_bytes(plot_file().plotHandle, buffer, count));
}

void rewind_plot_file() {
    rewind_file(plot_file().plotHandle);
}

std::string not_sent_whole_reason() {
    if (plot_file().shortfall == Shortfall::DIRECTIVE_UNFINISHED)
        return "not sent whole: the plot-origin directive at its end has no closing \";\"";
    return {};
}

void close_plot_file(SendOutcome outcome) {
    PlotFileState& file = plot_file();
    close_file(file.plotHandle);
    file.plotHandle = -1;
    if (active_settings().deleteAfterSend == 1 && exchange_state().aborted == 0 &&
        outcome == SendOutcome::SENT_WHOLE) {
        delete_file(file.currentPlotName.c_str());
    }
}

}  // namespace penspool
