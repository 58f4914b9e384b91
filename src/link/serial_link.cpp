#include "link/serial_link.h"

#include "core/settings.h"
#include "link/serial_kit.h"

namespace penspool {

namespace {

LinkState state;

}  // namespace

LinkState& link_state() {
    return state;
}
void reset_link() {
    state = LinkState{};
}

ErrorReport open_serial_link() {
    if (state.linkOpen != 0)
        return {};
    if (kit_start(KIT_BUFFER_KB) != 0)
        return {KIND_NO_COMMS, 0};
    const PlotSettings& settings = active_settings();
    state.linkOpen = 1;
    // Later files may carry other settings; the port that is flushed and
    // closed is the one opened here.
    state.port = settings.port;

    std::int16_t result = kit_trap_break();
    if (result != 1)
        return {KIND_TRAP_BREAK, result};
    if (settings.port < 2 && kit_port_absent(settings.port) == 1)
        return {KIND_PORT_ABSENT, 0, kit_port_problem()};
    result = kit_open_port(settings.port, static_cast<std::uint8_t>(settings.modemControl));
    if (result != 0) {
        if (result == KIT_PORT_IN_USE)
            return {KIND_PORT_IN_USE, 0, kit_port_problem()};
        return {KIND_OPEN_PORT, result, kit_port_problem()};
    }
    // A line that cannot run as the configuration asks would alter the plot.
    if (kit_set_line(settings.port, settings.baudCode, settings.parity, settings.dataBits,
                     settings.stopBits) < 0)
        return {KIND_NO_COMMS, 0, kit_port_problem()};
    result = kit_enable_xon_xoff(settings.port, FLOW_LOW_MARK, FLOW_HIGH_MARK);
    if (result != 0)
        return {KIND_XON_XOFF, result};
    kit_dtr(settings.port, 1);
    kit_flush_input(settings.port);
    return {};
}

void flush_serial_link() {
    if (state.linkOpen != 0)
        kit_flush_input(state.port);
}

void shutdown_serial_link() {
    if (state.linkOpen == 0)
        return;
    kit_close_port(state.port);
    kit_stop();
}

}  // namespace penspool
