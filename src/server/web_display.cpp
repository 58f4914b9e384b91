#include "server/web_display.h"

#include "core/current_file.h"
#include "core/messages.h"
#include "core/settings.h"
#include "link/serial_kit.h"
#include "support/clock.h"

namespace penspool::server {
namespace {

thread_local PrinterStatus* shownOn = nullptr;

double seconds_now() {
    return seconds_of(monotonic_now());
}

// Every operation shows nothing on a thread that names no printer.
template <typename Show>
void show(Show&& what) {
    if (shownOn != nullptr)
        what(*shownOn);
}

void file_moved() {
    const PlotFileState& file = plot_file();
    show([&](PrinterStatus& status) {
        status.bytes_sent(file.bytesSent, file.fileSize > 0 ? file.fileSize : -1, seconds_now());
    });
}

LampState lamp(std::int16_t line) {
    return line != 0 ? LampState::ON : LampState::OFF;
}

void read_lamps() {
    const std::int16_t port = active_settings().port;
    Lamps lamps = {lamp(kit_dtr(port, 2)), lamp(kit_dsr(port)), lamp(kit_cts(port)),
                   lamp(kit_cd(port))};
    show([&](PrinterStatus& status) { status.lamps_read(lamps); });
}

// The kit does not say why it refused: under modem control a line that is
// off holds it, otherwise the plotter's XOFF does.
void line_refused() {
    const PlotSettings& settings = active_settings();
    LineHold hold = LineHold::XOFF;
    int slot = MSG_HELD_BY_XOFF;
    if (settings.modemControl != 0) {
        if (kit_cts(settings.port) == 0) {
            hold = LineHold::MODEM_LINES;
            slot = MSG_WAITING_FOR_CTS;
        } else if (kit_dsr(settings.port) == 0) {
            hold = LineHold::MODEM_LINES;
            slot = MSG_WAITING_FOR_DSR;
        }
    }
    show([&](PrinterStatus& status) {
        status.line_refused(hold, message_text(slot), seconds_now());
    });
}

void plotter_report(PlotterReport report, std::int32_t bytes) {
    const int slot = report == PlotterReport::ROOM    ? MSG_PLOTTER_ROOM
                     : report == PlotterReport::HOLDS ? MSG_PLOTTER_HOLDS
                                                      : MSG_PLOTTER_SILENT;
    const std::string text = render_message(slot, {long{bytes}});
    show([&](PrinterStatus& status) {
        status.plotter_answered(text);
        if (report == PlotterReport::SILENT)
            status.line_held(LineHold::NO_ANSWER, text);
        else if (status.snapshot().hold == LineHold::NO_ANSWER)
            status.line_held(LineHold::NONE, "");
    });
}

void file_ended() {
    show([](PrinterStatus& status) { status.line_held(LineHold::NONE, ""); });
}

void go_on() {}

Answer decline_small_paper() {
    return Answer::NO;
}

const StatusDisplay WEB_DISPLAY = {
    .draw = file_moved,
    .progress = file_moved,
    .lamps = read_lamps,
    .lineHeld = line_refused,
    .plotterReport = plotter_report,
    .pause = go_on,
    .confirm_small_paper = decline_small_paper,
    .clear = file_ended,
};

}  // namespace

const StatusDisplay& web_status_display() {
    return WEB_DISPLAY;
}

ShownOnPrinter::ShownOnPrinter(PrinterStatus& status) : previous_(shownOn) {
    shownOn = &status;
}

ShownOnPrinter::~ShownOnPrinter() {
    shownOn = previous_;
}

}  // namespace penspool::server
