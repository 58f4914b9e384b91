#include "core/settings.h"

namespace penspool {

namespace {
struct SettingsState {
    PlotSettings defaults;
    PlotSettings active;
};
SettingsState state;
}  // namespace

PlotSettings& default_settings() {
    return state.defaults;
}
PlotSettings& active_settings() {
    return state.active;
}
void reset_settings() {
    state = SettingsState{};
}

void fill_builtin_defaults(PlotSettings& s) {
    s.port = 1;
    s.baudCode = 7;
    s.baudRate = 9600;
    s.parity = 0;
    s.dataBits = 1;
    s.stopBits = 0;
    s.delay = 0;
    s.modemControl = 1;
    s.handshake = 0;
    s.originDirective = 0;
    s.eomChar = 3;
    s.syncChar = 2;
    s.ackNak = 0;
    s.longAxis = 0;
    s.deleteAfterSend = 0;
    s.portForced = 0;
    s.handshakeForced = 0;
    s.defaultExtension.assign(".000");
}

}  // namespace penspool
