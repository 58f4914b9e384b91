#include "link/serial_link.h"

#include "console/console.h"
#include "console/video.h"
#include "core/messages.h"
#include "core/settings.h"
#include "driver/program.h"
#include "link/serial_kit.h"
#include "support/process_exit.h"

namespace penspool {

namespace {

constexpr std::int16_t KIND_OPEN_PORT = 1;
constexpr std::int16_t KIND_XON_XOFF = 2;
constexpr std::int16_t KIND_TRAP_BREAK = 3;
constexpr std::int16_t SCREEN_ATTRIBUTE = 7;

LinkState state;

[[noreturn]] void end_without_comms() {
    clear_window(nullptr, SCREEN_ATTRIBUTE);
    // The terminal comes back before the message, so it lands on the user's
    // own screen and not in the alternate one.
    video_release();
    print_message(MSG_NO_COMMS);
    end_process(EXIT_NO_COMMS);
}

}  // namespace

LinkState& link_state() {
    return state;
}
void reset_link() {
    state = LinkState{};
}

std::int16_t open_serial_link() {
    if (state.linkOpen != 0)
        return 0;
    if (kit_start(KIT_BUFFER_KB) != 0)
        end_without_comms();
    const PlotSettings& settings = active_settings();
    state.linkOpen = 1;
    // Later files may carry other settings; the port that is flushed and
    // closed is the one opened here.
    state.port = settings.port;

    std::int16_t result = kit_trap_break();
    if (result != 1)
        report_and_exit(result, KIND_TRAP_BREAK);
    if (settings.port < 2 && kit_port_absent(settings.port) == 1) {
        report_and_exit(0, KIND_PORT_ABSENT);
    }
    result = kit_open_port(settings.port, static_cast<std::uint8_t>(settings.modemControl));
    if (result != 0)
        report_and_exit(result, KIND_OPEN_PORT);
    kit_set_line(settings.port, settings.baudCode, settings.parity, settings.dataBits,
                 settings.stopBits);
    result = kit_enable_xon_xoff(settings.port, FLOW_LOW_MARK, FLOW_HIGH_MARK);
    if (result != 0)
        report_and_exit(result, KIND_XON_XOFF);
    kit_dtr(settings.port, 1);
    return kit_flush_input(settings.port);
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
