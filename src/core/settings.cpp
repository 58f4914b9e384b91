#include "core/settings.h"

namespace penspool {

namespace {
PlotSettings defaults;
}  // namespace

PlotSettings& default_settings() {
    return defaults;
}
void reset_settings() {
    defaults = PlotSettings{};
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
    s.resumeFromRecord = 0;
    s.portForced = 0;
    s.handshakeForced = 0;
    s.defaultExtension.assign(".000");
}

}  // namespace penspool
