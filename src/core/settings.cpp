#include "core/settings.h"

namespace penspool {

namespace {
struct SettingsState {
    PlotSettings defaults;
    PlotSettings active;
};
SettingsState state;
}  // namespace

PlotSettings& default_settings() { return state.defaults; }
PlotSettings& active_settings() { return state.active; }
void reset_settings() { state = SettingsState{}; }

}  // namespace penspool
