#include "link/serial_link.h"

namespace penspool {

ErrorReport open_serial_link(LinkState& link, const PlotSettings& settings) {
    if (link.linkOpen != 0)
        return {};
    const KitInstance& kit = link.kit;
    if (kit_start(kit, KIT_BUFFER_KB) != 0)
        return {KIND_NO_COMMS, 0};
    link.linkOpen = 1;
    // Later files may carry other settings; the port that is flushed and
    // closed is the one opened here.
    link.port = settings.port;

    std::int16_t result = kit_trap_break(kit);
    if (result != 1)
        return {KIND_TRAP_BREAK, result};
    if (settings.port < 2 && kit_port_absent(kit, settings.port) == 1)
        return {KIND_PORT_ABSENT, 0, kit_port_problem(kit)};
    result = kit_open_port(kit, settings.port, static_cast<std::uint8_t>(settings.modemControl));
    if (result != 0) {
        if (result == KIT_PORT_IN_USE)
            return {KIND_PORT_IN_USE, 0, kit_port_problem(kit)};
        return {KIND_OPEN_PORT, result, kit_port_problem(kit)};
    }
    // A line that cannot run as the configuration asks would alter the plot.
    if (kit_set_line(kit, settings.port, settings.baudCode, settings.parity, settings.dataBits,
                     settings.stopBits) < 0)
        return {KIND_NO_COMMS, 0, kit_port_problem(kit)};
    result = kit_enable_xon_xoff(kit, settings.port, FLOW_LOW_MARK, FLOW_HIGH_MARK);
    if (result != 0)
        return {KIND_XON_XOFF, result};
    kit_dtr(kit, settings.port, 1);
    kit_flush_input(kit, settings.port);
    return {};
}

void flush_serial_link(LinkState& link) {
    if (link.linkOpen != 0)
        kit_flush_input(link.kit, link.port);
}

void shutdown_serial_link(LinkState& link) {
    if (link.linkOpen == 0)
        return;
    kit_close_port(link.kit, link.port);
    kit_stop(link.kit);
}

}  // namespace penspool
