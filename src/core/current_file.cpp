/*
 * Holds the single plot file record that callers read and change through one reference.
 */
#include "core/current_file.h"

namespace penspool {

namespace {
PlotFileState state;
}  // namespace

PlotFileState& plot_file() {
    return state;
}
void reset_plot_file() {
    state = PlotFileState{};
}

}  // namespace penspool
